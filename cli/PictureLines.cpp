/*
 * Queues a picture's lines in order, the oldest in a temporary file and the newest in memory.
 * Appending fills the memory part and moves it to the end of the file once it is large enough;
 * reading back goes through the file first and then the memory. The object owns the file's
 * descriptor, and closing it frees the disk space, as the file has no name.
 */
#include "PictureLines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "graphics/Exceptions.h"

namespace rp {
namespace {

// An unnamed file in $TMPDIR (or /tmp): gone with the process, however it ends.
int UnnamedFile() {
  const char* dir = std::getenv("TMPDIR");
  const std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  int fd = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  // These errors mean that the file system or the kernel does not support O_TMPFILE; others, such
  // as a missing folder, are reported as they are.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = folder + "/rowprofile-lines-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    // With its name removed, the file lives only as long as its descriptor is open.
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) throw Exception("Cannot hold a picture's lines in " + folder, std::strerror(errno));
  return fd;
}

}  // namespace

// The source is left with -1, so that its destructor does not close the descriptor taken over
// here.
TPictureLines::TPictureLines(TPictureLines&& other) noexcept
    : held_(std::move(other.held_)),
      file_(std::exchange(other.file_, -1)),
      spilled_(std::exchange(other.spilled_, 0)),
      most_(other.most_) {}

TPictureLines& TPictureLines::operator=(TPictureLines&& other) noexcept {
  if (this != &other) {
    if (file_ >= 0) ::close(file_);
    held_ = std::move(other.held_);
    file_ = std::exchange(other.file_, -1);
    spilled_ = std::exchange(other.spilled_, 0);
    most_ = other.most_;
  }
  return *this;
}

TPictureLines::~TPictureLines() {
  if (file_ >= 0) ::close(file_);
}

void TPictureLines::Append(std::string_view lines) {
  // Checked before anything is added, so a refused call leaves the lines as they were. Reaching
  // the limit exactly is allowed.
  if (spilled_ + held_.size() + lines.size() > most_)
    throw Exception("its lines pass " + std::to_string(most_ >> 20) +
                    " MiB, more than a series holds for a picture; profile it on its own");
  held_ += lines;
  if (held_.size() >= kHeld) Spill();
}

void TPictureLines::Spill() {
  if (file_ < 0) file_ = UnnamedFile();
  for (std::size_t written = 0; written < held_.size();) {
    // A write may take only part of the bytes, so each goes to its own offset: with 1000 bytes
    // spilled and 200 of this batch written, the next starts at 1200.
    const ssize_t n = ::pwrite(file_, held_.data() + written, held_.size() - written,
                               static_cast<off_t>(spilled_ + written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw Exception("Cannot hold a picture's lines", std::strerror(n == 0 ? EIO : errno));
    written += static_cast<std::size_t>(n);
  }
  // Counted only once the whole batch is on disk; after a failure the lines are still in memory
  // and the count still matches the file.
  spilled_ += held_.size();
  held_.clear();
}

void TPictureLines::ForEachPiece(const std::function<void(std::string_view)>& put) const {
  if (file_ >= 0) {
    std::string piece;
    std::uint64_t at = 0;
    while (at < spilled_) {
      // The unfinished line left from the last read stays at the front of the piece. If "ab\ncd"
      // is read, "ab\n" goes out and "cd" waits; reading "e\n" then gives "cde\n".
      const std::size_t carried = piece.size();
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(kHeld, spilled_ - at));
      piece.resize(carried + want);
      const ssize_t n = ::pread(file_, piece.data() + carried, want, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) {
        // Drops the space made for the failed read, or its zero bytes would be taken for part of a
        // line.
        piece.resize(carried);
        continue;
      }
      if (n <= 0)
        throw Exception("Cannot read back a picture's lines", std::strerror(n == 0 ? EIO : errno));
      piece.resize(carried + static_cast<std::size_t>(n));
      at += static_cast<std::uint64_t>(n);
      // Whole lines go out; the start of a line cut by the read waits for the rest of it.
      const std::size_t end = piece.rfind('\n') + 1;  // 0 when no line has ended yet
      if (end > 0) put(std::string_view(piece).substr(0, end));
      piece.erase(0, end);
    }
    if (!piece.empty()) put(piece);  // cannot happen: the file holds whole lines
  }
  // These were appended after everything in the file, so they must come last.
  if (!held_.empty()) put(held_);
}

}  // namespace rp
