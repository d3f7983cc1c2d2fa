#include "LoadPicture.h"

#include <array>
#include <cstring>

#include "JpegReader.h"
#include "PictureReader.h"
#include "PngReader.h"
#include "TiffReader.h"
#include "graphics/BmpSamples.h"
#include "graphics/PictureFile.h"

namespace rp {
namespace {

enum class TKind { kBmp, kPng, kTiff, kJpeg, kOther };

TKind KindOf(const std::uint8_t* head, std::size_t size) {
  const auto starts = [&](const char* magic, std::size_t n) {
    return size >= n && std::memcmp(head, magic, n) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return TKind::kPng;
  // Classic TIFF (42) and BigTIFF (43), in either byte order.
  if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4))
    return TKind::kTiff;
  if (starts("\xff\xd8\xff", 3)) return TKind::kJpeg;
  // A BMP, or what may be the start of one cut short; and a file of no bytes, the window's empty
  // picture.
  if (size == 0 || starts("BM", 2) || (size == 1 && head[0] == 'B')) return TKind::kBmp;
  return TKind::kOther;
}

// The reader of a PNG, TIFF or JPEG file; nothing for a BMP. A file of no known kind is refused
// in words that say so (the window, which reads BMP only, keeps its own texts for it).
std::shared_ptr<const TSampleSource> OpenLibraryFormat(
    const std::shared_ptr<const TPictureFile>& file) {
  std::array<std::uint8_t, 8> head{};
  const std::size_t size = file->ReadAt(0, head.data(), head.size());
  switch (KindOf(head.data(), size)) {
    case TKind::kPng:
      return std::make_shared<TPngSamples>(file);
    case TKind::kTiff:
      return std::make_shared<TTiffSamples>(file);
    case TKind::kJpeg:
      return std::make_shared<TJpegSamples>(file);
    case TKind::kBmp:
      break;
    case TKind::kOther:
      throw EPictureError("the file is not a BMP, PNG, TIFF or JPEG picture");
  }
  return nullptr;
}

}  // namespace

TBitmap LoadPicture(const std::string& path) {
  TBitmap picture;
  // Opened once: a pipe or standard input can be read only once.
  auto file = TPictureFile::Open(path);
  if (auto reader = OpenLibraryFormat(file))
    picture.LoadFromSource(std::move(reader));
  else
    // A BMP is read with the BMP reader's rules and messages.
    picture.LoadFromOpenFile(std::move(file));
  return picture;
}

std::shared_ptr<const TSampleSource> OpenPicture(const std::string& path) {
  auto file = TPictureFile::Open(path);
  if (auto reader = OpenLibraryFormat(file)) return reader;
  return OpenBmpSamples(std::move(file));
}

}  // namespace rp
