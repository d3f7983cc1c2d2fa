// A TIFF picture read through libtiff as its own samples: the first image of the file, grey (1,
// 2, 4, 8 or 16 bits; 1, 2 and 4 widened to 8 bits as v * 255 / (2^bits - 1), min-is-white
// turned round), palette (its colours, 8 bits) or RGB (8 or 16 bits), extra samples such as alpha
// left out; in strips or tiles, uncompressed, LZW, Deflate or PackBits. Only the strips or tiles
// that hold the rows and columns asked for are read, and only as far down as the rows asked for;
// what was decoded is kept for the next call, so that a profile read in ascending calls decodes
// each strip or tile once (strips or tiles that share their data, once in all); a row of tiles
// too large to keep is decoded instead as one stream a tile, a row at a time (Deflate, LZW and
// PackBits; uncompressed rows are read where they lie), which ascending calls also start once.
// Rows are taken as stored, top first.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "graphics/PictureFile.h"
#include "graphics/SampleSource.h"

namespace rp {

struct TTiffHandle;
struct TTiffTags;

class TTiffSamples final : public TSampleSource {
 public:
  // Reads the first image's directory. Throws EPictureError for a file that libtiff refuses or
  // that this reader does not take (the message names what), or whose strips or tiles cannot be
  // real (more pixels than their data can make, data that overlaps), EPictureCutShort when the
  // file ends inside the header.
  explicit TTiffSamples(std::shared_ptr<const TPictureFile> file);
  ~TTiffSamples() override;

  const TSampleFormat& Format() const override { return format_; }
  // How many times a strip or tile was decoded from its start: a profile read in ascending
  // calls decodes each once.
  std::uint64_t Decodes() const;
  // The most bytes of decoded pixels held at once for one strip or tile, whole or to check it.
  std::uint64_t MostDecodedBytes() const;
  // At most `bytes` of decoded strips and tiles are kept between calls (16 MiB unless set), and
  // a row of tiles that decodes to more than a quarter of that is decoded as one stream a tile,
  // a row at a time, rather than decoded whole and kept. Tests set a small size to show
  // on small pictures what happens to large ones.
  void KeepAtMost(std::uint64_t bytes) const;

 protected:
  // Rows of strips or tiles that the file does not hold are zeros (a strip or tile that the file
  // ends inside keeps the rows decoded from the bytes it holds), and EPictureCutShort is thrown
  // after every span is written; a decoding error throws EPictureError. Between strips and tiles
  // a run that is ending stops it (RaiseIfInterrupted).
  void ReadCheckedSpans(std::span<const TRowSpan> spans, std::uint16_t* out) const override;

 private:
  // The first rows of one strip or tile, decoded, kept between calls: a tile row that a profile
  // reads in pieces, and strips that share their data, are decoded once.
  struct TDecoded {
    std::uint64_t offset = 0, bytes = 0;  // the data it was decoded from (shared data is alike)
    std::uint32_t rows = 0;               // rows in `data`
    std::uint32_t held = 0;               // of those, the rows the file holds whole
    bool last = false;                    // no more rows can be decoded (all are, or the file ends)
    bool pinned = false;                  // data that several strips or tiles share: kept
    std::int64_t bottom = 0;              // the last row of the picture it covers
    std::uint64_t used = 0;
    std::vector<std::uint8_t> data;
  };
  // A tile's data decoded a row at a time, for a row of tiles too large to keep: the codec's
  // state, where it has read to in the data, and the last row it made.
  struct TStream;
  // The constructor's steps: open the file through libtiff, take the kind of samples the tags
  // declare (refusing those not read), take the size and the strips or tiles and bound them by
  // the file, take the colour map of a palette picture.
  void Open();
  void TakeKind(const TTiffTags& tags);
  void TakeLayout(const TTiffTags& tags);
  void TakePalette(std::uint16_t bits);
  // Checks the strips' or tiles' places in the file once, before anything is decoded.
  void CheckStriles();
  // Strip or tile `strile` decoded whole, or as far as the file holds it; `rows`, the rows the
  // caller reads of it, says whether a kept decode will do.
  const TDecoded& DecodeRows(std::uint32_t strile, std::uint32_t rows) const;
  bool Decode(std::uint32_t strile, std::vector<std::uint8_t>& raw, std::size_t rawBytes,
              std::uint8_t* out, std::uint64_t outBytes) const;
  // Copies row `row` of a decoded strip or tile (pixels from `first`, `count` of them) as
  // samples; rows the file does not hold are zeros, and mark the read cut short at `imageRow`.
  void TakeRow(const TDecoded& d, std::uint32_t row, std::int64_t imageRow, std::int64_t first,
               std::int64_t count, std::uint16_t* out) const;
  void ReadScanlines(std::uint32_t strip, std::uint32_t row, const TRowSpan& s,
                     std::uint16_t* out) const;
  bool Buffered(std::uint32_t strip) const;
  std::uint32_t RowsIn(std::uint32_t strile) const;  // rows of a strip or tile
  std::uint32_t TilesAcross() const;

