#include "Bitmap.h"

#include <array>

#include "BmpHeader.h"
#include "Exceptions.h"
#include "PictureFile.h"

namespace rp {

struct TBitmap::Picture {
  std::shared_ptr<const TByteSource> file;
  BmpDescription description;
};

void TBitmap::LoadFromFile(const std::string& path) {
  auto file = TPictureFile::Open(path);
  std::array<std::uint8_t, kBmpHeaderMaxBytes> head;
  bool failed = false;
  const std::size_t size = file->ReadAt(0, head.data(), head.size(), failed);
  // The headers must be read; a read that fails there fails the load as a file cut short does.
  if (failed) throw EReadError();
  Load(std::move(file), head.data(), size);
}

void TBitmap::LoadFromBytes(std::shared_ptr<const void> owner, const std::uint8_t* data,
                            std::size_t size) {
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

void TBitmap::Assign(const TBitmap& source) {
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
  DecodeBmpBlock(picture_->description, *picture_->file, block, out, outStride);
}

}  // namespace rp
