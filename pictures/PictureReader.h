// What the readers of PNG, TIFF and JPEG share: their error, the bounds they set on what a
// header declares, and the bookkeeping of the spans a caller asks for.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "graphics/Exceptions.h"
#include "graphics/SampleSource.h"

namespace rp {

// A picture file that its reader refuses or cannot decode. The message names the format and
// what is wrong, as one sentence: "PNG: ...", "TIFF with float samples is not supported".
class EPictureError : public Exception {
  using Exception::Exception;
};

// The most a reader holds for one decoded row or tile of a picture. A row of 16-bit RGB 12000
// pixels wide is 72 KB; 64 MiB is far beyond any real picture, and well under what a process
// can allocate.
inline constexpr std::uint64_t kMaxRowBytes = std::uint64_t{64} << 20;

// Where each span's samples start in ReadSpans' output.
inline std::vector<std::size_t> SpanOffsets(std::span<const TRowSpan> spans, int channels) {
  std::vector<std::size_t> offsets(spans.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    offsets[i] = at;
    at += static_cast<std::size_t>(spans[i].width) * static_cast<std::size_t>(channels);
  }
  return offsets;
}

// Zeros for the spans, written from `out`: what a file cut short gives where it ends.
inline void ZeroSpans(std::span<const TRowSpan> spans, int channels, std::uint16_t* out) {
  std::size_t n = 0;
  for (const TRowSpan& s : spans) n += static_cast<std::size_t>(s.width) * channels;
  std::fill(out, out + n, std::uint16_t{0});
}

// The columns that any of the spans covers: [left, right).
struct TColumns {
  std::int64_t left = 0;
  std::int64_t right = 0;
};
inline TColumns ColumnsOf(std::span<const TRowSpan> spans) {
  TColumns c{spans.empty() ? 0 : spans[0].left, spans.empty() ? 0 : spans[0].left};
  for (const TRowSpan& s : spans) {
    c.left = std::min(c.left, s.left);
    c.right = std::max(c.right, s.left + s.width);
  }
  return c;
}

// A number in a message.
inline std::string Number(std::uint64_t v) {
  return std::to_string(v);
}

}  // namespace rp
