/*
 * Opens a named file or borrows standard input, and turns failing system calls into exceptions
 * that carry the reason. The constructor fixes own_ for the object's life, and the destructor
 * closes the descriptor only when it was opened here.
 */
#include "InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "graphics/Exceptions.h"

namespace rp {

TInputFile::TInputFile(const std::string& path)
    : shown_(path == "-" ? "the standard input" : path), fd_(STDIN_FILENO), own_(path != "-") {
  if (!own_) return;
  if (path.empty()) throw EFOpenError(path, std::string("the name is empty"));
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw EFOpenError(path, errno);
  struct stat st;
  // Opening a directory read-only succeeds, so it is refused here instead of at the first read.
  const int error = fstat(fd_, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  // A throwing constructor never reaches the destructor, so the descriptor is closed here, after
  // errno was saved.
  if (error != 0) {
    ::close(fd_);
    throw EFOpenError(path, error);
  }
}

TInputFile::~TInputFile() {
  if (own_) ::close(fd_);
}

std::optional<std::size_t> TInputFile::Read(char* into, std::size_t size) const {
  for (;;) {
    const ssize_t n = ::read(fd_, into, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EAGAIN) return std::nullopt;
    if (errno != EINTR) Fail(errno);
  }
}

void TInputFile::Fail(int error) const {
  char text[256];
  // The GNU strerror_r: thread-safe, and returns the text.
  throw Exception("Cannot read " + shown_ + ": " + strerror_r(error, text, sizeof text));
}

}  // namespace rp
