#include "TiffReader.h"

#include <libdeflate.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>

#include "PictureReader.h"
#include "RowDecoders.h"
#include "graphics/Interrupt.h"

namespace rp {

// The open TIFF and the file libtiff reads it through, by offset, from the picture file.
struct TTiffHandle {
  const TPictureFile* file = nullptr;
  std::uint64_t size = 0;    // the file's length when opened: what libtiff checks offsets against
  std::uint64_t offset = 0;  // where libtiff reads next
  bool hitEnd = false;       // a read came back short since the flag was cleared
  std::string message;       // libtiff's first error since it was cleared
  TIFF* tiff = nullptr;

  ~TTiffHandle() {
    if (tiff != nullptr) TIFFClose(tiff);
  }
  void Clear() {
    hitEnd = false;
    message.clear();
  }
};

namespace {

TTiffHandle& HandleOf(thandle_t h) {
  return *static_cast<TTiffHandle*>(h);
}

tmsize_t Read(thandle_t h, void* buffer, tmsize_t size) {
  TTiffHandle& f = HandleOf(h);
  if (size <= 0) return 0;
  const std::size_t got =
      f.file->ReadAt(f.offset, static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(size));
  f.offset += got;
  if (got < static_cast<std::size_t>(size)) f.hitEnd = true;
  return static_cast<tmsize_t>(got);
}

tmsize_t Write(thandle_t, void*, tmsize_t) {
  return -1;
}

toff_t Seek(thandle_t h, toff_t offset, int whence) {
  TTiffHandle& f = HandleOf(h);
  if (whence == SEEK_CUR)
    f.offset += offset;
  else if (whence == SEEK_END)
    f.offset = f.size + offset;
  else
    f.offset = offset;
  return f.offset;
}

int Close(thandle_t) {
  return 0;
}

toff_t Size(thandle_t h) {
  return HandleOf(h).size;
}

int Map(thandle_t, void**, toff_t*) {
  return 0;  // never mapped: read by offset, so that a file cut short simply ends sooner
}

void Unmap(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto& f = *static_cast<TTiffHandle*>(user);
  if (f.message.empty()) {
    char message[512];
    std::vsnprintf(message, sizeof message, format, args);
    f.message = message;
    // libtiff names the file in some messages: here that is the name it was opened with, "TIFF",
    // which the message's own prefix already says.
    if (f.message.rfind("TIFF: ", 0) == 0) f.message.erase(0, 6);
  }
  return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

// Messages libtiff gives before a handle exists go nowhere, as do all others.
void SilenceLibtiff() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

std::string CompressionName(std::uint16_t c) {
  switch (c) {
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      return "CCITT compression";
    case COMPRESSION_OJPEG:
    case COMPRESSION_JPEG:
      return "JPEG compression";
    case COMPRESSION_JBIG:
      return "JBIG compression";
    case COMPRESSION_LZMA:
      return "LZMA compression";
    case COMPRESSION_ZSTD:
      return "Zstandard compression";
    case COMPRESSION_WEBP:
      return "WebP compression";
    default:
      return "compression scheme " + Number(c);
  }
}

[[noreturn]] void Refuse(const std::string& what) {
  throw EPictureError("TIFF with " + what + " is not supported");
}

// The most bytes of pixels one byte of data makes: PackBits repeats a byte 128 times for two;
// Deflate makes at most 258 bytes from about two bits; an LZW code of 12 bits stands for at most
// 3840 bytes. A strip or tile that declares more pixels than its data can make is not real.
int MostBytesPerByte(std::uint16_t compression) {
  switch (compression) {
    case COMPRESSION_PACKBITS:
      return 64;
    case COMPRESSION_LZW:
      return 2560;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return 1032;
    default:
      return 1;
  }
}

// A tile is decoded whole, and may be as large as a row may: 64 MiB holds a 2048 x 2048 tile of
// 16-bit RGB with alpha, which real writers make. What its data cannot make is refused before
// (see CheckStriles). A strip cut short keeps at most this much decoded, from at most twice as
// much data.
constexpr std::uint64_t kMaxTileBytes = kMaxRowBytes;

// A compressed strip of up to this many bytes of pixels is decoded whole and kept, like a tile;
// a larger one is decoded a row at a time as it is read.
constexpr std::uint64_t kWholeStrip = 256 << 10;
// What decoded strips and tiles are kept between calls, at most (a row of tiles that a profile
// reads in pieces): past it the least recently used go.
constexpr std::uint64_t kKeptBytes = 16 << 20;
constexpr std::uint64_t kKeptStriles = 1024;
// Strips or tiles that share their data are decoded once and kept; they may hold this much.
constexpr std::uint64_t kSharedBytes = 4 << 20;
// A row of tiles that decodes to more than a quarter of what is kept (4 MiB) is decoded as one
// stream a tile, a row at a time, rather than decoded whole and kept: a profile across a wide
// picture then keeps a row a tile, not the whole row of tiles (which, past what is kept, would
// be decoded again for every call). Smaller rows of tiles are decoded whole, which is faster,
// and kept for calls that go back up. Each stream is at most about kStreamBytes (zlib's state
// and window, or LZW's table of 4096 strings, and the data read ahead); the streams of a row of
// tiles may hold kStreamsBytes in all, past which the tiles are decoded whole.
constexpr std::uint64_t kStreamBytes = 48 << 10;
constexpr std::uint64_t kStreamsBytes = 8 << 20;
// A streamed tile up to this size is checked by a whole decode; a larger one a row at a time.
constexpr std::uint64_t kWholeCheckBytes = 4 << 20;

}  // namespace

struct TTiffSamples::TStream {
  std::uint32_t tile = 0;
  bool open = false;         // `z` initialised
  bool started = false;      // decoding `tile`'s data
  bool failed = false;       // `tile`'s data is not a whole stream of its rows
  std::int64_t bottom = 0;   // the last row of the picture the tile covers
  std::uint64_t offset = 0;  // where the tile's data starts in the file
  std::uint32_t made = 0;    // rows made so far, the last of them in `row`
  std::vector<std::uint8_t> row;
  z_stream z{};
  TDataReader data;  // the tile's data, and LZW's or PackBits' decoders' state
  TLzwRows lzw;
  TPackBitsRows packBits;

  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  ~TStream() {
    if (open) inflateEnd(&z);
  }
};

// What the first directory's tags say about the picture's layout.
struct TTiffTags {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
  std::uint16_t sampleFormat = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE;
};

namespace {

TTiffTags ReadTags(TIFF* t) {
  TTiffTags tags;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &tags.width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &tags.height);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &tags.bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &tags.samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &tags.planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &tags.sampleFormat);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &tags.compression);
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &tags.photometric))
    throw EPictureError("TIFF: the picture does not say how its samples make colours");
  return tags;
}

}  // namespace

