/*
 * Places controls from form descriptions and gives an image a bitmap that outlives each repaint.
 * Drawing through the canvas asks for its DC, which builds the bitmap on first use; a change then
 * invalidates the control's area on the form, and painting copies the bitmap back to the window.
 */
#include "Controls.h"

#include <algorithm>
#include <cstring>

#include "Form.h"
#include "graphics/Exceptions.h"

namespace rp {

bool TControl::SetProperty(const std::string& name, const TPropertyValue& value) {
  int* target = name == "Left"     ? &Left
                : name == "Top"    ? &Top
                : name == "Width"  ? &Width
                : name == "Height" ? &Height
                                   : nullptr;
  if (target == nullptr) return false;
  const auto* number = std::get_if<std::int64_t>(&value);
  // With both ends limited to 16 bits, sums such as Left + Width stay within int: 32767 + 32767 =
  // 65534.
  if (number == nullptr || *number < -32768 || *number > 32767)
    throw EFormDescriptionError("Invalid property value for " + Name + "." + name);
  *target = static_cast<int>(*number);
  return true;
}

// The image's canvas: reports the control's size until the surface exists, then the surface's.
class TImage::TSurfaceCanvas : public TGdiCanvas {
 public:
  explicit TSurfaceCanvas(TImage& image) : TGdiCanvas(nullptr, 0, 0), image_(image) {}
  int Width() const override { return image_.HasSurface() ? TGdiCanvas::Width() : image_.Width; }
  int Height() const override { return image_.HasSurface() ? TGdiCanvas::Height() : image_.Height; }

 protected:
  HDC Dc() const override { return image_.Surface(); }

 private:
  TImage& image_;
};

TImage::TImage() : canvas_(std::make_unique<TSurfaceCanvas>(*this)) {
  canvas_->SetOnChange([this] {
    if (Parent() != nullptr) Parent()->InvalidateArea(Left, Top, Left + Width, Top + Height);
  });
}

TCanvas& TImage::Canvas() {
  return *canvas_;
}

HDC TImage::Surface() {
  if (bitmap_) return dc_.Get();
  // A bitmap needs at least one pixel each way, so Width 0 gets a 1-pixel bitmap while the canvas
  // is told 0.
  const int w = Width > 0 ? Width : 1, h = Height > 0 ? Height : 1;
  const BITMAPINFO info = TopDownDib32(w, h);
  void* bits = nullptr;
  TOwnedMemoryDc dc(CreateCompatibleDC(nullptr));
  if (!dc) RaiseWin32Error("CreateCompatibleDC");
  TOwnedBitmap bitmap(CreateDIBSection(dc.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap) RaiseWin32Error("CreateDIBSection");
  std::memset(bits, 0xFF, static_cast<std::size_t>(w) * h * 4);  // white
  previous_ = SelectObject(dc.Get(), bitmap.Get());
  if (previous_ == nullptr || previous_ == HGDI_ERROR) RaiseWin32Error("SelectObject");
  canvas_->SetSize(std::max(Width, 0), std::max(Height, 0));
  // The members are filled last: a throw above leaves HasSurface false, and the next use tries
  // again.
  dc_ = std::move(dc);
  bitmap_ = std::move(bitmap);
  return dc_.Get();
}

TImage::~TImage() {
  // GDI will not delete a bitmap still selected into a DC, and bitmap_ is destroyed before dc_.
  if (dc_) SelectObject(dc_.Get(), previous_);
}

void TImage::Paint(HDC dc) {
  if (!HasSurface()) return;  // never drawn on: the form's background shows
  if (!BitBlt(dc, Left, Top, canvas_->Width(), canvas_->Height(), dc_.Get(), 0, 0, SRCCOPY))
    RaiseWin32Error("BitBlt");
}

}  // namespace rp
