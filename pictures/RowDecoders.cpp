/*
 * Turns LZW or PackBits data into rows of whatever size the caller asks for. Each decoder's Row
 * pulls bytes from a TDataReader, which refills a small buffer from the source, until the row is
 * full. A string or run that crosses a row's end waits in the decoder, so the next row needs the
 * same decoder and reader. Both must be started again together for new data.
 */
#include "RowDecoders.h"

#include <algorithm>
#include <cstring>

namespace rp {

namespace {
constexpr std::size_t kChunk = 4096;
}  // namespace

void TDataReader::Start(const TByteSource& source, std::uint64_t offset, std::uint64_t end) {
  source_ = &source;
  at_ = offset;
  end_ = end;
  buffer_.resize(kChunk);
  next_ = got_ = 0;
}

bool TDataReader::Fill() {
  // Unsigned: `offset` must not lie past `end`, or the difference wraps and reads go beyond the
  // data.
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, end_ - at_));
  const std::size_t got = n == 0 ? 0 : source_->ReadAt(at_, buffer_.data(), n);
  if (got == 0) return false;
  at_ += got;
  next_ = 0;
  got_ = got;
  return true;
}

std::size_t TDataReader::TakeChunk(const std::uint8_t*& data) {
  if (next_ == got_ && !Fill()) return 0;
  data = buffer_.data() + next_;
  const std::size_t n = got_ - next_;
  next_ = got_;
  return n;
}

std::size_t TDataReader::Take(std::uint8_t* out, std::size_t size) {
  if (next_ == got_ && !Fill()) return 0;
  const std::size_t n = std::min(size, got_ - next_);
  std::memcpy(out, buffer_.data() + next_, n);
  next_ += n;
  return n;
}

void TLzwRows::Start() {
  // The tables outlive a restart: the single-byte entries never change, and a later entry is
  // rewritten before any code can reach it.
  if (prefix_.empty()) {
    prefix_.assign(4096, 0);
    length_.assign(4096, 1);
    suffix_.resize(4096);
    first_.resize(4096);
    repeats_.assign(4096, true);
    string_.resize(4096);
    for (unsigned c = 0; c < 256; ++c) suffix_[c] = first_[c] = static_cast<std::uint8_t>(c);
  }
  width_ = 9;
  last_ = -2;
  free_ = 258;
  bits_ = 0;
  held_ = 0;
  strung_ = shown_ = 0;
}

bool TLzwRows::Row(TDataReader& data, std::uint8_t* out, std::size_t size) {
  while (size > 0) {
    if (shown_ < strung_) {
      const std::size_t n = std::min(size, strung_ - shown_);
      std::memcpy(out, string_.data() + shown_, n);
      out += n, size -= n, shown_ += n;
      continue;
    }
    // At most 11 bits are left over, so `bits_` never needs more than 19; the mask below drops
    // those already taken.
    while (held_ < width_) {
      std::uint8_t b;
      if (!data.Next(b)) return false;
      bits_ = (bits_ << 8) | b;
      held_ += 8;
    }
    held_ -= width_;
    const unsigned code = (bits_ >> held_) & ((1u << width_) - 1);
    if (code == 256) {
      width_ = 9, free_ = 258, last_ = -1;
      continue;
    }
    if (code == 257 || last_ == -2) return false;
    if (last_ == -1) {
      if (code > 255) return false;
      string_[0] = static_cast<std::uint8_t>(code);
      strung_ = 1, shown_ = 0, last_ = static_cast<int>(code);
      continue;
    }
    // A code not yet in the table, or a table full without a Clear: libtiff refuses both.
    if (code > free_ || free_ >= 4096) return false;
    const auto last = static_cast<unsigned>(last_);
    // The entry is finished before the string is made because `code` may be this very entry: after
    // 65, code 258 with `free_` at 258 gives 65, 65.
    prefix_[free_] = static_cast<std::uint16_t>(last);
    first_[free_] = first_[last];
    length_[free_] = static_cast<std::uint16_t>(length_[last] + 1);
    suffix_[free_] = code < free_ ? first_[code] : first_[last];
    repeats_[free_] = repeats_[last] && suffix_[free_] == first_[last];
    // Codes go to 10 bits once `free_` is 511, and stay at 12 from then on.
    if (++free_ >= (1u << width_) - 1 && width_ < 12) ++width_;
    std::size_t i = length_[code];
    strung_ = i, shown_ = 0;
    if (repeats_[code])
      std::memset(string_.data(), first_[code], i);
    else
      for (unsigned c = code; i-- > 0; c = prefix_[c]) string_[i] = suffix_[c];
    last_ = static_cast<int>(code);
  }
  return true;
}

bool TPackBitsRows::Row(TDataReader& data, std::uint8_t* out, std::size_t size) {
  while (size > 0) {
    if (run_ > 0) {
      std::size_t n = std::min<std::size_t>(size, static_cast<std::size_t>(run_));
      if (literal_) {
        // May give less than asked where the buffer ends; the loop then takes the rest.
        n = data.Take(out, n);
        if (n == 0) return false;
      } else {
        std::memset(out, repeated_, n);
      }
      out += n, size -= n, run_ -= static_cast<int>(n);
      continue;
    }
    std::uint8_t b;
    if (!data.Next(b)) return false;
    // The byte is read as signed: 254 is -2, a run of 3.
    const int n = b >= 128 ? b - 256 : b;
    if (n == -128) continue;
    if (n < 0) {
      if (!data.Next(repeated_)) return false;
      literal_ = false, run_ = 1 - n;
    } else {
      literal_ = true, run_ = n + 1;
    }
  }
  return true;
}

}  // namespace rp
