#include "BmpDecode.h"

#include "BufferedBytes.h"
#include "PictureFile.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace rp {
namespace {

std::uint8_t ScaleChannel(std::uint32_t pixel, const BmpChannel& c) {
  const std::uint32_t v = (pixel & c.mask) >> c.shift;
  if (c.max == 255) return static_cast<std::uint8_t>(v);
  if (c.max == 0) return 0;
  // round(v * 255 / max), halves rounded up
  return static_cast<std::uint8_t>((2 * std::uint64_t{v} * 255 + c.max) /
                                   (2 * std::uint64_t{c.max}));
}

// Decodes `count` whole pixels from `bytes`, the first of them pixel `x` of the bytes (not 0 only
// for pixels narrower than a byte).
void DecodeRowPixels(const BmpDescription& d, const std::uint8_t* bytes, std::uint64_t x, int count,
                     TColor* dst) {
  switch (d.encoding) {
    case BmpEncoding::kIndexed: {
      const unsigned bits = static_cast<unsigned>(d.bitCount), mask = (1u << bits) - 1;
      for (int i = 0; i < count; ++i) {
        const std::uint64_t firstBit = (x + i) * bits;
        const unsigned shift = 8 - bits - static_cast<unsigned>(firstBit % 8);
        dst[i] = d.palette[(bytes[firstBit / 8] >> shift) & mask];
      }
      break;
    }
    case BmpEncoding::kRgb24: {
      const std::uint8_t* p = bytes + x * 3;
      for (int i = 0; i < count; ++i, p += 3) dst[i] = RGBColor(p[2], p[1], p[0]);
      break;
    }
    case BmpEncoding::kBitfields: {
      const bool wide = d.bitCount == 32;
      const std::uint8_t* p = bytes + x * (wide ? 4 : 2);
      for (int i = 0; i < count; ++i, p += wide ? 4 : 2) {
        std::uint32_t v = p[0] | (std::uint32_t{p[1]} << 8);
        if (wide) v |= (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
        dst[i] = RGBColor(ScaleChannel(v, d.channels[0]), ScaleChannel(v, d.channels[1]),
                          ScaleChannel(v, d.channels[2]));
      }
      break;
    }
    default:
      std::fill(dst, dst + count, clBlack);
  }
}

// An RLE stream is read in chunks that grow to 1 MiB on a stream that goes on for many
// megabytes, since each read has a cost of its own.
constexpr std::size_t kLargestRleChunk = 1024 * 1024;

// Steps over encoded runs from `p` up to the first escape (a code whose count byte is 0) among
// the `n` bytes there, adding the runs' lengths to `x`. Returns where it stopped: at the escape,
// or at the last byte pair that is not whole. Most of a large RLE picture's stream lies on rows
// that are not drawn and passes through here, so it looks at many codes at a time.
std::size_t SkipRuns(const std::uint8_t* p, std::size_t n, std::uint64_t& x) {
  std::size_t i = 0;
#ifdef __SSE2__
  {
    // Sixteen codes at a time: the count bytes are the low bytes of 16-bit lanes. The sums of
    // absolute differences add them up, at most 255 a code, so 32 bits hold the sum of a buffer.
    const __m128i low = _mm_set1_epi16(0x00FF), zero = _mm_setzero_si128();
    __m128i sum = zero;
    for (; i + 32 <= n; i += 32) {
      const __m128i a =
          _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), low);
      const __m128i b =
          _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16)), low);
      const __m128i escapes = _mm_or_si128(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
      if (_mm_movemask_epi8(escapes) != 0) break;
      sum = _mm_add_epi64(sum, _mm_add_epi64(_mm_sad_epu8(a, zero), _mm_sad_epu8(b, zero)));
    }
    x += static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum)) +
         static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    // Four codes at a time: the count bytes are the low bytes of four 16-bit lanes.
    constexpr std::uint64_t kLow = 0x00FF00FF00FF00FF, kOnes = 0x0001000100010001,
                            kHigh = 0x8000800080008000;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t v;
      std::memcpy(&v, p + i, 8);
      const std::uint64_t counts = v & kLow;
      if (((counts - kOnes) & kHigh) != 0) break;  // a lane with count 0 borrows into its top bit
      x += (counts * kOnes) >> 48;                 // the sum of the four lanes, at most 1020
    }
  }
  for (; i + 2 <= n && p[i] != 0; i += 2) x += p[i];
  return i;
}

