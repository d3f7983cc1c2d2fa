// An input named on the command line, "-" for standard input, open for reading while it lives:
// the list of a series and the points of a fit open theirs here, and say the same of a fault.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace rp {

class TInputFile {
 public:
  // Opens `path`, or takes standard input for "-" (which stays open when this goes). Throws
  // EFOpenError ("Cannot open file PATH: reason") when a named file cannot be opened or is a
  // directory, or the name is empty; standard input's faults show when it is read.
  explicit TInputFile(const std::string& path);
  ~TInputFile();
  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;

  int Fd() const { return fd_; }
  bool Standard() const { return !own_; }
  // How messages name it: the path, or "the standard input".
  const std::string& Shown() const { return shown_; }

  // Reads up to `size` bytes: how many came, 0 at the end, nothing when none can come without
  // waiting (standard input left non-blocking). Throws Exception "Cannot read NAME: reason".
  std::optional<std::size_t> Read(char* into, std::size_t size) const;
  // Throws Exception "Cannot read NAME: reason" for the system's error number `error`.
  [[noreturn]] void Fail(int error) const;

 private:
  std::string shown_;
  int fd_;
  bool own_;
};

}  // namespace rp
