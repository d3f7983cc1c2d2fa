// A canvas over a GDI device context: GDI's own pens, brushes, lines, rectangles and text, and
// pictures drawn by writing only their visible pixels.
#pragma once

#include <windows.h>

#include <functional>

#include "graphics/Canvas.h"

namespace rp {

// Maps a colour to the RGB that GDI draws: system colours (high byte 0xFF, as clBtnFace) through
// GetSysColor, the rest as they are.
COLORREF ColorToRGB(TColor c);

inline constexpr TColor clBtnFace = 0xFF000000 | COLOR_BTNFACE;
inline constexpr TColor clWindowText = 0xFF000000 | COLOR_WINDOWTEXT;

class TGdiCanvas : public TCanvas {
 public:
  // Borrows `dc`, which must outlive the canvas; `width` x `height` is the drawable grid.
  TGdiCanvas(HDC dc, int width, int height);

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  void SetSize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  TColor Pixel(int x, int y) const override;
  void Rectangle(int x1, int y1, int x2, int y2) override;
  void TextOut(int x, int y, const std::string& text) override;

  void SetFont(HFONT font, TColor color) {
    font_ = font;
    fontColor_ = color;
  }
  // Called after every change to the pixels, for owners that must repaint.
  void SetOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

 protected:
  // The DC to draw on; a subclass may make it on first use.
  virtual HDC Dc() const { return dc_; }
  void DrawBlock(int x, int y, const TBitmap& picture, const PixelBlock& block) override;
  void Line(TPoint from, TPoint to) override;

 private:
  void Changed() {
    if (onChange_) onChange_();
  }

  HDC dc_;
  int width_;
  int height_;
  HFONT font_ = nullptr;
  TColor fontColor_ = clBlack;
  std::function<void()> onChange_;
};

}  // namespace rp
