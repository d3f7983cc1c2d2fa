/*
 * Keeps a window over a byte source: unread bytes lie from pos_ to end_, and next_ is the file
 * offset just past them.
 */
#include "BufferedBytes.h"

#include <cstring>

namespace rp {

namespace {
// Past this many bytes read, chunks grow (when they may).
constexpr std::uint64_t kLongRead = 16 * 1024 * 1024;
}  // namespace

TBufferedBytes::TBufferedBytes(const TByteSource& file, std::uint64_t offset,
                               std::size_t largestChunk)
    : file_(file),
      first_(offset),
      next_(offset),
      buffer_(new std::uint8_t[kChunk]),
      largest_(largestChunk) {}

bool TBufferedBytes::Have(std::size_t n) {
  if (end_ - pos_ >= n) return true;
  // Earlier pointers from Data() no longer hold once the unread tail moves to the front.
  std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
  end_ -= pos_;
  pos_ = 0;
  if (!ended_) {
    // Doubles at most once a refill: with largest_ at 256 KiB, 64 becomes 128, then 256.
    if (next_ - first_ >= kLongRead && capacity_ < largest_) {
      std::unique_ptr<std::uint8_t[]> larger(new std::uint8_t[capacity_ * 2]);
      std::memcpy(larger.get(), buffer_.get(), end_);
      buffer_ = std::move(larger);
      capacity_ *= 2;
    }
    const std::size_t want = capacity_ - end_;
    const std::size_t got = file_.ReadAt(next_, buffer_.get() + end_, want);
    next_ += got;
    end_ += got;
    ended_ = got < want;  // a short read is the end of the file
  }
  return end_ - pos_ >= n;
}

void TBufferedBytes::Seek(std::uint64_t offset) {
  next_ = offset;
  pos_ = end_ = 0;
  // Bytes may exist at the new offset even after a short read.
  ended_ = false;
}

}  // namespace rp
