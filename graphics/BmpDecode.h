// Pixel decoders for the encodings a BmpDescription names. Only the requested block is decoded,
// reading from the file only the bytes it needs, and memory use does not depend on the declared
// picture size or on the file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "BmpHeader.h"
#include "ByteSource.h"
#include "Color.h"

namespace rp {

// A block of a picture: `width` x `height` pixels whose top-left is (left, top).
struct PixelBlock {
  std::int64_t left = 0;
  std::int64_t top = 0;
  int width = 0;
  int height = 0;
};

// Decodes `block`, which must lie inside the picture, into `out` (row after row, `outStride`
// colours apart), reading the picture's bytes from `file`. Pixels whose bytes the file does not
// hold, because it is short or a read of it fails, and palette indices beyond the colour table
// come out black. Uncompressed pictures read the part of each shown row that the block covers;
// RLE pictures read the stream in fixed-size chunks, once, up to the block's top row.
void DecodeBmpBlock(const BmpDescription& d, const TByteSource& file, const PixelBlock& block,
                    TColor* out, std::ptrdiff_t outStride);

// A window of one row to decode: `width` pixels of shown row `row` (0 at the top) from column
// `left`, into `out`.
struct TRowWindow {
  std::int64_t row = 0;
  std::int64_t left = 0;
  std::int64_t width = 0;
  TColor* out = nullptr;
};

// Where an RLE walk was between two codes: enough to take it up again from there.
struct TRleCheckpoint {
  std::uint64_t offset = 0;    // of the next code in the file
  std::uint64_t x = 0, y = 0;  // y: the stored row, 0 at the bottom
};

// Marks that walks of one RLE picture leave as they go up its rows, so that a later walk starts
// from the nearest mark below the rows it wants rather than from the stream's start: a profile
// read in pieces then walks the stream about once. At most kMost marks, spaced evenly by rows.
class TRleCheckpoints {
 public:
  static constexpr std::size_t kMost = 1024;

  std::uint64_t NextRow() const { return points_.empty() ? spacing_ : points_.back().y + spacing_; }
  // The last mark at or below stored row y; the stream's start when there is none.
  TRleCheckpoint Below(std::uint64_t y, std::uint64_t streamStart) const;
  void Add(const TRleCheckpoint& c);

 private:
  std::vector<TRleCheckpoint> points_;  // y increasing
  std::uint64_t spacing_ = 256;
};

// Decodes windows that lie inside the picture, their rows strictly increasing, with the rules of
// DecodeBmpBlock. Uncompressed pictures read the bytes of each window, those close together in
// one read; RLE pictures walk the stream once for all of them, up to the top row of the first,
// from the start or, given checkpoints, from the nearest mark below the last window's row.
// Returns the first window's row whose pixels the file does not wholly hold (an RLE stream that
// ends before the walk has given them), or -1 when it holds them all.
std::int64_t DecodeBmpRows(const BmpDescription& d, const TByteSource& file,
                           std::span<const TRowWindow> windows,
                           TRleCheckpoints* checkpoints = nullptr);

// The most bytes the picture can take in its file: for an uncompressed picture where its last
// row ends, for RLE a generous bound (see CompressedPictureBytes).
std::uint64_t BmpPictureBytes(const BmpDescription& d);

}  // namespace rp