TTiffSamples::TTiffSamples(std::shared_ptr<const TPictureFile> file)
    : file_(std::move(file)), handle_(std::make_unique<TTiffHandle>()), keptBytes_(kKeptBytes) {
  Open();
  const TTiffTags tags = ReadTags(handle_->tiff);
  TakeKind(tags);
  TakeLayout(tags);
  CheckStriles();
  if (kind_ == TKind::kPalette) TakePalette(tags.bits);
}

void TTiffSamples::Open() {
  SilenceLibtiff();
  TTiffHandle& h = *handle_;
  h.file = file_.get();
  h.size = file_->Size();
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) throw std::bad_alloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &h);
  TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &h);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxRowBytes));
  // "O": strip and tile offsets are read when a strip or tile is, not all at the start; "c":
  // a single uncompressed strip is not cut up, since uncompressed rows are read directly.
  h.tiff =
      TIFFClientOpenExt("TIFF", "rOc", &h, Read, Write, Seek, Close, Size, Map, Unmap, options);
  TIFFOpenOptionsFree(options);
  if (h.tiff == nullptr) {
    if (h.hitEnd) throw EPictureCutShort("TIFF: the file ends inside its header");
    throw EPictureError("TIFF: " +
                        (h.message.empty() ? std::string("not a TIFF file") : h.message));
  }
}

void TTiffSamples::TakeKind(const TTiffTags& tags) {
  if (tags.sampleFormat == SAMPLEFORMAT_IEEEFP) Refuse("float samples");
  if (tags.sampleFormat == SAMPLEFORMAT_INT) Refuse("signed samples");
  if (tags.sampleFormat != SAMPLEFORMAT_UINT && tags.sampleFormat != SAMPLEFORMAT_VOID)
    Refuse("complex samples");
  if (tags.planar == PLANARCONFIG_SEPARATE && tags.samples > 1)
    Refuse("more than one sample plane");
  switch (tags.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      kind_ = TKind::kGrey;
      minIsWhite_ = tags.photometric == PHOTOMETRIC_MINISWHITE;
      if (tags.bits != 1 && tags.bits != 2 && tags.bits != 4 && tags.bits != 8 && tags.bits != 16)
        Refuse(Number(tags.bits) + "-bit grey samples");
      break;
    case PHOTOMETRIC_PALETTE:
      kind_ = TKind::kPalette;
      if (tags.bits != 1 && tags.bits != 2 && tags.bits != 4 && tags.bits != 8)
        Refuse(Number(tags.bits) + "-bit palettes");
      break;
    case PHOTOMETRIC_RGB:
      kind_ = TKind::kRgb;
      if (tags.bits != 8 && tags.bits != 16) Refuse(Number(tags.bits) + "-bit RGB samples");
      if (tags.samples < 3) Refuse("RGB in fewer than 3 samples");
      break;
    case PHOTOMETRIC_SEPARATED:
      Refuse("CMYK colours");
    case PHOTOMETRIC_YCBCR:
      Refuse("YCbCr colours");
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
      Refuse("L*a*b* colours");
    default:
      Refuse("photometric interpretation " + Number(tags.photometric));
  }
  if (tags.samples == 0) throw EPictureError("TIFF: the picture has no samples");
  switch (tags.compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
      break;
    default:
      Refuse(CompressionName(tags.compression));
  }
  if (tags.width == 0 || tags.height == 0) throw EPictureError("TIFF: the picture has no pixels");
}

void TTiffSamples::TakeLayout(const TTiffTags& tags) {
  TIFF* t = handle_->tiff;
  format_.width = tags.width;
  format_.height = tags.height;
  format_.channels = kind_ == TKind::kGrey ? 1 : 3;
  format_.maxValue = tags.bits == 16 ? 65535 : 255;
  bits_ = tags.bits;
  samplesPerPixel_ = tags.samples;
  tiled_ = TIFFIsTiled(t) != 0;

  // What a header declares is bounded by the file before anything is allocated from it: each
  // strip or tile has an offset in the file, and no codec here makes more than about 4096 bytes
  // of one.
  const std::uint64_t rowBytes = (std::uint64_t{tags.width} * tags.samples * tags.bits + 7) / 8;
  // libtiff keeps an offset and a size for every strip or tile, and each must be in the file.
  const std::uint32_t striles = tiled_ ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  // A stream goes no further than the directory, the strips' or tiles' offsets and sizes, and
  // the pixels, generously: where they lie in the file is known only strip by strip.
  file_->LimitStream(
      SaturatingMulAdd(
          striles, 16,
          SaturatingMulAdd(
              1, TIFFCurrentDirOffset(t),
              CompressedPictureBytes(tags.width, tags.height, (tags.samples * tags.bits + 7) / 8))),
      tags.width, tags.height);
  if (striles > 1)
    CheckFileHolds("TIFF", *file_, std::uint64_t{striles} * 4,
                   "its " + Number(striles) + (tiled_ ? " tiles" : " strips"));
  if (rowBytes > 65536)
    CheckFileHolds("TIFF", *file_, (rowBytes - 65536 + 4095) / 4096,
                   "rows of " + Number(tags.width) + " pixels");
  if (tiled_) {
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth_);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &tileHeight_);
    storedBytes_ = TIFFTileSize64(t);
    if (tileWidth_ == 0 || tileHeight_ == 0 || storedBytes_ == 0)
      throw EPictureError("TIFF: the tiles have no size");
    if (storedBytes_ > 65536)
      CheckFileHolds("TIFF", *file_, (storedBytes_ - 65536 + 4095) / 4096,
                     "tiles of " + Number(tileWidth_) + " x " + Number(tileHeight_) + " pixels");
    if (storedBytes_ > kMaxTileBytes)
      throw EPictureError("TIFF: tiles of " + Number(tileWidth_) + " x " + Number(tileHeight_) +
                          " pixels are too large to read");
    compressed_ = tags.compression != COMPRESSION_NONE;
    strileRowBytes_ = TIFFTileRowSize64(t);
    if (strileRowBytes_ == 0 || strileRowBytes_ * tileHeight_ > storedBytes_)
      throw EPictureError("TIFF: the tiles have no size");
  } else {
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip_);
    rowsPerStrip_ = std::clamp<std::uint32_t>(rowsPerStrip_, 1, tags.height);
    compressed_ = tags.compression != COMPRESSION_NONE;
    std::uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fillOrder);
    reverseBits_ = fillOrder == FILLORDER_LSB2MSB && tags.bits < 8;
    swapBytes_ = tags.bits == 16 && TIFFIsByteSwapped(t) != 0;
    storedBytes_ = TIFFScanlineSize64(t);
    if (storedBytes_ < rowBytes) throw EPictureError("TIFF: the rows have no size");
    if (storedBytes_ > kMaxRowBytes)
      throw EPictureError("TIFF: rows of " + Number(tags.width) + " pixels are too wide to read");
    strileRowBytes_ = storedBytes_;
  }
  ratio_ = MostBytesPerByte(tags.compression);
  deflate_ =
      tags.compression == COMPRESSION_ADOBE_DEFLATE || tags.compression == COMPRESSION_DEFLATE;
  std::uint16_t fillOrder = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fillOrder);
  lowBitFirst_ = fillOrder == FILLORDER_LSB2MSB;
  compression_ = tags.compression;
  if (deflate_ || compression_ == COMPRESSION_LZW)
    TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &predictor_);
  swapDecoded_ = tags.bits == 16 && TIFFIsByteSwapped(t) != 0;
}

