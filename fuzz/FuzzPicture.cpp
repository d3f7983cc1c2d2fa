// Fuzz target: any bytes as a picture file, through load, draw, capture and graph on surfaces of
// the window's sizes, then its own samples along a segment, a row and a column with a band. A
// load error is a normal outcome, and so is a profile that reaches rows the file does not hold;
// anything else that escapes is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/Bitmap.h"
#include "graphics/Exceptions.h"
#include "graphics/MemoryCanvas.h"
#include "profile/NativeProfile.h"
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

  // Profiles short enough to keep a run quick: a segment of at most 64 pixels a side, and a row
  // or a column where the picture is at most 4096 pixels that way.
  const auto source = working.Samples();
  const rp::TSampleFormat& f = source->Format();
  if (f.width == 0 || f.height == 0) return 0;
  const std::uint8_t k = size > 0 ? data[size / 2] : 0;
  rp::TNativeWhere where;
  where.width = 1 + k % 7;
  where.channel = static_cast<rp::TSampleChannel>(k % 4);
  const auto profile = [&](const rp::TNativeWhere& w) {
    try {
      rp::SampleNativeProfile(*source, w, [](std::span<const rp::TNativeSample>) {});
    } catch (const rp::EPictureCutShort&) {
    }
  };
  where.kind = rp::TProfileKind::Segment;
  where.x0 = std::min<std::int64_t>(f.width - 1, k % 64);
  where.y0 = std::min<std::int64_t>(f.height - 1, 63);
  where.x1 = std::min<std::int64_t>(f.width - 1, 63 - k % 64);
  where.y1 = 0;
  profile(where);
  if (f.width <= 4096) {
    where.kind = rp::TProfileKind::Row;
    where.y0 = (f.height - 1) * (k % 3) / 2;
    profile(where);
  }
  if (f.height <= 4096) {
    where.kind = rp::TProfileKind::Column;
    where.x0 = (f.width - 1) * (k % 3) / 2;
    profile(where);
  }
  return 0;
}
