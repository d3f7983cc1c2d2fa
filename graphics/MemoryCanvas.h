// A canvas held in memory, white when made. It rasterises as GDI does (lines leave out their end
// point, rectangles leave out their right and bottom edges); having no fonts, it records text
// writes instead of drawing them.
#pragma once

#include <string>
#include <vector>

#include "Canvas.h"

namespace rp {

struct TTextWrite {
  int x = 0;
  int y = 0;
  std::string text;
  TColor cellColor = clWhite;
  bool operator==(const TTextWrite&) const = default;
};

class TMemoryCanvas : public TCanvas {
 public:
  TMemoryCanvas(int width, int height);

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  TColor Pixel(int x, int y) const override;
  void Rectangle(int x1, int y1, int x2, int y2) override;
  void TextOut(int x, int y, const std::string& text) override;

  // Row after row, top row first.
  const std::vector<TColor>& Pixels() const {
    Allocate();
    return pixels_;
  }
  const std::vector<TTextWrite>& TextWrites() const { return texts_; }

 protected:
  void DrawBlock(int x, int y, const TBitmap& picture, const PixelBlock& block) override;
  void Line(TPoint from, TPoint to) override;

 private:
  void Plot(int x, int y, TColor c);
  // The pixels are made on first use, so a canvas that is only written text costs nothing.
  void Allocate() const;

  int width_;
  int height_;
  mutable std::vector<TColor> pixels_;
  std::vector<TTextWrite> texts_;
};

}  // namespace rp
