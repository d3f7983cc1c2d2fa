// A picture file's bytes read forward in chunks, so that a decoder's many small reads are not
// each a read of the file. A short read is the end of the file: what is there stays available.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ByteSource.h"

namespace rp {

class TBufferedBytes {
 public:
  static constexpr std::size_t kChunk = 64 * 1024;

  // Reads from `offset` on in chunks of kChunk bytes. With `largestChunk` larger, a read that has
  // gone on for many megabytes doubles its chunks up to that size, since each read has a cost of
  // its own (on Windows a large part of a long walk's time).
  TBufferedBytes(const TByteSource& file, std::uint64_t offset, std::size_t largestChunk = kChunk);

  const std::uint8_t* Data() const { return buffer_.get() + pos_; }
  std::size_t Available() const { return end_ - pos_; }
  std::uint64_t Offset() const { return next_ - (end_ - pos_); }  // of Data() in the file
  void Skip(std::size_t n) { pos_ += n; }                         // n <= Available()

  // Makes `n` bytes (at most kChunk) available from Data(); false when the file ends first,
  // with what there is still available.
  bool Have(std::size_t n);
  // Goes on from `offset` in the file, forgetting what is buffered.
  void Seek(std::uint64_t offset);

 private:
  const TByteSource& file_;
  std::uint64_t first_;                     // the file offset where the reading started
  std::uint64_t next_;                      // the file offset of the byte after the buffer's end
  std::unique_ptr<std::uint8_t[]> buffer_;  // left uninitialised: only what is read is looked at
  std::size_t capacity_ = kChunk, largest_;
  std::size_t pos_ = 0, end_ = 0;
  bool ended_ = false;
};

}  // namespace rp
