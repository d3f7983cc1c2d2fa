#include "BmpHeader.h"

#include <bit>
#include <cstring>

#include "Exceptions.h"

namespace rp {
namespace {

constexpr std::uint64_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kWindowsV4HeaderSize = 108;
constexpr std::uint32_t kWindowsV5HeaderSize = 124;

enum Compression : std::uint32_t {
  kBiRgb = 0,
  kBiRle8 = 1,
  kBiRle4 = 2,
  kBiBitfields = 3,
  kBiAlphaBitfields = 6,
};

// Reads little-endian fields of a byte range, checking that each read lies inside the file.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  void Require(std::uint64_t end) const {
    if (end > size_) throw EReadError();
  }
  std::uint16_t U16(std::uint64_t at) const {
    Require(at + 2);
    return static_cast<std::uint16_t>(data_[at] | (data_[at + 1] << 8));
  }
  std::uint32_t U32(std::uint64_t at) const {
    Require(at + 4);
    return std::uint32_t{data_[at]} | (std::uint32_t{data_[at + 1]} << 8) |
           (std::uint32_t{data_[at + 2]} << 16) | (std::uint32_t{data_[at + 3]} << 24);
  }
  std::int32_t I32(std::uint64_t at) const { return static_cast<std::int32_t>(U32(at)); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

BmpChannel ChannelFromMask(std::uint32_t mask) {
  BmpChannel c;
  c.mask = mask;
  if (mask != 0) {
    c.shift = std::countr_zero(mask);
    c.max = mask >> c.shift;
  }
  return c;
}

bool IsWindowsHeader(std::uint32_t size) {
  return size == 40 || size == 52 || size == 56 || size == kWindowsV4HeaderSize ||
         size == kWindowsV5HeaderSize;
}

// Windows headers of 40, 52, 56, 108 and 124 bytes, and OS/2 2.x headers of 16 to 64 bytes
// (which may end after any field; the fields left out are zero).
bool IsKnownHeaderSize(std::uint32_t size) {
  return size == kCoreHeaderSize || (size >= 16 && size <= 64) || IsWindowsHeader(size);
}

// The fields of the info header that the description is made from. Fields that a short OS/2
// 2.x header leaves out read as zero.
struct InfoHeader {
  std::uint32_t size = 0;
  bool core = false;  // the 12-byte header: 16-bit sizes, 3-byte colour table entries
  std::int64_t width = 0, height = 0;
  int bitCount = 0;
  std::uint32_t compression = kBiRgb, colorsUsed = 0;
  std::uint32_t masks[3] = {0, 0, 0};
  bool masksInHeader = false;
};

InfoHeader ReadInfoHeader(const ByteReader& in, std::uint64_t h) {
  InfoHeader info;
  info.size = in.U32(h);
  if (!IsKnownHeaderSize(info.size)) throw EInvalidGraphic();
  in.Require(h + info.size);
  info.core = info.size == kCoreHeaderSize;
  if (info.core) {
    info.width = in.U16(h + 4);
    info.height = in.U16(h + 6);
    info.bitCount = in.U16(h + 10);
    return info;
  }
  info.width = in.I32(h + 4);
  info.height = in.I32(h + 8);
  info.bitCount = in.U16(h + 14);
  auto field = [&](std::uint32_t at) { return at + 4 <= info.size ? in.U32(h + at) : 0u; };
  info.compression = field(16);
  info.colorsUsed = field(32);
  if (info.size >= 52 && IsWindowsHeader(info.size)) {
    info.masks[0] = in.U32(h + 40);
    info.masks[1] = in.U32(h + 44);
    info.masks[2] = in.U32(h + 48);
    info.masksInHeader = true;
  }
  return info;
}

// Takes the encoding and channel masks that the compression and bit count name into `d`.
// Masks that follow a 40-byte header are read from `tableStart`, which then moves past them.
void TakeEncoding(const ByteReader& in, InfoHeader& info, BmpDescription& d,
                  std::uint64_t& tableStart) {
  std::uint32_t* masks = info.masks;
  switch (info.compression) {
    case kBiRgb:
      switch (d.bitCount) {
        case 1:
        case 2:
        case 4:
        case 8:
          d.encoding = BmpEncoding::kIndexed;
          break;
        case 16:
          d.encoding = BmpEncoding::kBitfields;
          masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
          break;
        case 24:
          d.encoding = BmpEncoding::kRgb24;
          break;
        case 32:
          d.encoding = BmpEncoding::kBitfields;
          masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
          break;
        default:
          throw EInvalidGraphic();
      }
      break;
    case kBiRle8:
    case kBiRle4:
      if (d.bitCount != (info.compression == kBiRle8 ? 8 : 4) || d.topDown) throw EInvalidGraphic();
      d.encoding = info.compression == kBiRle8 ? BmpEncoding::kRle8 : BmpEncoding::kRle4;
      break;
    case kBiBitfields:
    case kBiAlphaBitfields:
      // OS/2 headers give these numbers other meanings (Huffman, RLE24) that are not read.
      if (!IsWindowsHeader(info.size) || (d.bitCount != 16 && d.bitCount != 32))
        throw EInvalidGraphic();
      d.encoding = BmpEncoding::kBitfields;
      if (!info.masksInHeader) {
        // A 40-byte header is followed by the masks: red, green, blue, and alpha if asked for.
        masks[0] = in.U32(tableStart);
        masks[1] = in.U32(tableStart + 4);
        masks[2] = in.U32(tableStart + 8);
        tableStart += info.compression == kBiAlphaBitfields ? 16 : 12;
        in.Require(tableStart);
      }
      break;
    default:
      throw EInvalidGraphic();
  }
  for (int i = 0; i < 3; ++i) d.channels[i] = ChannelFromMask(masks[i]);
}

// Reads the colour table of a picture of up to 8 bits from `tableStart` into `d`; returns where
// it ends. Entries it does not hold stay black.
std::uint64_t ReadPalette(const ByteReader& in, const std::uint8_t* data, const InfoHeader& info,
                          BmpDescription& d, std::uint64_t tableStart) {
  d.palette.fill(clBlack);
  if (d.bitCount > 8) return tableStart;
  const std::uint32_t full = 1u << d.bitCount;
  const std::uint32_t count =
      (info.colorsUsed == 0 || info.colorsUsed > full) ? full : info.colorsUsed;
  const std::uint32_t entrySize = info.core ? 3 : 4;
  const std::uint64_t tableEnd = tableStart + std::uint64_t{count} * entrySize;
  in.Require(tableEnd);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t at = tableStart + std::uint64_t{i} * entrySize;
    d.palette[i] = RGBColor(data[at + 2], data[at + 1], data[at]);
  }
  return tableEnd;
}

}  // namespace

BmpDescription ParseBmpHeader(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  in.Require(kFileHeaderSize);
  if (data[0] != 'B' || data[1] != 'M') throw EInvalidGraphic();
  const std::uint32_t dataOffset = in.U32(10);
  const std::uint64_t h = kFileHeaderSize;  // where the info header starts
  InfoHeader info = ReadInfoHeader(in, h);

  BmpDescription d;
  d.bitCount = info.bitCount;
  if (info.width < 0) throw EInvalidGraphic();
  d.topDown = info.height < 0;
  d.width = info.width;
  d.height = info.height < 0 ? -info.height : info.height;

  std::uint64_t tableStart = h + info.size;
  TakeEncoding(in, info, d, tableStart);
  const std::uint64_t tableEnd = ReadPalette(in, data, info, d, tableStart);

  // An offset that points into the headers cannot be right; the pixels then follow the table.
  d.pixelOffset = dataOffset >= h + info.size ? dataOffset : tableEnd;
  d.stride = (static_cast<std::uint64_t>(d.width) * d.bitCount + 31) / 32 * 4;
  return d;
}

}  // namespace rp