// Counts the end-of-line codes (two zero bytes) that follow one another from `p`, among the `n`
// bytes there.
std::size_t EndOfLineRun(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    if (zeros != 0xFFFF) return (i + std::countr_one(zeros)) / 2;
  }
#endif
  while (i < n && p[i] == 0) ++i;
  return i / 2;
}

// Where an RLE walk keeps pixels on the stored row it is on: the output for column `left`, and
// the columns kept, `left` to `right` excluded. No output: nothing of the row is kept.
struct RleTarget {
  TColor* row = nullptr;
  std::uint64_t left = 0, right = 0;
};

// The rows of a block, as an RLE walk finds them.
class BlockRows {
 public:
  BlockRows(const BmpDescription& d, const PixelBlock& b, TColor* out, std::ptrdiff_t outStride)
      : height_(static_cast<std::uint64_t>(d.height)), b_(b), out_(out), outStride_(outStride) {}

  // The stored row of the block's top row: no stored row above it need be read.
  std::uint64_t LastStoredRow() const { return height_ - 1 - static_cast<std::uint64_t>(b_.top); }

  RleTarget At(std::uint64_t y) const {
    const std::uint64_t top = static_cast<std::uint64_t>(b_.top);
    if (y >= height_) return {};
    const std::uint64_t rowFromTop = height_ - 1 - y;
    if (rowFromTop < top || rowFromTop >= top + b_.height) return {};
    const std::uint64_t left = static_cast<std::uint64_t>(b_.left);
    return {out_ + static_cast<std::ptrdiff_t>(rowFromTop - top) * outStride_, left,
            left + static_cast<std::uint64_t>(b_.width)};
  }

 private:
  std::uint64_t height_;
  const PixelBlock& b_;
  TColor* out_;
  std::ptrdiff_t outStride_;
};

// The windows of rows, as an RLE walk finds them: the walk goes up the stored rows, so it meets
// the windows from the last to the first, each once.
class WindowRows {
 public:
  WindowRows(const BmpDescription& d, std::span<const TRowWindow> windows)
      : height_(static_cast<std::uint64_t>(d.height)), windows_(windows), next_(windows.size()) {}

  std::uint64_t LastStoredRow() const {
    return height_ - 1 - static_cast<std::uint64_t>(windows_.front().row);
  }
  std::uint64_t FirstStoredRow() const {
    return height_ - 1 - static_cast<std::uint64_t>(windows_.back().row);
  }

  // `y` never decreases from one call to the next.
  RleTarget At(std::uint64_t y) {
    if (y >= height_) return {};
    const std::uint64_t rowFromTop = height_ - 1 - y;
    while (next_ > 0 && static_cast<std::uint64_t>(windows_[next_ - 1].row) > rowFromTop) --next_;
    if (next_ == 0 || static_cast<std::uint64_t>(windows_[next_ - 1].row) != rowFromTop) return {};
    const TRowWindow& w = windows_[next_ - 1];
    const std::uint64_t left = static_cast<std::uint64_t>(w.left);
    return {w.out, left, left + static_cast<std::uint64_t>(w.width)};
  }

 private:
  std::uint64_t height_;
  std::span<const TRowWindow> windows_;
  std::size_t next_;  // the windows from here on lie below the walk
};

