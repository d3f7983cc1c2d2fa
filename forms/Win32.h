// Owning wrappers for Win32 handles (move-only; copying is deleted) and a guard that keeps an
// object selected into a device context. Owning and borrowing stay apart: a raw handle borrows.
#pragma once

#include <windows.h>

#include <utility>

namespace rp {

// The description of a 32-bit top-down DIB of `width` x `height` pixels.
inline BITMAPINFO TopDownDib32(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// Raises an Exception naming the failed call and the system's error code.
[[noreturn]] void RaiseWin32Error(const char* call);

template <typename H, typename Deleter>
class TUnique {
 public:
  TUnique() = default;
  explicit TUnique(H h) : h_(h) {}
  TUnique(TUnique&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  TUnique& operator=(TUnique&& o) noexcept {
    if (this != &o) {
      Reset();
      h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
  }
  TUnique(const TUnique&) = delete;
  TUnique& operator=(const TUnique&) = delete;
  ~TUnique() { Reset(); }

  void Reset() {
    if (h_ != nullptr) Deleter{}(h_);
    h_ = nullptr;
  }
  H Get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  H h_ = nullptr;
};

struct TGdiObjectDeleter {
  void operator()(HGDIOBJ h) const { DeleteObject(h); }
};
struct TMemoryDcDeleter {
  void operator()(HDC h) const { DeleteDC(h); }
};

using TOwnedBitmap = TUnique<HBITMAP, TGdiObjectDeleter>;
using TOwnedFont = TUnique<HFONT, TGdiObjectDeleter>;
using TOwnedPen = TUnique<HPEN, TGdiObjectDeleter>;
using TOwnedBrush = TUnique<HBRUSH, TGdiObjectDeleter>;
using TOwnedMemoryDc = TUnique<HDC, TMemoryDcDeleter>;

// A DC obtained with GetDC, released with the object.
class TWindowDc {
 public:
  explicit TWindowDc(HWND hwnd) : hwnd_(hwnd), dc_(GetDC(hwnd)) {
    if (dc_ == nullptr) RaiseWin32Error("GetDC");
  }
  ~TWindowDc() { ReleaseDC(hwnd_, dc_); }
  TWindowDc(const TWindowDc&) = delete;
  TWindowDc& operator=(const TWindowDc&) = delete;
  HDC Get() const { return dc_; }

 private:
  HWND hwnd_;
  HDC dc_;
};

// One painting of a window: BeginPaint when made, EndPaint when left, however it is left.
class TPaint {
 public:
  explicit TPaint(HWND hwnd) : hwnd_(hwnd), dc_(BeginPaint(hwnd, &ps_)) {
    if (dc_ == nullptr) {
      // Without a DC nothing can be drawn; the area is taken as painted so that the system does
      // not ask again at once, and the failure is reported.
      ValidateRect(hwnd, nullptr);
      RaiseWin32Error("BeginPaint");
    }
  }
  ~TPaint() { EndPaint(hwnd_, &ps_); }
  TPaint(const TPaint&) = delete;
  TPaint& operator=(const TPaint&) = delete;
  HDC Dc() const { return dc_; }

 private:
  HWND hwnd_;
  PAINTSTRUCT ps_{};
  HDC dc_;
};

// Keeps `object` selected into `dc` for the guard's lifetime.
class TSelection {
 public:
  TSelection(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {
    if (old_ == nullptr || old_ == HGDI_ERROR) RaiseWin32Error("SelectObject");
  }
  ~TSelection() { SelectObject(dc_, old_); }
  TSelection(const TSelection&) = delete;
  TSelection& operator=(const TSelection&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace rp
