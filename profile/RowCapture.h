// One row of a picture's profile, taken as the window takes row 150: the loaded picture is drawn
// on the picture surface, and the row and the probe pixel are read back from it.
#pragma once

#include <array>
#include <vector>

#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"
#include "profile/Surfaces.h"

namespace rp {

struct TRowProfile {
  std::array<double, kProfileLength> intensity{};  // one per column, whole numbers 0 to 255
  int probe = 0;                                   // the probe pixel's intensity, 0 to 255
};

// Draws `picture` on `pictureSurface` and reads `row` back, as the window's own capture draws
// and samples it, but without its globals (Profile, PictureFileName): captures on several
// threads at once, each on its own surface, are safe.
TRowProfile CaptureRow(const TBitmap& picture, int row, TCanvas& pictureSurface);

// The rows a capture of `row` reads: the row, the window's row 150 and the probe's row.
std::vector<int> CapturedRows(int row);

}  // namespace rp