void TTiffSamples::TakePalette(std::uint16_t bits) {
  TIFF* t = handle_->tiff;
  std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (!TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue))
    throw EPictureError("TIFF: the palette picture has no colour map");
  const int entries = 1 << bits;
  // Some writers store 8-bit colours in the 16-bit map; libtiff's own reader takes a map with
  // no entry above 255 as such. Otherwise a colour is the entry's high byte, as libtiff, Pillow
  // and vips take it: Pillow writes v * 256, others v * 257, and both must give v.
  bool eightBit = true;
  for (int i = 0; i < entries; ++i)
    if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eightBit = false;
  const auto to8 = [&](std::uint16_t v) {
    return eightBit ? v : static_cast<std::uint16_t>(v >> 8);
  };
  format_.greyColours = true;
  for (int i = 0; i < entries; ++i) {
    palette_[i][0] = to8(red[i]), palette_[i][1] = to8(green[i]), palette_[i][2] = to8(blue[i]);
    if (palette_[i][0] != palette_[i][1] || palette_[i][1] != palette_[i][2])
      format_.greyColours = false;
  }
}

TTiffSamples::~TTiffSamples() = default;

std::uint32_t TTiffSamples::RowsIn(std::uint32_t strile) const {
  if (tiled_) return tileHeight_;
  const std::uint64_t first = std::uint64_t{strile} * rowsPerStrip_;
  const auto height = static_cast<std::uint64_t>(format_.height);
  return first >= height
             ? 0
             : static_cast<std::uint32_t>(std::min<std::uint64_t>(rowsPerStrip_, height - first));
}

void TTiffSamples::CheckStriles() {
  // Uncompressed strips are read row by row where the rows lie, whatever their byte counts say.
  if (!tiled_ && !compressed_) return;
  TIFF* t = handle_->tiff;
  const std::uint32_t count = tiled_ ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  // What the file holds of the data (a stream is copied that far, within its limit).
  std::uint64_t end = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    int error = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(t, i, &error);
    const std::uint64_t bytes = TIFFGetStrileByteCountWithErr(t, i, &error);
    if (error == 0) end = std::max(end, SaturatingMulAdd(1, offset, bytes));
  }
  const std::uint64_t size = file_->HeldBytes(end);
  const std::string kind = tiled_ ? "tile" : "strip";
  struct TPlace {
    std::uint64_t offset, bytes;
    std::uint32_t strile;
  };
  std::vector<TPlace> places;
  places.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    int error = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(t, i, &error);
    const std::uint64_t bytes = TIFFGetStrileByteCountWithErr(t, i, &error);
    if (error != 0 || bytes == 0) continue;  // read as missing when its turn comes
    const std::uint64_t pixels = std::uint64_t{RowsIn(i)} * strileRowBytes_;
    // No more than bytes * ratio + 1 KiB of pixels, without overflow for any byte count.
    if (compressed_ && pixels > 1024)
      CheckDeclaredSize("TIFF", kind + " " + Number(i) + "'s data", bytes,
                        (pixels - 1024 + ratio_ - 1) / ratio_, Number(pixels) + " bytes of pixels");
    // Only the bytes that the file holds can hold pixels.
    if (offset < size) places.push_back({offset, std::min(bytes, size - offset), i});
  }
  // Data that several strips or tiles share is decoded once and kept; data that overlaps other
  // data only in part is no writer's: decoding the same bytes again for each is refused.
  std::sort(places.begin(), places.end(), [](const TPlace& a, const TPlace& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.bytes < b.bytes;
  });
  std::uint64_t sharedBytes = 0;
  for (std::size_t i = 1; i < places.size(); ++i) {
    const TPlace &a = places[i - 1], &b = places[i];
    if (a.offset == b.offset && a.bytes == b.bytes) {
      if (shared_.empty() || shared_.back() != std::pair{b.offset, b.bytes}) {
        shared_.emplace_back(b.offset, b.bytes);
        sharedBytes += std::uint64_t{RowsIn(b.strile)} * strileRowBytes_;
      }
    } else if (b.offset < a.offset + a.bytes) {
      throw EPictureError("TIFF: " + kind + "s " + Number(std::min(a.strile, b.strile)) + " and " +
                          Number(std::max(a.strile, b.strile)) + " overlap in the file");
    }
  }
  if (sharedBytes > kSharedBytes)
    throw EPictureError("TIFF: " + kind + "s that share their data would keep " +
                        Number(sharedBytes) + " bytes decoded, more than the " +
                        Number(kSharedBytes) + " allowed");
}