  void ReadStrips(std::span<const TRowSpan> spans, std::uint16_t* out) const;
  void ReadTiles(std::span<const TRowSpan> spans, std::uint16_t* out) const;
  // Whether the tiles from column `left` to `right` are read as streams rather than decoded
  // whole and kept.
  bool StreamsTiles(std::int64_t left, std::int64_t right) const;
  // Row `row` of tile `tile`, decoded by the stream `s`, which goes on from where it was or
  // starts again; null when the data is not a whole stream of the tile's rows (the tile is then
  // decoded by libtiff, which says what is wrong, or keeps what a file cut short holds). An
  // uncompressed row is read from the file, and `cut` says whether the file holds it whole.
  const std::uint8_t* StreamRow(TStream& s, std::uint32_t tile, std::uint32_t row, bool& cut) const;
  // Starts `s` on the tile's data (`bytes` from `offset`, all in the file) once it is known to
  // decode whole; false when it does not, or is left to libtiff.
  bool StartStream(TStream& s, std::uint32_t tile, std::uint64_t offset, std::uint64_t bytes) const;
  // The stream's next row, into `s.row`; false when the data ends or goes wrong before it.
  bool NextRow(TStream& s) const;
  // One step of zlib's inflate on the stream's data, read from the file when it needs more.
  int Inflate(TStream& s) const;
  // Whether `data` is a whole zlib stream (its checksum right) of exactly `size` bytes, inflated
  // through a small buffer.
  bool InflatesTo(const std::vector<std::uint8_t>& data, std::uint64_t size) const;
  // What libtiff does to decoded rows: horizontal differencing undone, 16-bit samples put in
  // the machine's order.
  void UndoPredictor(std::uint8_t* row) const;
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
  mutable std::vector<std::uint8_t> buffer_;  // one scanline of strips
  mutable std::int64_t cutRow_ = -1;          // the first row found cut short in a read
  bool deflate_ = false;                      // Deflate compression: zlib's data and checksum
  std::uint16_t compression_ = 1;             // the codec, as the tag says
  std::uint16_t predictor_ = 1;               // 2: samples stored as differences along the row
  bool swapDecoded_ = false;                  // 16-bit samples stored in the other byte order
  mutable std::uint64_t keptBytes_;           // decoded strips and tiles kept between calls
  int ratio_ = 1;                             // the most bytes of pixels one byte of data can make
  bool lowBitFirst_ = false;                  // data stored low bit first (FillOrder 2)
  std::uint64_t strileRowBytes_ = 0;          // a row of a tile, or a scanline
  std::vector<std::pair<std::uint64_t, std::uint64_t>> shared_;  // data that striles share
  mutable std::mutex mutex_;
  mutable std::vector<TDecoded> decoded_;
  mutable std::vector<std::uint8_t> raw_;
  mutable std::vector<std::unique_ptr<TStream>> streams_;  // one a column of tiles
  mutable std::uint64_t decodes_ = 0, clock_ = 0, mostDecoded_ = 0;
};

}  // namespace rp
