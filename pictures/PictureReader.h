// What the readers of PNG, TIFF and JPEG share: their error, the bounds they set on what a
// header declares and the check of it against the file, and the bookkeeping of the spans a
// caller asks for.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "graphics/Exceptions.h"
#include "graphics/PictureFile.h"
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

// The message of a file cut short inside row `row`.
inline std::string EndsBeforeRow(const char* format, std::int64_t row) {
  return std::string(format) + ": the file ends before row " + std::to_string(row) + " is complete";
}

// What a header declares is never trusted to allocate or to decode: it is bounded by the bytes
// that could make it. CheckDeclaredSize refuses a picture whose `data` ("the file's image data")
// holds `held` bytes where `needed` are the fewest that could make `what` ("rows of 9000
// pixels"), in one wording for every format.
[[noreturn]] inline void RefuseDeclaredSize(const char* format, const std::string& data,
                                            std::uint64_t held, const std::string& what) {
  throw EPictureError(std::string(format) + ": " + data + ", " + Number(held) +
                      " bytes, is too short for " + what);
}
inline void CheckDeclaredSize(const char* format, const std::string& data, std::uint64_t held,
                              std::uint64_t needed, const std::string& what) {
  if (held < needed) RefuseDeclaredSize(format, data, held, what);
}
// The same against the whole file, which must hold `needed` bytes (a stream is copied as far).
inline void CheckFileHolds(const char* format, const TPictureFile& file, std::uint64_t needed,
                           const std::string& what) {
  if (!file.Holds(needed)) RefuseDeclaredSize(format, "the file", file.Size(), what);
}

}  // namespace rp