std::uint32_t TTiffSamples::TilesAcross() const {
  return static_cast<std::uint32_t>((format_.width + tileWidth_ - 1) / tileWidth_);
}

void TTiffSamples::KeepAtMost(std::uint64_t bytes) const {
  std::lock_guard lock(mutex_);
  keptBytes_ = bytes;
}

std::uint64_t TTiffSamples::Decodes() const {
  std::lock_guard lock(mutex_);
  return decodes_;
}

std::uint64_t TTiffSamples::MostDecodedBytes() const {
  std::lock_guard lock(mutex_);
  return mostDecoded_;
}

void TTiffSamples::ReadCheckedSpans(std::span<const TRowSpan> spans, std::uint16_t* out) const {
  std::lock_guard lock(mutex_);
  if (!tiled_ && buffer_.size() != storedBytes_)
    buffer_.assign(static_cast<std::size_t>(storedBytes_), 0);
  cutRow_ = -1;
  // Calls whose rows come after the last call's never go back: what lies above them goes.
  for (TDecoded& d : decoded_)
    if (!d.pinned && d.bottom < spans.front().row) d.data = {};
  for (auto& s : streams_)
    if (s != nullptr && s->bottom < spans.front().row) s = nullptr;
  if (tiled_)
    ReadTiles(spans, out);
  else
    ReadStrips(spans, out);
  if (cutRow_ >= 0) throw EPictureCutShort(EndsBeforeRow("TIFF", cutRow_));
}

bool TTiffSamples::CutShortAt(std::uint32_t strile) const {
  TTiffHandle& h = *handle_;
  int error = 0;
  const std::uint64_t offset = TIFFGetStrileOffsetWithErr(h.tiff, strile, &error);
  const std::uint64_t bytes = TIFFGetStrileByteCountWithErr(h.tiff, strile, &error);
  if (h.hitEnd || error != 0 ||
      !file_->Holds(SaturatingMulAdd(1, offset, std::max<std::uint64_t>(bytes, 1))))
    return true;
  throw EPictureError(
      "TIFF: " + (h.message.empty() ? std::string("the picture cannot be decoded") : h.message));
}

bool TTiffSamples::Buffered(std::uint32_t strip) const {
  if (std::uint64_t{RowsIn(strip)} * strileRowBytes_ <= kWholeStrip) return true;
  int error = 0;
  const std::uint64_t offset = TIFFGetStrileOffsetWithErr(handle_->tiff, strip, &error);
  const std::uint64_t bytes = TIFFGetStrileByteCountWithErr(handle_->tiff, strip, &error);
  const std::uint64_t size = file_->HeldBytes(SaturatingMulAdd(1, offset, bytes));
  return error != 0 || offset >= size || bytes > size - offset ||
         std::binary_search(shared_.begin(), shared_.end(), std::pair{offset, bytes});
}

namespace {

// Deflate data (zlib's format) of `bytes` bytes of which the file holds the first `got`, cut
// inside the Adler-32 checksum that ends it: every byte of pixels is there, but libtiff refuses
// the whole strip for the checksum. Inflates what is there into `out` (`outBytes`) and, when that
// reaches the end of the compressed data, puts back the checksum of what it made, so that libtiff
// decodes every row. False when the data is cut elsewhere, or is not whole apart from it.
bool RestoreChecksum(std::vector<std::uint8_t>& raw, std::size_t got, std::uint64_t bytes,
                     std::uint8_t* out, std::uint64_t outBytes) {
  if (got < 6 || bytes - got > 4 || outBytes > std::numeric_limits<uInt>::max()) return false;
  const std::size_t data = static_cast<std::size_t>(bytes) - 4;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = raw.data();
  z.avail_in = static_cast<uInt>(data);
  z.next_out = out;
  z.avail_out = static_cast<uInt>(outBytes);
  int state = Z_OK;
  while (state == Z_OK) state = inflate(&z, Z_SYNC_FLUSH);
  // With the checksum missing, zlib stops for more input once the compressed data has ended,
  // having read all of it.
  const bool ended = state == Z_BUF_ERROR && z.avail_in == 0 && (z.data_type & 64) != 0;
  const std::uint64_t made = outBytes - z.avail_out;
  inflateEnd(&z);
  if (!ended) return false;
  const uLong check = adler32(adler32(0, nullptr, 0), out, static_cast<uInt>(made));
  raw.resize(static_cast<std::size_t>(bytes));
  for (int i = 0; i < 4; ++i) raw[data + i] = static_cast<std::uint8_t>(check >> (24 - 8 * i));
  return true;
}

}  // namespace

bool TTiffSamples::Decode(std::uint32_t strile, std::vector<std::uint8_t>& raw,
                          std::size_t rawBytes, std::uint8_t* out, std::uint64_t outBytes) const {
  handle_->Clear();
  // libtiff turns data stored low bit first round where it lies: decode from a copy.
  std::vector<std::uint8_t> copy;
  std::uint8_t* in = raw.data();
  if (lowBitFirst_) {
    copy.assign(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(rawBytes));
    in = copy.data();
  }
  return TIFFReadFromUserBuffer(handle_->tiff, strile, in, static_cast<tmsize_t>(rawBytes), out,
                                static_cast<tmsize_t>(outBytes)) != 0;
}

