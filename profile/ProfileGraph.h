// The graph of Profile: a black polyline on white, intensity 255 on row 1 and 0 on row 256.
#pragma once

#include <array>

#include "ProfileCapture.h"
#include "graphics/Canvas.h"

namespace rp {

inline constexpr int kGraphBaseline = 256;

// Rounds to the nearest whole number, halves to the even neighbour.
double RoundHalfEven(double v);

// Clears the rectangle (0, 0)-(W, H) of the surface to white and draws Profile over it.
void DrawProfileGraph(TCanvas& GraphSurface, int W, int H);
// The same graph of `values` in place of Profile, for callers that keep their own profile.
void DrawProfileGraph(TCanvas& GraphSurface, int W, int H,
                      const std::array<double, kProfileLength>& values);

}  // namespace rp
