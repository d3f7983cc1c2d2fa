// One row of a picture's profile, taken as the window takes row 150: the picture is loaded and
// drawn on the picture surface, and the row and the probe pixel are read back from it.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "cli/Surfaces.h"
#include "graphics/Canvas.h"

namespace rp {

struct TRowProfile {
  std::array<double, kProfileLength> intensity{};  // one per column, whole numbers 0 to 255
  std::string probe;                               // the readout the window writes, "0" to "255"
};

// Captures `row` of the picture at `path` (any format LoadPicture reads) on `pictureSurface`, as
// the window's own capture draws and samples it, but without its globals (Profile,
// PictureFileName): captures on several threads at once, each on its own surface, are safe. Throws
// the loader's exceptions.
TRowProfile CaptureRow(const std::string& path, int row, TCanvas& pictureSurface);

// A picture surface that keeps only some rows: what a capture reads back, without decoding or
// storing the rest of the picture. Reading another row, or drawing anything but a picture on
// it, is a logic error.
class TRowsCanvas : public TCanvas {
 public:
  TRowsCanvas(int width, int height, std::vector<int> rows);

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  TColor Pixel(int x, int y) const override;
  void Rectangle(int x1, int y1, int x2, int y2) override;
  void TextOut(int x, int y, const std::string& text) override;

 protected:
  void DrawBlock(int x, int y, const TBitmap& picture, const PixelBlock& block) override;
  void Line(TPoint from, TPoint to) override;

 private:
  int width_;
  int height_;
  std::vector<int> rows_;                    // increasing
  std::vector<std::vector<TColor>> pixels_;  // one per kept row, white when made
};

// The rows a capture of `row` reads: the row, the window's row 150 and the probe's row.
std::vector<int> CapturedRows(int row);

}  // namespace rp