const TTiffSamples::TDecoded& TTiffSamples::DecodeRows(std::uint32_t strile,
                                                       std::uint32_t need) const {
  TIFF* t = handle_->tiff;
  int error = 0;
  const std::uint64_t offset = TIFFGetStrileOffsetWithErr(t, strile, &error);
  const std::uint64_t bytes = TIFFGetStrileByteCountWithErr(t, strile, &error);
  const std::uint32_t strileRows = RowsIn(strile);
  need = std::min(need, strileRows);
  TDecoded* d = nullptr;
  if (error == 0)
    for (TDecoded& e : decoded_)
      if (e.offset == offset && e.bytes == bytes && !e.data.empty()) d = &e;
  if (d != nullptr && (d->rows >= need || d->last)) {
    d->used = ++clock_;
    return *d;
  }
  RaiseIfInterrupted();
  lastRow_ = -1;  // libtiff's own strip reading starts again after this

  // What the file holds of the data. Uncompressed rows are read from the file whatever the
  // byte count says, as for strips; the rest of an uncompressed row is zeros.
  const std::uint64_t rowBytes = strileRowBytes_;
  const std::uint64_t size = file_->HeldBytes(SaturatingMulAdd(
      1, offset,
      std::min(compressed_ ? bytes : std::uint64_t{strileRows} * rowBytes, 2 * kMaxTileBytes)));
  std::uint64_t held = error != 0 || offset >= size ? 0 : size - offset;
  held = std::min(held, compressed_ ? bytes : std::uint64_t{strileRows} * rowBytes);
  held = std::min(held, 2 * kMaxTileBytes);
  // Rows past what those bytes can make are not in the file: they are never allocated.
  std::uint64_t possible =
      compressed_ ? (held * ratio_ + 1024) / rowBytes + 1 : (held + rowBytes - 1) / rowBytes;
  possible = std::min<std::uint64_t>(
      {possible, strileRows, std::max<std::uint64_t>(1, kMaxTileBytes / rowBytes)});
  const bool pinned = std::binary_search(shared_.begin(), shared_.end(), std::pair{offset, bytes});
  const std::uint64_t target = std::min<std::uint64_t>(strileRows, possible);

  // Room for it among what is kept: the least recently used go first.
  const std::uint64_t bytesNeeded = target * rowBytes;
  std::uint64_t kept = 0, live = 0;
  for (const TDecoded& e : decoded_) kept += e.data.size(), live += e.data.empty() ? 0 : 1;
  while (kept + bytesNeeded > keptBytes_ || (d == nullptr && live >= kKeptStriles)) {
    TDecoded* oldest = nullptr;
    for (TDecoded& e : decoded_)
      if (&e != d && !e.pinned && !e.data.empty() && (oldest == nullptr || e.used < oldest->used))
        oldest = &e;
    if (oldest == nullptr) break;
    kept -= oldest->data.size();
    --live;
    oldest->data = {};
  }
  if (d == nullptr) {
    for (TDecoded& e : decoded_)
      if (e.data.empty()) d = &e;
    if (d == nullptr) d = &decoded_.emplace_back();
  }
  d->offset = error != 0 ? ~std::uint64_t{0} : offset;
  d->bytes = bytes;
  d->pinned = pinned;
  d->bottom = tiled_ ? (std::int64_t{strile} / TilesAcross() + 1) * tileHeight_ - 1
                     : std::int64_t{strile} * rowsPerStrip_ + strileRows - 1;
  d->used = ++clock_;
  d->data.assign(static_cast<std::size_t>(bytesNeeded), 0);
  mostDecoded_ = std::max(mostDecoded_, bytesNeeded);
  d->rows = static_cast<std::uint32_t>(target);
  d->held = 0;
  ++decodes_;

  if (compressed_) {
    raw_.resize(static_cast<std::size_t>(held));
    std::size_t got = held == 0 ? 0 : file_->ReadAt(offset, raw_.data(), raw_.size());
    // A cut inside Deflate's checksum alone leaves every row: the checksum is put back, for
    // libtiff (libdeflate) refuses the strip, or zeroes its last bytes, without it.
    if (deflate_ && got < bytes && target == strileRows &&
        RestoreChecksum(raw_, got, bytes, d->data.data(), target * rowBytes))
      got = raw_.size();
    const bool cut = got < bytes;
    const auto decodes = [&](std::uint64_t rows) {
      return Decode(strile, raw_, got, d->data.data(), rows * rowBytes);
    };
    if (target > 0 && got > 0 && decodes(target)) {
      d->held = d->rows;
    } else if (!cut) {
      d->data = {};
      throw EPictureError("TIFF: " + (handle_->message.empty()
                                          ? std::string("the picture cannot be decoded")
                                          : handle_->message));
    } else if (got > 0) {
      // The file ends inside the data: the rows decoded from the bytes it holds are kept.
      std::uint64_t good = 0, bad = target;
      while (bad - good > 1) {
        const std::uint64_t mid = (good + bad) / 2;
        (decodes(mid) ? good : bad) = mid;
      }
      if (good > 0 && !decodes(good)) good = 0;
      std::fill(d->data.begin() + static_cast<std::ptrdiff_t>(good * rowBytes), d->data.end(),
                std::uint8_t{0});
      d->held = static_cast<std::uint32_t>(good);
    }
    d->last = target == strileRows || d->held < target || target < need;
  } else {
    raw_.assign(static_cast<std::size_t>(bytesNeeded), 0);
    const std::size_t got =
        held == 0 ? 0
                  : file_->ReadAt(offset, raw_.data(),
                                  static_cast<std::size_t>(std::min(held, bytesNeeded)));
    if (target > 0 && !Decode(strile, raw_, raw_.size(), d->data.data(), bytesNeeded)) {
      d->data = {};
      throw EPictureError("TIFF: " + (handle_->message.empty()
                                          ? std::string("the picture cannot be decoded")
                                          : handle_->message));
    }
    d->held = static_cast<std::uint32_t>(got / rowBytes);
    d->last = target == strileRows || got < bytesNeeded || target < need;
  }
  return *d;
}

void TTiffSamples::TakeRow(const TDecoded& d, std::uint32_t row, std::int64_t imageRow,
                           std::int64_t first, std::int64_t count, std::uint16_t* out) const {
  if (row < d.rows)
    Convert(d.data.data() + std::uint64_t{row} * strileRowBytes_, first, count, out);
  else
    std::fill(out, out + static_cast<std::size_t>(count) * format_.channels, std::uint16_t{0});
  if (row >= d.held && (cutRow_ < 0 || imageRow < cutRow_)) cutRow_ = imageRow;
}

