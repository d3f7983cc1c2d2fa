/*
 * Draws on a device context with GDI objects made for each call from the canvas's current colours.
 * Each drawing method selects what it needs through guards, draws, and calls Changed last, so the
 * owner hears only of drawing that succeeded; a failed GDI call throws instead. The context comes
 * from Dc(), which a subclass may create on first use.
 */
#include "GdiCanvas.h"

#include <vector>

#include "Win32.h"

namespace rp {

// clBtnFace, 0xFF00000F, asks GetSysColor for index 15; any other high byte is dropped, so
// 0x02123456 gives 0x123456.
COLORREF ColorToRGB(TColor c) {
  if ((c & 0xFF000000) == 0xFF000000) return GetSysColor(static_cast<int>(c & 0xFF));
  return c & 0x00FFFFFF;
}

TGdiCanvas::TGdiCanvas(HDC dc, int width, int height) : dc_(dc), width_(width), height_(height) {}

TColor TGdiCanvas::Pixel(int x, int y) const {
  HDC dc = Dc();  // a surface made on first use is made by a read too
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) return clInvalidColor;
  return GetPixel(dc, x, y);
}

void TGdiCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  TOwnedPen pen(CreatePen(PS_SOLID, 1, ColorToRGB(PenColor())));
  TOwnedBrush brush(CreateSolidBrush(ColorToRGB(BrushColor())));
  if (!pen || !brush) RaiseWin32Error("CreatePen");
  // Declared after the pen and brush, so destroyed before them: the old objects are selected back
  // before these are deleted.
  TSelection p(Dc(), pen.Get()), b(Dc(), brush.Get());
  if (!::Rectangle(Dc(), x1, y1, x2, y2)) RaiseWin32Error("Rectangle");
  Changed();
}

void TGdiCanvas::Line(TPoint from, TPoint to) {
  TOwnedPen pen(CreatePen(PS_SOLID, 1, ColorToRGB(PenColor())));
  if (!pen) RaiseWin32Error("CreatePen");
  HDC dc = Dc();
  TSelection p(dc, pen.Get());
  if (!MoveToEx(dc, from.x, from.y, nullptr)) RaiseWin32Error("MoveToEx");
  // GDI leaves out the end point: a line from (0,0) to (5,0) colours x 0 to 4.
  if (!::LineTo(dc, to.x, to.y)) RaiseWin32Error("LineTo");
  Changed();
}

void TGdiCanvas::TextOut(int x, int y, const std::string& text) {
  HDC dc = Dc();
  HGDIOBJ font = font_ != nullptr ? font_ : GetStockObject(SYSTEM_FONT);
  TSelection f(dc, font);
  if (SetTextColor(dc, ColorToRGB(fontColor_)) == CLR_INVALID) RaiseWin32Error("SetTextColor");
  if (SetBkColor(dc, ColorToRGB(BrushColor())) == CLR_INVALID) RaiseWin32Error("SetBkColor");
  // Opaque mode fills the text's background with the brush colour, covering what was there.
  if (SetBkMode(dc, OPAQUE) == 0) RaiseWin32Error("SetBkMode");
  if (!ExtTextOutA(dc, x, y, 0, nullptr, text.data(), static_cast<UINT>(text.size()), nullptr))
    RaiseWin32Error("ExtTextOutA");
  Changed();
}

void TGdiCanvas::DrawBlock(int x, int y, const TBitmap& picture, const PixelBlock& block) {
  std::vector<TColor> pixels(static_cast<std::size_t>(block.width) * block.height);
  picture.DecodeBlock(block, pixels.data(), block.width);
  // Swaps red and blue, as TColor keeps red in the low byte: 0x112233 becomes 0x332211.
  for (TColor& p : pixels) p = ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);  // to BGRA
  const BITMAPINFO info = TopDownDib32(block.width, block.height);
  if (SetDIBitsToDevice(Dc(), x, y, block.width, block.height, 0, 0, 0, block.height, pixels.data(),
                        &info, DIB_RGB_COLORS) == 0)
    RaiseWin32Error("SetDIBitsToDevice");
  Changed();
}

}  // namespace rp
