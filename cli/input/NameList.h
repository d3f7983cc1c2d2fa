// The names of pictures in a list file or on standard input, one a line or separated by NUL bytes
// (as `find -print0` writes them), read as they are asked for: a list of any length costs one
// buffer, never the whole list.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "InputFile.h"

namespace rp {

class TNameList {
 public:
  // A name longer than this ends the list with an error: no system takes such a name, and a file
  // that is not a list (one without separators) must not be held whole as one name.
  static constexpr std::size_t kLongestName = 1 << 16;

  // Opens the list at `path`, "-" for standard input, whose names end with `separator`. A list
  // that cannot be opened, or is a directory, fails at the first Next.
  TNameList(const std::string& path, char separator);
  TNameList(const TNameList&) = delete;
  TNameList& operator=(const TNameList&) = delete;

  // The next name, or nothing at the end of the list. A separator ends every name, an empty one
  // included; the last name needs none. Throws Exception "Cannot read PATH: REASON" when the list
  // cannot be opened or read further, or when a name of a list of lines holds a NUL byte. While the
  // list waits for input (a pipe, a terminal), `stop` is asked every tenth of a second and after a
  // signal: when it returns true, so does this, with nothing.
  std::optional<std::string> Next(const std::function<bool()>& stop = {});
  // The list is read from standard input, which then holds no picture.
  bool FromStandardInput() const { return input_ && input_->Standard(); }

 private:
  // Reads more of the list after what is in the buffer; false at its end or when stopped.
  bool Fill(const std::function<bool()>& stop);

  std::string shown_;  // the list's name in messages
  char separator_;
  std::optional<TInputFile> input_;  // none when it could not be opened
  std::string openError_;            // why it could not be opened
  bool ended_ = false;
  std::vector<char> buffer_;
  std::size_t start_ = 0, end_ = 0;  // the bytes read and not yet handed out
};

}  // namespace rp