void TTiffSamples::ReadStrips(std::span<const TRowSpan> spans, std::uint16_t* out) const {
  TTiffHandle& h = *handle_;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const TRowSpan& s = spans[i];
    const std::size_t n = static_cast<std::size_t>(s.width) * format_.channels;
    const auto row = static_cast<std::uint32_t>(s.row);
    const std::uint32_t strip = TIFFComputeStrip(h.tiff, row, 0);
    if (!compressed_) {
      RaiseIfInterrupted();
      ReadStored(strip, row, s, out);
      out += n;
      continue;
    }
    if (!Buffered(strip)) {
      ReadScanlines(strip, row, s, out);
      out += n;
      continue;
    }
    // The spans in this strip, decoded as far as the last of them.
    const std::int64_t start = std::int64_t{strip} * rowsPerStrip_;
    const std::int64_t end = start + RowsIn(strip);
    std::size_t last = i;
    while (last + 1 < spans.size() && spans[last + 1].row < end) ++last;
    const TDecoded& d = DecodeRows(strip, static_cast<std::uint32_t>(spans[last].row - start + 1));
    for (; i <= last; ++i) {
      TakeRow(d, static_cast<std::uint32_t>(spans[i].row - start), spans[i].row, spans[i].left,
              spans[i].width, out);
      out += static_cast<std::size_t>(spans[i].width) * format_.channels;
    }
    --i;
  }
}

void TTiffSamples::ReadScanlines(std::uint32_t strip, std::uint32_t row, const TRowSpan& s,
                                 std::uint16_t* out) const {
  // libtiff's codecs decode a strip from its start and cannot skip rows: the rows before this
  // one in its strip are decoded too, unless they just were.
  TTiffHandle& h = *handle_;
  const std::size_t n = static_cast<std::size_t>(s.width) * format_.channels;
  std::uint32_t y = strip * rowsPerStrip_;
  if (lastRow_ >= y && lastRow_ < row)
    y = static_cast<std::uint32_t>(lastRow_ + 1);
  else
    ++decodes_;
  h.Clear();
  lastRow_ = -1;
  bool read = true;
  for (; read && y <= row; ++y) {
    RaiseIfInterrupted();
    read = TIFFReadScanline(h.tiff, buffer_.data(), y, 0) >= 0;
  }
  if (read) {
    lastRow_ = row;
    Convert(buffer_.data(), s.left, s.width, out);
  } else {
    CutShortAt(strip);
    std::fill(out, out + n, std::uint16_t{0});
    if (cutRow_ < 0) cutRow_ = s.row;
  }
}

void TTiffSamples::ReadStored(std::uint32_t strip, std::uint32_t row, const TRowSpan& s,
                              std::uint16_t* out) const {
  // An uncompressed row is where its strip starts plus the rows before it; only the bytes of the
  // span's pixels are read (the whole row for pixels of fewer than 8 bits). Bytes the file does
  // not hold are zeros.
  TTiffHandle& h = *handle_;
  int error = 0;
  const std::uint64_t start = TIFFGetStrileOffsetWithErr(h.tiff, strip, &error);
  const std::uint64_t bitsPerPixel = static_cast<std::uint64_t>(samplesPerPixel_) * bits_;
  const bool whole = bits_ < 8;
  const std::uint64_t from = whole ? 0 : static_cast<std::uint64_t>(s.left) * bitsPerPixel / 8;
  const std::uint64_t to =
      whole ? storedBytes_ : static_cast<std::uint64_t>(s.left + s.width) * bitsPerPixel / 8;
  const std::uint64_t at =
      start + (row - std::uint64_t{strip} * rowsPerStrip_) * storedBytes_ + from;
  const auto n = static_cast<std::size_t>(to - from);
  const std::size_t got = error != 0 || at < start ? 0 : file_->ReadAt(at, buffer_.data(), n);
  if (got < n) {
    std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(got),
              buffer_.begin() + static_cast<std::ptrdiff_t>(n), std::uint8_t{0});
    if (cutRow_ < 0) cutRow_ = s.row;
  }
  if (reverseBits_) TIFFReverseBits(buffer_.data(), static_cast<tmsize_t>(n));
  if (swapBytes_)
    TIFFSwabArrayOfShort(reinterpret_cast<std::uint16_t*>(buffer_.data()),
                         static_cast<tmsize_t>(n / 2));
  Convert(buffer_.data(), whole ? s.left : 0, s.width, out);
}

void TTiffSamples::ReadTiles(std::span<const TRowSpan> spans, std::uint16_t* out) const {
  TTiffHandle& h = *handle_;
  const std::vector<std::size_t> offsets = SpanOffsets(spans, format_.channels);
  // Spans in the same row of tiles are served by one decode of each tile they cover, as far
  // down as the last of them.
  for (std::size_t first = 0; first < spans.size();) {
    const std::int64_t tileRow = spans[first].row / tileHeight_;
    std::size_t last = first + 1;
    while (last < spans.size() && spans[last].row / tileHeight_ == tileRow) ++last;
    const std::span<const TRowSpan> group = spans.subspan(first, last - first);
    const TColumns columns = ColumnsOf(group);
    const std::int64_t top = tileRow * tileHeight_;
    const auto rows = static_cast<std::uint32_t>(spans[last - 1].row - top + 1);
    const bool stream = StreamsTiles(columns.left, columns.right);
    for (std::int64_t x = columns.left / tileWidth_ * tileWidth_; x < columns.right;
         x += tileWidth_) {
      const std::uint32_t tile = TIFFComputeTile(h.tiff, static_cast<std::uint32_t>(x),
                                                 static_cast<std::uint32_t>(top), 0, 0);
      if (stream) {
        auto& s = streams_[static_cast<std::size_t>(x / tileWidth_)];
        if (s == nullptr) s = std::make_unique<TStream>();
        bool whole = true;
        for (std::size_t i = first; i < last && whole; ++i) {
          const TRowSpan& span = spans[i];
          const std::int64_t from = std::max(span.left, x);
          const std::int64_t to = std::min(span.left + span.width, x + tileWidth_);
          if (from >= to) continue;
          bool cut = false;
          const std::uint8_t* row =
              StreamRow(*s, tile, static_cast<std::uint32_t>(span.row - top), cut);
          if (cut && (cutRow_ < 0 || span.row < cutRow_)) cutRow_ = span.row;
          if (row == nullptr)
            whole = false;
          else
            Convert(
                row, from - x, to - from,
                out + offsets[i] + static_cast<std::size_t>(from - span.left) * format_.channels);
        }
        if (whole) continue;
      }
      const TDecoded& d = DecodeRows(tile, rows);
      for (std::size_t i = first; i < last; ++i) {
        const TRowSpan& s = spans[i];
        const std::int64_t from = std::max(s.left, x);
        const std::int64_t to = std::min(s.left + s.width, x + tileWidth_);
        if (from >= to) continue;
        TakeRow(d, static_cast<std::uint32_t>(s.row - top), s.row, from - x, to - from,
                out + offsets[i] + static_cast<std::size_t>(from - s.left) * format_.channels);
      }
    }
    first = last;
  }
}

