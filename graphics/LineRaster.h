// The pixels of a 1-pixel line as GDI chooses them: Bresenham's walk from the start point, leaving
// out the end point, with GDI's tie rule (a step on the minor axis at an exact half is taken or
// not depending on the line's octant), so that lines match the window's pixel for pixel.
#pragma once

#include <cstdlib>

#include "Canvas.h"

namespace rp {

template <typename PlotFn>
void RasterLine(TPoint from, TPoint to, PlotFn plot) {
  const long long dx = static_cast<long long>(to.x) - from.x;
  const long long dy = static_cast<long long>(to.y) - from.y;
  // Octants numbered 1 to 8 as GDI does, with y growing downwards.
  int octant;
  if (dy > 0)
    octant = dx > 0 ? (dx > dy ? 1 : 2) : (-dx > dy ? 4 : 3);
  else
    octant = dx < 0 ? (-dx > -dy ? 5 : 6) : (dx > -dy ? 8 : 7);
  const long long bias = (octant == 3 || octant == 5 || octant == 6 || octant == 8) ? 1 : 0;
  const bool xMajor = octant == 1 || octant == 4 || octant == 5 || octant == 8;
  const int xInc = (octant == 1 || octant == 2 || octant == 7 || octant == 8) ? 1 : -1;
  const int yInc = octant <= 4 ? 1 : -1;
  const long long major = xMajor ? std::llabs(dx) : std::llabs(dy);
  const long long minor = xMajor ? std::llabs(dy) : std::llabs(dx);
  long long err = 2 * minor - major;
  long long x = from.x, y = from.y;
  for (long long i = 0; i < major; ++i) {
    plot(static_cast<int>(x), static_cast<int>(y));
    const bool step = err + bias > 0;
    err += step ? 2 * minor - 2 * major : 2 * minor;
    if (xMajor) {
      if (step) y += yInc;
      x += xInc;
    } else {
      if (step) x += xInc;
      y += yInc;
    }
  }
}

}  // namespace rp
