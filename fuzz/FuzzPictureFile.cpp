// Fuzz target: any bytes as a picture file on disk, through the loader that holds the file open
// and reads it by offset: load, draw, then cut the file to a length chosen from the bytes and
// draw again from the same bitmap, as when another program truncates the file while it is read.
// A load error is a normal outcome; anything else that escapes is a finding.
#include <cstddef>
#include <cstdint>

#include "InputFile.h"
#include "graphics/Bitmap.h"
#include "graphics/Exceptions.h"
#include "graphics/MemoryCanvas.h"
#include "profile/ProfileCapture.h"

using rp::fuzz::CutLength;
using rp::fuzz::InputFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputFile file(data, size);
  rp::TBitmap loading, working;
  try {
    loading.LoadFromFile(file.Path());
    file.Unlink();
  } catch (const rp::EReadError&) {
    return 0;
  } catch (const rp::EInvalidGraphic&) {
    return 0;
  }
  working.Assign(loading);
  loading = rp::TBitmap();
  // The surfaces are made once and cleared for every input: making them anew costs more than
  // the rest of a run.
  static rp::TMemoryCanvas picture(361, 249);
  picture.SetPenColor(rp::clWhite);
  picture.SetBrushColor(rp::clWhite);
  picture.Rectangle(0, 0, 361, 249);
  rp::TMemoryCanvas form(751, 348);
  rp::ShowAndSample(working, picture, form);

  file.Cut(CutLength(data, size));
  picture.Draw(0, 0, working);
  // The far corner too: the end of an uncompressed picture's data, the last of an RLE stream.
  if (working.Width() < (1 << 30) && working.Height() < (1 << 30)) {
    static rp::TMemoryCanvas corner(16, 16);
    corner.Draw(16 - static_cast<int>(working.Width()), 16 - static_cast<int>(working.Height()),
                working);
  }
  return 0;
}