bool TTiffSamples::StreamsTiles(std::int64_t left, std::int64_t right) const {
  // Codecs whose data is undone here, and what libtiff does to the rows after is known: data
  // stored low bit first, and LZW's old bit-reversed codes, are left to libtiff.
  const bool codec = deflate_ || compression_ == COMPRESSION_LZW ||
                     compression_ == COMPRESSION_PACKBITS || compression_ == COMPRESSION_NONE;
  if (!codec || lowBitFirst_ || (predictor_ != 1 && (predictor_ != 2 || bits_ < 8))) return false;
  const std::uint64_t tiles =
      static_cast<std::uint64_t>((right + tileWidth_ - 1) / tileWidth_ - left / tileWidth_);
  if (tiles * storedBytes_ <= keptBytes_ / 4) return false;
  if (TilesAcross() * (kStreamBytes + strileRowBytes_) > kStreamsBytes) return false;
  if (streams_.size() != TilesAcross()) streams_.resize(TilesAcross());
  return true;
}

const std::uint8_t* TTiffSamples::StreamRow(TStream& s, std::uint32_t tile, std::uint32_t row,
                                            bool& cut) const {
  const std::uint64_t rowBytes = strileRowBytes_;
  TIFF* t = handle_->tiff;
  if (compression_ == COMPRESSION_NONE) {
    // Uncompressed rows are read where they lie, whatever the byte count says, as a tile decoded
    // whole reads them; what the file does not hold of a row is zeros.
    if (!s.started || s.tile != tile) {
      RaiseIfInterrupted();
      int error = 0;
      const std::uint64_t offset = TIFFGetStrileOffsetWithErr(t, tile, &error);
      s.tile = tile;
      s.started = true;
      s.failed = error != 0;
      s.offset = offset;
      s.bottom = (std::int64_t{tile} / TilesAcross() + 1) * tileHeight_ - 1;
      s.row.resize(static_cast<std::size_t>(rowBytes));
      ++decodes_;
    }
    const std::uint64_t at = SaturatingMulAdd(row, rowBytes, s.offset);
    const std::size_t got =
        s.failed || at < s.offset ? 0 : file_->ReadAt(at, s.row.data(), s.row.size());
    std::fill(s.row.begin() + static_cast<std::ptrdiff_t>(got), s.row.end(), std::uint8_t{0});
    cut = got < s.row.size();
    UndoPredictor(s.row.data());
    return s.row.data();
  }
  if (!s.started || s.tile != tile || (!s.failed && row + 1 < s.made)) {
    // From the start of the tile's data, which the file must hold whole: data cut short, shared
    // or out of place is left to libtiff.
    s.tile = tile;
    s.started = true;
    s.failed = true;
    int error = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(t, tile, &error);
    const std::uint64_t bytes = TIFFGetStrileByteCountWithErr(t, tile, &error);
    const std::uint64_t end = SaturatingMulAdd(1, offset, bytes);
    if (error != 0 || bytes == 0 || end < offset || !file_->Holds(end) ||
        std::binary_search(shared_.begin(), shared_.end(), std::pair{offset, bytes}))
      return nullptr;
    RaiseIfInterrupted();
    s.bottom = (std::int64_t{tile} / TilesAcross() + 1) * tileHeight_ - 1;
    s.row.resize(static_cast<std::size_t>(rowBytes));
    ++decodes_;
    if (bytes > 2 * kMaxTileBytes) return nullptr;
    raw_.resize(static_cast<std::size_t>(bytes));
    if (file_->ReadAt(offset, raw_.data(), raw_.size()) != raw_.size()) return nullptr;
    const bool started = StartStream(s, tile, offset, bytes);
    raw_ = {};
    if (!started) return nullptr;
    s.failed = false;
    s.made = 0;
  }
  if (s.failed) return nullptr;
  while (s.made <= row) {
    if (!NextRow(s)) return s.failed = true, nullptr;
    UndoPredictor(s.row.data());
    ++s.made;
  }
  return s.row.data();
}

