#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "Runs.h"
#include "cli/input/FitInput.h"
#include "cli/output/Numbers.h"
#include "cli/system/Terminal.h"
#include "profile/QuadraticFit.h"

namespace rp {

int RunFit(const std::optional<std::string>& file) {
  // Read directly, so that a read error is one, not the end of the input (as it is to iostreams
  // on standard input), and in pieces, so that a long line is not kept.
  int fd = STDIN_FILENO;
  struct Closer {
    int fd;
    ~Closer() {
      if (fd != STDIN_FILENO) ::close(fd);
    }
  } closer{fd};
  if (file) {
    if (file->empty()) throw EFOpenError(*file, std::string("the name is empty"));
    fd = closer.fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) throw EFOpenError(*file, errno);
    if (S_ISDIR(st.st_mode)) throw EFOpenError(*file, EISDIR);
  }
  // The points are summed a block at a time as they are read, so memory does not grow with the
  // input. A fault of the sums is reported once the whole input has been read: a line that is
  // not a pair, further on, is reported first, as when the fit came after the reading.
  TQuadraticSums sums;
  std::exception_ptr fault;
  TFitReader reader([&](FitPoints& points) {
    if (fault) return;
    try {
      sums.Add(points.X, points.Y);
    } catch (const Exception&) {
      fault = std::current_exception();
    }
  });
  std::string buffer(1 << 16, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (file) throw EStreamError("Stream read error", std::strerror(errno));
      throw Exception("Cannot read the standard input", std::strerror(errno));
    }
    reader.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  reader.Finish();
  if (fault) std::rethrow_exception(fault);
  double a0, a1, a2;
  sums.Fit(a0, a1, a2);
  WriteStandardOutput(Shortest(a0) + " " + Shortest(a1) + " " + Shortest(a2) + "\n");
  return 0;
}

}  // namespace rp
