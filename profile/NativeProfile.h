// A profile of a picture's own samples, with no surface in between: a row, a column or a segment
// between two pixel centres, each position the mean of a band of parallel lines one pixel apart.
// Points and bands are placed as scikit-image's profile_line places them with order=0; samples
// that fall outside the picture are left out of the mean.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "graphics/Exceptions.h"
#include "graphics/SampleSource.h"

namespace rp {

enum class TProfileKind { Row, Column, Segment };
enum class TSampleChannel { Red, Green, Blue, Mean };

struct TNativeWhere {
  TProfileKind kind = TProfileKind::Row;
  // Row: y0 is the row. Column: x0 is the column. Segment: from (x0, y0) to (x1, y1).
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::int64_t width = 1;                        // lines averaged, 1 to kMaxProfileWidth
  TSampleChannel channel = TSampleChannel::Red;  // of pictures with colour samples
};

inline constexpr std::int64_t kMaxProfileWidth = 65535;

struct TNativeSample {
  std::int64_t index = 0;  // 0 to the profile's length - 1
  double x = 0, y = 0;     // the point on the centre line: column and row
  double value = 0;        // the mean of the band's samples inside the picture
};

// A position that lies outside the picture; the message names it and the picture's size.
class EOutsidePicture : public Exception {
  using Exception::Exception;
};

// The number of points of the profile on a picture of `format`: its width for a row, its height
// for a column, ceil(length + 1) for a segment. Throws EOutsidePicture.
std::int64_t NativeProfileLength(const TNativeWhere& where, const TSampleFormat& format);

// Samples the profile from `source`, handing the samples to `take` in blocks, in order of their
// index. The points go in blocks of 65,536, each holding a sum a point; a block walks down the
// rows its bands touch a few at a time (about 262,144 pixels and 16384 rows a ReadSpans call),
// so that the calls' rows go on down the picture and a reader that decodes in order decodes
// once for the block. Memory stays bounded however long the profile and however wide its band.
// A column is the segment from its top pixel to its bottom one (on a picture one pixel high a
// single point, whose band runs down the column). A point of a band that lies exactly on a half
// pixel rounds up, even where floating point (and so profile_line) puts it an ulp below.
// Throws EOutsidePicture before anything is read, and the source's exceptions.
void SampleNativeProfile(const TSampleSource& source, const TNativeWhere& where,
                         const std::function<void(std::span<const TNativeSample>)>& take);

}  // namespace rp