bool TTiffSamples::StartStream(TStream& s, std::uint32_t tile, std::uint64_t offset,
                               std::uint64_t bytes) const {
  // The whole of the data (in `raw_`) is decoded first, and thrown away: libtiff refuses a tile
  // for any fault in its data in the first call that reads any of it, and so does this. Only data
  // that makes the tile's rows is streamed. A tile larger than kWholeCheckBytes is not decoded
  // whole for that, which would hold it all: it is run through once a row at a time, by zlib
  // (which checks what Deflate's checksum says, as libdeflate does) or by the decoders below; data
  // they do not take whole goes to libtiff as before.
  const std::uint64_t tileBytes = std::uint64_t{tileHeight_} * strileRowBytes_;
  const bool large = tileBytes > kWholeCheckBytes;
  std::vector<std::uint8_t> whole(large ? 0 : static_cast<std::size_t>(tileBytes));
  mostDecoded_ = std::max<std::uint64_t>(mostDecoded_, whole.size());
  if (deflate_) {
    // Checked with libdeflate, as libtiff decodes it, then streamed as raw Deflate after zlib's
    // 2-byte header: the checksum is known to be right.
    if (raw_.size() < 2 || (raw_[1] & 0x20) != 0) return false;
    if (large) {
      if (!InflatesTo(raw_, tileBytes)) return false;
    } else {
      const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
          libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
      if (inflater == nullptr) throw std::bad_alloc();
      if (libdeflate_zlib_decompress(inflater.get(), raw_.data(), raw_.size(), whole.data(),
                                     whole.size(), nullptr) != LIBDEFLATE_SUCCESS)
        return false;
    }
    if (!s.open) {
      if (inflateInit2(&s.z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
      s.open = true;
    } else if (inflateReset(&s.z) != Z_OK) {
      return false;
    }
    s.data.Start(*file_, offset + 2, offset + bytes);
    s.z.avail_in = 0;
    return true;
  }
  // LZW's old bit-reversed codes start with a zero byte and an odd one: libtiff's.
  if (compression_ == COMPRESSION_LZW && bytes >= 2 && raw_[0] == 0 && (raw_[1] & 1) != 0)
    return false;
  const auto start = [&] {
    s.data.Start(*file_, offset, offset + bytes);
    if (compression_ == COMPRESSION_LZW)
      s.lzw.Start();
    else
      s.packBits.Start();
  };
  if (large) {
    // Checked by the decoders themselves, a row at a time through the whole tile.
    start();
    for (std::uint32_t r = 0; r < tileHeight_; ++r)
      if (!NextRow(s)) return false;
  } else {
    // Checked by libtiff's own decode of the whole tile.
    lastRow_ = -1;
    if (!Decode(tile, raw_, raw_.size(), whole.data(), tileBytes)) return false;
  }
  start();
  return true;
}

bool TTiffSamples::InflatesTo(const std::vector<std::uint8_t>& data, std::uint64_t size) const {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::bad_alloc();
  std::vector<std::uint8_t> scratch(std::size_t{64} << 10);
  z.next_in = const_cast<Bytef*>(data.data());
  std::size_t left = data.size();
  int state = Z_OK;
  while (state == Z_OK) {
    if (z.avail_in == 0) {
      const auto n = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
      z.avail_in = n;
      left -= n;
    }
    z.next_out = scratch.data();
    z.avail_out = static_cast<uInt>(scratch.size());
    state = inflate(&z, Z_NO_FLUSH);
    if (state == Z_BUF_ERROR && z.avail_in == 0 && left > 0) state = Z_OK;
    if (z.total_out > size) state = Z_DATA_ERROR;  // more than the tile: libdeflate refuses it
    if (state == Z_OK) RaiseIfInterrupted();
  }
  const bool whole = state == Z_STREAM_END && z.total_out == size;
  inflateEnd(&z);
  return whole;
}

bool TTiffSamples::NextRow(TStream& s) const {
  if (compression_ == COMPRESSION_LZW) return s.lzw.Row(s.data, s.row.data(), s.row.size());
  if (compression_ == COMPRESSION_PACKBITS)
    return s.packBits.Row(s.data, s.row.data(), s.row.size());
  s.z.next_out = s.row.data();
  s.z.avail_out = static_cast<uInt>(s.row.size());
  while (s.z.avail_out > 0) {
    const int state = Inflate(s);
    if (state != Z_OK && (state != Z_STREAM_END || s.z.avail_out > 0)) return false;
  }
  return true;
}

int TTiffSamples::Inflate(TStream& s) const {
  if (s.z.avail_in == 0) {
    const std::uint8_t* data = nullptr;
    const std::size_t got = s.data.TakeChunk(data);
    if (got == 0) return Z_BUF_ERROR;  // the data ends before the stream does
    s.z.next_in = const_cast<Bytef*>(data);
    s.z.avail_in = static_cast<uInt>(got);
  }
  return inflate(&s.z, Z_NO_FLUSH);
}

void TTiffSamples::UndoPredictor(std::uint8_t* row) const {
  const auto n = static_cast<std::size_t>(strileRowBytes_);
  const auto spp = static_cast<std::size_t>(samplesPerPixel_);
  if (bits_ == 16) {
    if (swapDecoded_)
      TIFFSwabArrayOfShort(reinterpret_cast<std::uint16_t*>(row), static_cast<tmsize_t>(n / 2));
    if (predictor_ == 2)
      for (std::size_t i = spp; i < n / 2; ++i) {
        std::uint16_t a, b;
        std::memcpy(&a, row + 2 * (i - spp), 2);
        std::memcpy(&b, row + 2 * i, 2);
        b = static_cast<std::uint16_t>(a + b);
        std::memcpy(row + 2 * i, &b, 2);
      }
  } else if (predictor_ == 2) {
    for (std::size_t i = spp; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - spp]);
  }
}

void TTiffSamples::Convert(const std::uint8_t* row, std::int64_t first, std::int64_t count,
                           std::uint16_t* out) const {
  const int spp = samplesPerPixel_;
  if (kind_ == TKind::kGrey && bits_ == 8) {  // the common case, without a test a sample
    const std::uint8_t* in = row + static_cast<std::size_t>(first) * spp;
    const std::uint8_t flip = minIsWhite_ ? 255 : 0;
    for (std::int64_t x = 0; x < count; ++x, in += spp) *out++ = *in ^ flip;
    return;
  }
  const auto sample = [&](std::int64_t pixel, int channel) -> std::uint32_t {
    const std::uint64_t index = static_cast<std::uint64_t>(pixel) * spp + channel;
    switch (bits_) {
      case 8:
        return row[index];
      case 16: {
        std::uint16_t v;
        std::memcpy(&v, row + index * 2, 2);  // libtiff gives samples in the machine's order
        return v;
      }
      default: {
        const std::uint64_t bit = index * bits_;
        return (row[bit / 8] >> (8 - bits_ - bit % 8)) & ((1u << bits_) - 1);
      }
    }
  };
  const std::uint32_t max = (1u << bits_) - 1;
  for (std::int64_t x = first; x < first + count; ++x) {
    switch (kind_) {
      case TKind::kGrey: {
        std::uint32_t v = sample(x, 0);
        if (minIsWhite_) v = max - v;
        if (bits_ < 8) v = v * 255 / max;
        *out++ = static_cast<std::uint16_t>(v);
        break;
      }
      case TKind::kPalette: {
        const std::uint16_t* c = palette_[sample(x, 0)];
        *out++ = c[0], *out++ = c[1], *out++ = c[2];
        break;
      }
      case TKind::kRgb:
        *out++ = static_cast<std::uint16_t>(sample(x, 0));
        *out++ = static_cast<std::uint16_t>(sample(x, 1));
        *out++ = static_cast<std::uint16_t>(sample(x, 2));
        break;
    }
  }
}

}  // namespace rp
