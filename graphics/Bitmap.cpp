/*
 * Keeps a picture behind a shared pointer to const and decodes pixels from it on request. Each
 * loader builds a new record and stores it last, so a throw on the way leaves the old picture, and
 * other bitmaps sharing it are not affected. Whether `source` is set picks the path: samples
 * converted to 8-bit colour here, or the BMP decoder reading from `file`. The size and decode
 * methods test Empty() before they follow the pointer.
 */
#include "Bitmap.h"

#include <optional>
#include <vector>

#include "BmpHeader.h"
#include "BmpSamples.h"
#include "Exceptions.h"
#include "PictureFile.h"

namespace rp {

// A BMP file with its description, or another format's picture as samples.
struct TBitmap::Picture {
  std::shared_ptr<const TByteSource> file;
  // For a picture with a `source` only width and height are filled in, which is what the size
  // methods and Empty() go by.
  BmpDescription description;
  std::shared_ptr<const TSampleSource> source;
};

namespace {

// One sample as 8 bits: 16-bit samples rounded to nearest.
std::uint8_t To8Bits(std::uint16_t v, std::uint32_t maxValue) {
  if (maxValue == 255) return static_cast<std::uint8_t>(v);
  // Adding half the divisor rounds to nearest: at 65535, v = 128 gives 0 and v = 129 gives 1. The
  // largest sum is under 2^24, so 32 bits are enough.
  return static_cast<std::uint8_t>((std::uint32_t{v} * 255 + maxValue / 2) / maxValue);
}

}  // namespace

void TBitmap::LoadFromFile(const std::string& path) {
  LoadFromOpenFile(TPictureFile::Open(path));
}

void TBitmap::LoadFromOpenFile(std::shared_ptr<const TPictureFile> file) {
  const std::optional<BmpDescription> description = ReadBmpHeaders(*file);
  if (!description) {
    picture_.reset();
    return;
  }
  auto picture = std::make_shared<Picture>();
  picture->description = *description;
  picture->file = std::move(file);
  picture_ = std::move(picture);
}

void TBitmap::LoadFromBytes(std::shared_ptr<const void> owner, const std::uint8_t* data,
                            std::size_t size) {
  // The same bytes serve twice: as the source for later pixel reads and as the head parsed at
  // once.
  Load(std::make_shared<TMemoryBytes>(std::move(owner), data, size), data, size);
}

void TBitmap::Load(std::shared_ptr<const TByteSource> file, const std::uint8_t* head,
                   std::size_t size) {
  if (size == 0) {
    picture_.reset();
    return;
  }
  auto picture = std::make_shared<Picture>();
  picture->description = ParseBmpHeader(head, size);
  picture->file = std::move(file);
  picture_ = std::move(picture);
}

void TBitmap::LoadFromSource(std::shared_ptr<const TSampleSource> source) {
  auto picture = std::make_shared<Picture>();
  // The size must be taken before `source` is moved from below.
  picture->description.width = source->Format().width;
  picture->description.height = source->Format().height;
  picture->source = std::move(source);
  picture_ = std::move(picture);
}

std::shared_ptr<const TSampleSource> TBitmap::Samples() const {
  if (!picture_) return std::make_shared<TBmpSamples>();
  if (picture_->source) return picture_->source;
  return std::make_shared<TBmpSamples>(picture_->file, picture_->description);
}

void TBitmap::Assign(const TBitmap& source) {
  // Only the pointer is shared; a later load into either bitmap replaces its own pointer and
  // leaves the other's picture alone.
  picture_ = source.picture_;
}

std::int64_t TBitmap::Width() const {
  return Empty() ? 0 : picture_->description.width;
}
std::int64_t TBitmap::Height() const {
  return Empty() ? 0 : picture_->description.height;
}
bool TBitmap::Empty() const {
  return !picture_ || picture_->description.Empty();
}

void TBitmap::DecodeBlock(const PixelBlock& block, TColor* out, std::ptrdiff_t outStride) const {
  if (Empty()) return;
  if (picture_->source) {
    // `outStride` counts pixels, not bytes: with a stride of 100, row 2 goes to out + 200.
    std::vector<TRowWindow> windows(static_cast<std::size_t>(block.height));
    for (int r = 0; r < block.height; ++r)
      windows[r] = {block.top + r, block.left, block.width, out + r * outStride};
    DecodeWindows(windows);
    return;
  }
  DecodeBmpBlock(picture_->description, *picture_->file, block, out, outStride);
}

void TBitmap::DecodeWindows(std::span<const TRowWindow> windows) const {
  if (Empty() || windows.empty()) return;
  const auto& source = picture_->source;
  if (!source) {
    DecodeBmpRows(picture_->description, *picture_->file, windows);
    return;
  }
  const TSampleFormat& f = source->Format();
  std::vector<TRowSpan> spans;
  spans.reserve(windows.size());
  std::size_t pixels = 0;
  for (const TRowWindow& w : windows) {
    spans.push_back({w.row, w.left, w.width});
    pixels += static_cast<std::size_t>(w.width);
  }
  // Holds all windows back to back in their order; widths 10 and 5 with 3 channels make 45
  // samples. They start at 0, so those a cut-short read never fills come out black.
  std::vector<std::uint16_t> samples(pixels * static_cast<std::size_t>(f.channels));
  try {
    source->ReadSpans(spans, samples.data());
  } catch (const EPictureCutShort&) {
    // What the file no longer holds is black, as in a BMP file cut short.
  }
  const std::uint16_t* s = samples.data();
  for (const TRowWindow& w : windows) {
    // `s` carries on from one window to the next, so this order must match that of `spans`.
    // Channels past the third are stepped over.
    for (std::int64_t x = 0; x < w.width; ++x, s += f.channels) {
      const std::uint8_t red = To8Bits(s[0], f.maxValue);
      w.out[x] = f.channels == 1
                     ? RGBColor(red, red, red)
                     : RGBColor(red, To8Bits(s[1], f.maxValue), To8Bits(s[2], f.maxValue));
    }
  }
}

}  // namespace rp
