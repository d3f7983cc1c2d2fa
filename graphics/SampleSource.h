// A picture read as its own samples: what a profile of the whole picture samples, without a
// drawing surface in between. Every format's reader gives this, and a picture drawn on a surface
// is drawn from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace rp {

struct TSampleFormat {
  std::int64_t width = 0;
  std::int64_t height = 0;
  int channels = 3;              // 1: a grey level; 3: red, green, blue (palettes give colours)
  std::uint32_t maxValue = 255;  // the largest sample value: 255, or 65535 for 16-bit samples
  // Colour samples whose every colour is a grey (a palette of greys): each channel gives the
  // same value, so which one a profile takes does not matter.
  bool greyColours = false;
};

// `width` pixels of row `row` (0 is the top row as the picture is shown), from column `left`.
struct TRowSpan {
  std::int64_t row = 0;
  std::int64_t left = 0;
  std::int64_t width = 0;
};

class TSampleSource {
 public:
  virtual ~TSampleSource() = default;

  virtual const TSampleFormat& Format() const = 0;

  // Reads the spans into `out`: for each span in turn, width x channels samples, pixel after
  // pixel, channels interleaved. The spans lie inside the picture and their rows strictly
  // increase, so that a reader that decodes in order reads no further than the last of them; a
  // request that breaks this throws std::invalid_argument before any reader sees it, so that no
  // reader hands back a wrong row. Throws the reader's exceptions.
  //
  // The calls of one native profile go on down the picture: each call's first row lies below
  // the last row of the call before (SampleNativeProfile keeps to this for any profile of up to
  // 65,536 points, and for a column of any length). So a reader that decodes in order (PNG,
  // JPEG, compressed or tiled TIFF) keeps its decoder between calls: a call whose first row
  // comes after the last row it read goes on with the same decode, and any other call starts a
  // new one. Between calls it holds no more than while reading (its decoder and the current
  // row, strip or tile row; an interlaced PNG a bounded part of its passes), guarded by a mutex
  // since ReadSpans is const. Readers are used by one thread at a time.
  void ReadSpans(std::span<const TRowSpan> spans, std::uint16_t* out) const {
    const TSampleFormat& f = Format();
    for (std::size_t i = 0; i < spans.size(); ++i) {
      const TRowSpan& s = spans[i];
      if (s.row < 0 || s.row >= f.height || s.left < 0 || s.width < 0 ||
          s.width > f.width - s.left || (i > 0 && s.row <= spans[i - 1].row))
        throw std::invalid_argument("ReadSpans: spans outside the picture or unsorted");
    }
    if (!spans.empty()) ReadCheckedSpans(spans, out);
  }

 protected:
  // The reader's own part of ReadSpans: `spans` is not empty and keeps to its contract.
  virtual void ReadCheckedSpans(std::span<const TRowSpan> spans, std::uint16_t* out) const = 0;
};

}  // namespace rp
