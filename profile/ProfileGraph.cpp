/*
 * Plots a profile as a polyline, one pixel column per value.
 */
#include "ProfileGraph.h"

#include <cmath>

#include "ProfileCapture.h"

namespace rp {

double RoundHalfEven(double v) {
  const double r = std::round(v);  // halves away from zero
  // An exact half such as 2.5 becomes 1.25, rounds to 1 and doubles to 2, the even neighbour.
  if (std::fabs(v - std::trunc(v)) == 0.5) return 2.0 * std::round(v / 2.0);
  return r;
}

namespace {
int PlotRow(double value) {
  return kGraphBaseline - static_cast<int>(RoundHalfEven(value));
}
}  // namespace

void DrawProfileGraph(TCanvas& GraphSurface, int W, int H) {
  DrawProfileGraph(GraphSurface, W, H, Profile);
}

void DrawProfileGraph(TCanvas& GraphSurface, int W, int H,
                      const std::array<double, kProfileLength>& values) {
  // The pen is white too, so the rectangle's outline leaves no frame.
  GraphSurface.SetPenColor(clWhite);
  GraphSurface.SetBrushColor(clWhite);
  GraphSurface.Rectangle(0, 0, W, H);
  GraphSurface.SetPenColor(clBlack);
  // Starting on the first point keeps LineTo from drawing in from an older pen position.
  GraphSurface.MoveTo(0, PlotRow(values[0]));
  for (int x = 0; x < kProfileLength; ++x) GraphSurface.LineTo(x, PlotRow(values[x]));
}

}  // namespace rp