// RLE4 and RLE8: the stream is walked once, bottom row first, and only the pixels that `Rows`
// keeps are kept. Work is bounded by the file's length plus the pixels kept, whatever the runs
// claim.
template <class Rows>
class RleWalker {
 public:
  RleWalker(const BmpDescription& d, Rows rows) : d_(d), rows_(std::move(rows)) {
    start_.offset = d.pixelOffset;
    SetRow();
  }
  // A walk that starts where an earlier one passed, and leaves marks where it passes.
  RleWalker(const BmpDescription& d, Rows rows, TRleCheckpoints& checkpoints)
      : d_(d), rows_(std::move(rows)), checkpoints_(&checkpoints) {
    start_ = checkpoints.Below(rows_.FirstStoredRow(), d.pixelOffset);
    x_ = start_.x, y_ = start_.y;
    SetRow();
  }

  // Walks up to the top row kept; true when the file ends before the walk has given all of it
  // (a stream that ends early without an end-of-bitmap).
  bool Walk(const TByteSource& file) {
    TBufferedBytes in(file, start_.offset, kLargestRleChunk);
    const bool rle4 = d_.encoding == BmpEncoding::kRle4;
    // Stored rows above the top row kept need not be read.
    const std::uint64_t lastRow = rows_.LastStoredRow();
    // Where the data ends: only a walk that has passed the last pixel kept is whole.
    const auto cut = [&] { return !(y_ == lastRow && t_.row != nullptr && x_ >= t_.right); };
    while (y_ <= lastRow) {
      if (t_.row == nullptr || x_ >= t_.right) {
        // Nothing more of this row is kept: only the length of its runs matters, up to the
        // escape that ends it.
        while (in.Available() < 2 || in.Data()[0] != 0) {
          in.Skip(SkipRuns(in.Data(), in.Available(), x_));
          if (in.Available() >= 2) break;  // at an escape
          if (!in.Have(2)) return cut();
        }
        // End-of-lines, as many at a time as follow one another: the rows they pass are empty.
        if (in.Data()[1] == 0) {
          const std::size_t eols = EndOfLineRun(in.Data(), in.Available());  // one at least
          in.Skip(2 * eols);
          x_ = 0;
          y_ += eols;
          SetRow();
          Mark(in);
          continue;
        }
      }
      if (t_.row != nullptr && x_ < t_.left) {
        // Encoded runs that end before the columns kept: only their lengths matter.
        const std::uint8_t* p = in.Data();
        const std::size_t n = in.Available();
        std::size_t i = 0;
        for (; i + 2 <= n && p[i] != 0 && x_ + p[i] <= t_.left; i += 2) x_ += p[i];
        in.Skip(i);
      }
      if (!in.Have(2)) return cut();
      const std::uint8_t count = in.Data()[0], value = in.Data()[1];
      in.Skip(2);
      if (count > 0) {  // encoded run: `count` pixels of one byte (RLE4: two alternating nibbles)
        if (rle4)
          Run(count, value >> 4, value & 0x0F);
        else
          Run(count, value, value);
        continue;
      }
      switch (value) {
        case 0:  // end of line
          x_ = 0;
          ++y_;
          SetRow();
          Mark(in);
          break;
        case 1:  // end of bitmap
          return false;
        case 2:  // delta: move right and up
          if (!in.Have(2)) return cut();
          x_ += in.Data()[0];
          y_ += in.Data()[1];
          in.Skip(2);
          SetRow();
          Mark(in);
          break;
        default: {  // absolute run of `value` pixels, padded to a 16-bit boundary
          const std::size_t bytes = rle4 ? (value + 1) / 2 : value;
          const std::size_t padded = (bytes + 1) / 2 * 2;
          const bool whole = in.Have(padded);
          const std::uint8_t* p = in.Data();
          const std::size_t held = std::min(bytes, in.Available());
          const std::size_t pixels = rle4 ? std::min<std::size_t>(value, 2 * held) : held;
          for (std::size_t i = 0; t_.row != nullptr && i < pixels; ++i)
            Put(x_ + i, rle4 ? (i % 2 == 0 ? p[i / 2] >> 4 : p[i / 2] & 0x0F) : p[i]);
          if (!whole) return cut();  // the file ends inside the run
          x_ += value;
          in.Skip(padded);
        }
      }
    }
    return false;
  }

