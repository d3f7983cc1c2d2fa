#include <poll.h>

#include <exception>

#include "Runs.h"
#include "cli/input/FitInput.h"
#include "cli/input/InputFile.h"
#include "cli/output/Numbers.h"
#include "cli/system/Terminal.h"
#include "profile/QuadraticFit.h"

namespace rp {

int RunFit(const std::optional<std::string>& file) {
  // Read directly, so that a read error is one, not the end of the input (as it is to iostreams
  // on standard input), and in pieces, so that a long line is not kept.
  const TInputFile input(file.value_or("-"));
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
    const auto n = input.Read(buffer.data(), buffer.size());
    if (!n) {  // standard input left non-blocking: wait for more
      pollfd p{input.Fd(), POLLIN, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    if (*n == 0) break;
    reader.Feed(std::string_view(buffer.data(), *n));
  }
  reader.Finish();
  if (fault) std::rethrow_exception(fault);
  double a0, a1, a2;
  sums.Fit(a0, a1, a2);
  WriteStandardOutput(Shortest(a0) + " " + Shortest(a1) + " " + Shortest(a2) + "\n");
  return 0;
}

}  // namespace rp
