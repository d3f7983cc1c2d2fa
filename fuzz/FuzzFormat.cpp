// Fuzz target for one format's reader (RP_FUZZ_FORMAT: 1 PNG, 2 TIFF, 3 JPEG), through the file
// path as rowprofile opens a picture: load, draw on the picture surface and capture, read rows of
// native samples (the top, the middle, the bottom), then cut the file to a length chosen from the
// bytes and draw and read again from the same picture. Inputs of other formats are left to their
// own targets. The readers' errors are normal outcomes; anything else that escapes is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "InputFile.h"
#include "graphics/Exceptions.h"
#include "graphics/MemoryCanvas.h"
#include "pictures/LoadPicture.h"
#include "pictures/TiffReader.h"
#include "profile/ProfileCapture.h"

namespace {

bool OfThisFormat(const std::uint8_t* data, std::size_t size) {
  const auto starts = [&](const char* magic, std::size_t n) {
    return size >= n && std::memcmp(data, magic, n) == 0;
  };
#if RP_FUZZ_FORMAT == 1
  return starts("\x89PNG\r\n\x1a\n", 8);
#elif RP_FUZZ_FORMAT == 2
  return starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4);
#else
  return starts("\xff\xd8\xff", 3);
#endif
}

// Draws and captures, then reads three rows of at most 512 samples' pixels as samples.
void Use(const rp::TBitmap& picture) {
  static rp::TMemoryCanvas surface(361, 249);
  surface.SetPenColor(rp::clWhite);
  surface.SetBrushColor(rp::clWhite);
  surface.Rectangle(0, 0, 361, 249);
  rp::TMemoryCanvas form(751, 348);
  rp::ShowAndSample(picture, surface, form);

  const auto source = picture.Samples();
  const rp::TSampleFormat& f = source->Format();
  if (f.width <= 0 || f.height <= 0) return;
  const std::int64_t width = std::min<std::int64_t>(f.width, 512);
  std::vector<rp::TRowSpan> spans = {{0, f.width - width, width}};
  if (f.height > 2) spans.push_back({f.height / 2, 0, width});
  if (f.height > 1) spans.push_back({f.height - 1, 0, width});
  std::vector<std::uint16_t> out(spans.size() * static_cast<std::size_t>(width) * f.channels);
  try {
    source->ReadSpans(spans, out.data());
  } catch (const rp::EPictureCutShort&) {
  }
  for (const std::uint16_t v : out)
    if (v > f.maxValue) __builtin_trap();  // a sample beyond the format's range
#if RP_FUZZ_FORMAT == 2
  // Again with almost nothing kept: a row of tiles is streamed, as a wide picture's is.
  if (const auto* tiff = dynamic_cast<const rp::TTiffSamples*>(source.get())) {
    tiff->KeepAtMost(1);
    try {
      source->ReadSpans(spans, out.data());
    } catch (const rp::EPictureCutShort&) {
    }
    tiff->KeepAtMost(16 << 20);
    for (const std::uint16_t v : out)
      if (v > f.maxValue) __builtin_trap();
  }
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!OfThisFormat(data, size)) return -1;
  rp::fuzz::InputFile file(data, size);
  try {
    const rp::TBitmap picture = rp::LoadPicture(file.Path());
    file.Unlink();
    Use(picture);
    file.Cut(rp::fuzz::CutLength(data, size));
    Use(picture);
  } catch (const rp::Exception&) {
    // EPictureError, and EPictureCutShort from a load: the readers' own messages.
  }
  return 0;
}
