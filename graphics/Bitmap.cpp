#include "Bitmap.h"

#include "BmpHeader.h"
#include "MappedFile.h"

namespace rp {

struct TBitmap::Picture {
  std::shared_ptr<const void> owner;  // keeps the bytes alive
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  ReleaseBytes release;
  BmpDescription description;
};

void TBitmap::LoadFromFile(const std::string& path) {
  auto file = TMappedFile::Open(path);
  const TMappedFile* raw = file.get();
  LoadFromBytes(file, file->Data(), file->Size(),
                [raw](std::uint64_t begin, std::uint64_t end) { raw->Release(begin, end); });
}

void TBitmap::LoadFromBytes(std::shared_ptr<const void> owner, const std::uint8_t* data,
                            std::size_t size, ReleaseBytes release) {
  if (size == 0) {
    picture_.reset();
    return;
  }
  auto picture = std::make_shared<Picture>();
  picture->description = ParseBmpHeader(data, size);
  picture->owner = std::move(owner);
  picture->data = data;
  picture->size = size;
  picture->release = std::move(release);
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
  DecodeBmpBlock(picture_->description, picture_->data, picture_->size, block, out, outStride,
                 picture_->release);
}

}  // namespace rp
