// A drawing surface: a fixed grid of pixels with a pen, a brush and a pen position, origin at the
// top-left. Outside the grid nothing is drawn and pixel reads give clInvalidColor.
#pragma once

#include <string>

#include "Bitmap.h"
#include "Color.h"

namespace rp {

struct TPoint {
  int x = 0;
  int y = 0;
};

class TCanvas {
 public:
  virtual ~TCanvas() = default;

  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual TColor Pixel(int x, int y) const = 0;

  // Draws the picture at its own size with its top-left corner at (x, y), clipped to the grid.
  // Only the pixels that land on the grid are decoded.
  void Draw(int x, int y, const TBitmap& picture);

  TColor PenColor() const { return penColor_; }
  void SetPenColor(TColor c) { penColor_ = c; }
  TColor BrushColor() const { return brushColor_; }
  void SetBrushColor(TColor c) { brushColor_ = c; }
  TPoint PenPos() const { return penPos_; }

  // Outlines with the pen and fills with the brush the pixels x1..x2-1, y1..y2-1.
  virtual void Rectangle(int x1, int y1, int x2, int y2) = 0;
  void MoveTo(int x, int y) { penPos_ = {x, y}; }
  // Draws from the pen position to (x, y), leaving out the end point, and moves the pen there.
  void LineTo(int x, int y);
  // Writes text with its top-left at (x, y) on an opaque cell of the brush colour.
  virtual void TextOut(int x, int y, const std::string& text) = 0;

 protected:
  // Puts a decoded block of a picture, already clipped to the grid, with its top-left at (x, y).
  virtual void DrawBlock(int x, int y, const TBitmap& picture, const PixelBlock& block) = 0;
  virtual void Line(TPoint from, TPoint to) = 0;

 private:
  TColor penColor_ = clBlack;
  TColor brushColor_ = clWhite;
  TPoint penPos_;
};

}  // namespace rp
