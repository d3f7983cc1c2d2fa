#include "NameList.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "graphics/Exceptions.h"

namespace rp {
namespace {

constexpr std::size_t kChunk = 1 << 16;

}  // namespace

TNameList::TNameList(const std::string& path, char separator)
    : shown_(path == "-" ? "the standard input" : path), separator_(separator) {
  // A list that cannot be read fails when its first name is asked for, so that what comes
  // before it (the header, the pictures named on the command line) is printed first.
  try {
    input_.emplace(path);
  } catch (const EFOpenError& e) {
    openError_ = e.Reason();
  }
  buffer_.resize(kChunk);
}

std::optional<std::string> TNameList::Next(const std::function<bool()>& stop) {
  if (!input_) throw Exception("Cannot read " + shown_ + ": " + openError_);
  for (;;) {
    const char* begin = buffer_.data() + start_;
    const char* end = buffer_.data() + end_;
    const auto* sep = static_cast<const char*>(std::memchr(begin, separator_, end - begin));
    const char* nameEnd = sep != nullptr ? sep : end;
    // No name holds a NUL byte: in a list of lines, one is a list that `find -print0` wrote,
    // read without --null, and the name would be opened cut at it.
    if (separator_ != '\0' && std::memchr(begin, '\0', nameEnd - begin) != nullptr)
      throw Exception("Cannot read " + shown_ +
                      ": a name holds a NUL byte; with --null, names end with one");
    if (static_cast<std::size_t>(nameEnd - begin) > kLongestName) input_->Fail(ENAMETOOLONG);
    if (sep != nullptr) {
      start_ += static_cast<std::size_t>(sep - begin) + 1;
      return std::string(begin, sep);
    }
    if (!ended_ && Fill(stop)) continue;
    if (!ended_ || start_ == end_) return std::nullopt;  // stopped, or at the end
    std::string last(buffer_.data() + start_, buffer_.data() + end_);
    start_ = end_;
    return last;
  }
}

bool TNameList::Fill(const std::function<bool()>& stop) {
  // What is left of a name goes to the front, and a chunk is read after it.
  std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
  end_ -= start_;
  start_ = 0;
  if (buffer_.size() < end_ + kChunk) buffer_.resize(end_ + kChunk);
  for (;;) {
    if (stop && stop()) return false;
    pollfd p{input_->Fd(), POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno != EINTR) input_->Fail(errno);
    if (ready <= 0) continue;
    const auto n = input_->Read(buffer_.data() + end_, kChunk);
    if (!n) continue;
    if (*n == 0) {
      ended_ = true;
      return false;
    }
    end_ += *n;
    return true;
  }
}

}  // namespace rp