 private:
  // Finds what is kept of the current stored row; rows of which nothing is kept cost one step
  // per code.
  void SetRow() { t_ = rows_.At(y_); }

  // Leaves a mark where the walk is, between two codes, if it has gone far enough past the last.
  void Mark(const TBufferedBytes& in) {
    if (checkpoints_ != nullptr && y_ >= checkpoints_->NextRow())
      checkpoints_->Add({in.Offset(), x_, y_});
  }

  // Writes the pixels of an encoded run that are kept.
  void Run(std::uint64_t count, std::uint8_t even, std::uint8_t odd) {
    if (t_.row != nullptr) {
      const std::uint64_t from = std::max<std::uint64_t>(x_, t_.left);
      const std::uint64_t to = std::min<std::uint64_t>(x_ + count, t_.right);
      for (std::uint64_t x = from; x < to; ++x)
        t_.row[x - t_.left] = d_.palette[(x - x_) % 2 == 0 ? even : odd];
    }
    x_ += count;
  }

  void Put(std::uint64_t x, std::uint8_t index) {
    if (t_.row == nullptr || x < t_.left || x >= t_.right) return;
    t_.row[x - t_.left] = d_.palette[index];
  }

  const BmpDescription& d_;
  Rows rows_;
  TRleCheckpoints* checkpoints_ = nullptr;
  TRleCheckpoint start_;
  std::uint64_t x_ = 0;
  std::uint64_t y_ = 0;  // stored row, 0 at the bottom
  RleTarget t_;
};

// Uncompressed pictures, row windows (the rows of a block too): each window's bytes are read
// from its stored row, and windows whose bytes lie close together in the file (neighbouring rows
// of a narrow picture or of a block) are read together, up to kRowBatch bytes a read, since a
// read costs more than copying a few kilobytes more. A column of a wide picture costs one small
// read a row. The pixels that the bytes read hold whole are decoded; the rest are black.
std::int64_t DecodeWindows(const BmpDescription& d, const TByteSource& file,
                           std::span<const TRowWindow> windows) {
  std::int64_t cutRow = -1;
  constexpr std::uint64_t kRowBatch = 64 * 1024, kGap = 4096;
  const std::uint64_t bits = static_cast<std::uint64_t>(d.bitCount);
  struct Bytes {
    std::uint64_t at, size, skipBits;
  };
  const auto bytesOf = [&](const TRowWindow& w) {
    const std::uint64_t y = static_cast<std::uint64_t>(w.row);
    const std::uint64_t stored = d.topDown ? y : static_cast<std::uint64_t>(d.height) - 1 - y;
    const std::uint64_t firstBit = static_cast<std::uint64_t>(w.left) * bits;
    const std::uint64_t endByte = ((static_cast<std::uint64_t>(w.left) + w.width) * bits + 7) / 8;
    // Cannot overflow: stored * stride + firstBit / 8 < (stored + 1) * stride, at most
    // 2^31 * (2^33 - 4), and the pixel offset is under 2^32.
    return Bytes{d.pixelOffset + stored * d.stride + firstBit / 8, endByte - firstBit / 8,
                 firstBit % 8};
  };
  std::vector<std::uint8_t> buffer;
  for (std::size_t i = 0; i < windows.size();) {
    const Bytes first = bytesOf(windows[i]);
    std::uint64_t low = first.at, high = first.at + first.size;
    std::size_t j = i + 1;
    for (; j < windows.size(); ++j) {
      const Bytes next = bytesOf(windows[j]);
      const std::uint64_t l = std::min(low, next.at), h = std::max(high, next.at + next.size);
      const std::uint64_t gap = next.at >= high              ? next.at - high
                                : next.at + next.size <= low ? low - next.at - next.size
                                                             : 0;
      if (gap > kGap || h - l > kRowBatch) break;
      low = l, high = h;
    }
    buffer.resize(static_cast<std::size_t>(high - low));
    const std::uint64_t got = file.ReadAt(low, buffer.data(), buffer.size());
    for (; i < j; ++i) {
      const TRowWindow& w = windows[i];
      const Bytes b = bytesOf(w);
      const std::uint64_t from = b.at - low;
      const std::uint64_t held = got > from ? std::min(got - from, b.size) : 0;
      const std::uint64_t wholePixels = held * 8 > b.skipBits ? (held * 8 - b.skipBits) / bits : 0;
      const int count = static_cast<int>(std::min<std::uint64_t>(wholePixels, w.width));
      DecodeRowPixels(d, buffer.data() + from, b.skipBits / bits, count, w.out);
      std::fill(w.out + count, w.out + w.width, clBlack);
      if (count < w.width && cutRow < 0) cutRow = w.row;
    }
  }
  return cutRow;
}

}  // namespace

