// A picture surface that keeps only some rows: what a capture reads back, without decoding or
// storing the rest of the picture. Reading another row, or drawing anything but a picture on
// it, is a logic error.
#pragma once

#include <string>
#include <vector>

#include "Canvas.h"

namespace rp {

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

}  // namespace rp
