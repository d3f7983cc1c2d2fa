// Decoders of a strip's or tile's compressed data that make its rows one at a time, keeping what
// they need between rows (a table of a few KB at most) rather than the rows decoded: LZW as TIFF
// writes it and PackBits. The data is read from where it lies a chunk at a time. They take data
// that a whole decode has already found good: anything odd only stops them (false), and the
// caller then decodes the data the usual way, which says what is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/ByteSource.h"

namespace rp {

// The bytes of one strip's or tile's data, read a chunk at a time.
class TDataReader {
 public:
  // Reads from `offset` to `end` of `source`, which must outlive the reads.
  void Start(const TByteSource& source, std::uint64_t offset, std::uint64_t end);
  // The next byte; false where the data (or the source) ends.
  bool Next(std::uint8_t& byte) {
    if (next_ == got_ && !Fill()) return false;
    byte = buffer_[next_++];
    return true;
  }
  // Copies up to `size` of the next bytes into `out`, at least one unless the data ends; how
  // many it copied.
  std::size_t Take(std::uint8_t* out, std::size_t size);
  // The next bytes as they lie in the buffer, at least one unless the data ends (then 0), all
  // taken: they stay there until the next call.
  std::size_t TakeChunk(const std::uint8_t*& data);

 private:
  bool Fill();

  const TByteSource* source_ = nullptr;
  std::uint64_t at_ = 0, end_ = 0;  // the next byte to read into `buffer_`, and the data's end
  std::vector<std::uint8_t> buffer_;
  std::size_t next_ = 0, got_ = 0;  // the next byte in `buffer_`, and the bytes it holds
};

// TIFF's LZW: codes of 9 to 12 bits, high bit first; 256 clears the table and 257 ends the data;
// a code one bit wider is read as soon as the next free code is one short of the width's end (the
// "early change"). The data must start with a Clear.
class TLzwRows {
 public:
  // Starts on new data.
  void Start();
  // The next `size` bytes of what the data makes, into `out`.
  bool Row(TDataReader& data, std::uint8_t* out, std::size_t size);

 private:
  // Each code's string is its prefix's string and one byte, `length` bytes in all, beginning
  // with `first`; one that `repeats` is one byte over and over (as in flat areas, where strings
  // grow long) and is made at once rather than along its prefixes.
  std::vector<std::uint16_t> prefix_, length_;
  std::vector<std::uint8_t> suffix_, first_;
  std::vector<bool> repeats_;
  int width_ = 9;
  int last_ = -2;  // the last code; -1 after a Clear, -2 before the first
  unsigned free_ = 258;
  std::uint32_t bits_ = 0;  // bits read ahead, the last `held_` of them not yet taken
  int held_ = 0;
  // The last code's string, of which `shown_` bytes went into rows.
  std::vector<std::uint8_t> string_;
  std::size_t strung_ = 0, shown_ = 0;
};

// PackBits: a byte n, then n + 1 bytes copied (n from 0 to 127), or the next byte repeated 1 - n
// times (n from -127 to -1); -128 is nothing.
class TPackBitsRows {
 public:
  void Start() { run_ = 0; }
  bool Row(TDataReader& data, std::uint8_t* out, std::size_t size);

 private:
  int run_ = 0;           // bytes left in the run
  bool literal_ = false;  // copied from the data, or `repeated_` repeated
  std::uint8_t repeated_ = 0;
};

}  // namespace rp