void DecodeBmpBlock(const BmpDescription& d, const TByteSource& file, const PixelBlock& block,
                    TColor* out, std::ptrdiff_t outStride) {
  if (block.width <= 0 || block.height <= 0) return;
  if (d.encoding == BmpEncoding::kRle4 || d.encoding == BmpEncoding::kRle8) {
    for (int r = 0; r < block.height; ++r)
      std::fill(out + r * outStride, out + r * outStride + block.width, clBlack);
    RleWalker<BlockRows>(d, BlockRows(d, block, out, outStride)).Walk(file);
  } else {
    // Each row of the block is a window of its stored row: one decoder for both ways in.
    std::vector<TRowWindow> windows(static_cast<std::size_t>(block.height));
    for (int r = 0; r < block.height; ++r)
      windows[r] = {block.top + r, block.left, block.width, out + r * outStride};
    DecodeWindows(d, file, windows);
  }
}

TRleCheckpoint TRleCheckpoints::Below(std::uint64_t y, std::uint64_t streamStart) const {
  const auto above =
      std::upper_bound(points_.begin(), points_.end(), y,
                       [](std::uint64_t v, const TRleCheckpoint& c) { return v < c.y; });
  return above == points_.begin() ? TRleCheckpoint{streamStart, 0, 0} : *(above - 1);
}

void TRleCheckpoints::Add(const TRleCheckpoint& c) {
  if (!points_.empty() && c.y <= points_.back().y) return;
  points_.push_back(c);
  if (points_.size() < kMost) return;
  // Every other one goes, and the rest are twice as far apart.
  std::size_t kept = 0;
  for (std::size_t i = 1; i < points_.size(); i += 2) points_[kept++] = points_[i];
  points_.resize(kept);
  spacing_ *= 2;
}

std::int64_t DecodeBmpRows(const BmpDescription& d, const TByteSource& file,
                           std::span<const TRowWindow> windows, TRleCheckpoints* checkpoints) {
  if (windows.empty()) return -1;
  for (const TRowWindow& w : windows) std::fill(w.out, w.out + w.width, clBlack);
  if (d.encoding != BmpEncoding::kRle4 && d.encoding != BmpEncoding::kRle8)
    return DecodeWindows(d, file, windows);
  const bool cut = checkpoints != nullptr
                       ? RleWalker<WindowRows>(d, WindowRows(d, windows), *checkpoints).Walk(file)
                       : RleWalker<WindowRows>(d, WindowRows(d, windows)).Walk(file);
  // The walk goes up from the bottom: where it stops short, the top window is not whole.
  return cut ? windows.front().row : -1;
}

std::uint64_t BmpPictureBytes(const BmpDescription& d) {
  const auto width = static_cast<std::uint64_t>(d.width);
  const auto height = static_cast<std::uint64_t>(d.height);
  if (d.encoding == BmpEncoding::kRle4 || d.encoding == BmpEncoding::kRle8)
    return SaturatingMulAdd(1, CompressedPictureBytes(width + 1, height, 1), d.pixelOffset);
  return SaturatingMulAdd(d.stride, height, d.pixelOffset);
}

}  // namespace rp
