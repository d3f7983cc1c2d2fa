// Fuzz target: any bytes as a picture file, through load, draw, capture and graph on surfaces of
// the window's sizes. A load error is a normal outcome; anything else that escapes is a finding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/Bitmap.h"
#include "graphics/Exceptions.h"
#include "graphics/MemoryCanvas.h"
#include "profile/ProfileCapture.h"
#include "profile/ProfileGraph.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(data, data + size);
  rp::TBitmap loading, working;
  try {
    loading.LoadFromBytes(bytes, bytes->data(), bytes->size());
  } catch (const rp::EReadError&) {
    return 0;
  } catch (const rp::EInvalidGraphic&) {
    return 0;
  }
  working.Assign(loading);
  // The surfaces are made once and cleared for every input: making them anew costs more than
  // the rest of a run.
  static rp::TMemoryCanvas picture(361, 249), graph(353, 273);
  picture.SetPenColor(rp::clWhite);
  picture.SetBrushColor(rp::clWhite);
  picture.Rectangle(0, 0, 361, 249);
  rp::TMemoryCanvas form(751, 348);
  rp::ShowAndSample(working, picture, form);
  rp::DrawProfileGraph(graph, 759, 375);
  return 0;
}
