// A TIFF picture read through libtiff as its own samples: the first image of the file, grey (1,
// 2, 4, 8 or 16 bits; 1, 2 and 4 widened to 8 bits as v * 255 / (2^bits - 1), min-is-white
// turned round), palette (its colours, 8 bits) or RGB (8 or 16 bits), extra samples such as alpha
// left out; in strips or tiles, uncompressed, LZW, Deflate or PackBits. Only the strips or tiles
// that hold the rows and columns asked for are read. Rows are taken as stored, top first.
#pragma once

#include <memory>
#include <vector>

#include "graphics/PictureFile.h"
#include "graphics/SampleSource.h"

namespace rp {

struct TTiffHandle;

class TTiffSamples final : public TSampleSource {
 public:
  // Reads the first image's directory. Throws EPictureError for a file that libtiff refuses or
  // that this reader does not take (the message names what), EPictureCutShort when the file ends
  // inside the header.
  explicit TTiffSamples(std::shared_ptr<const TPictureFile> file);
  ~TTiffSamples() override;

  const TSampleFormat& Format() const override { return format_; }
  // Rows of strips or tiles that the file does not hold are zeros, and EPictureCutShort is
  // thrown after every span is written; a decoding error throws EPictureError. One caller at a
  // time.
  void ReadSpans(std::span<const TRowSpan> spans, std::uint16_t* out) const override;

 private:
  void ReadStrips(std::span<const TRowSpan> spans, std::uint16_t* out) const;
  void ReadTiles(std::span<const TRowSpan> spans, std::uint16_t* out) const;
  // An uncompressed row's pixels, read from the file directly.
  void ReadStored(std::uint32_t strip, std::uint32_t row, const TRowSpan& s,
                  std::uint16_t* out) const;
  // `count` pixels from pixel `first` of a stored row, as samples.
  void Convert(const std::uint8_t* row, std::int64_t first, std::int64_t count,
               std::uint16_t* out) const;
  // After libtiff failed to read `strile` (a strip or tile): whether the file is cut short there
  // (else the error is thrown).
  bool CutShortAt(std::uint32_t strile) const;

  std::shared_ptr<const TPictureFile> file_;
  std::unique_ptr<TTiffHandle> handle_;
  TSampleFormat format_;
  enum class TKind { kGrey, kPalette, kRgb } kind_ = TKind::kGrey;
  int bits_ = 8;
  int samplesPerPixel_ = 1;
  bool minIsWhite_ = false;
  bool tiled_ = false;
  std::uint32_t tileWidth_ = 0, tileHeight_ = 0;
  std::uint32_t rowsPerStrip_ = 1;
  bool compressed_ = false;
  bool reverseBits_ = false;  // uncompressed pixels of fewer than 8 bits stored low bit first
  bool swapBytes_ = false;    // uncompressed 16-bit samples in the other byte order
  mutable std::int64_t lastRow_ = -1;         // the row libtiff decoded last, in strips
  std::uint64_t storedBytes_ = 0;             // a scanline, or a tile
  std::uint16_t palette_[256][3] = {};        // 8-bit colours
  mutable std::vector<std::uint8_t> buffer_;  // one scanline, or one tile
  mutable std::int64_t bufferTile_ = -1;      // the tile in buffer_
  mutable std::int64_t cutRow_ = -1;          // the first row found cut short in a read
};

}  // namespace rp
