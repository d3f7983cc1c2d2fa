// The object model of the window layer: TObject, controls placed on a form, and TImage, a
// windowless control that keeps a persistent white bitmap as its drawing surface.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "FormDescription.h"
#include "GdiCanvas.h"
#include "Win32.h"

namespace rp {

class TForm;

class TObject {
 public:
  virtual ~TObject() = default;
};

class TControl : public TObject {
 public:
  std::string Name;
  int Left = 0, Top = 0, Width = 0, Height = 0;

  void SetParent(TForm* parent) { parent_ = parent; }
  TForm* Parent() const { return parent_; }
  // Sets a property named in a form description; false when the control has no such property.
  virtual bool SetProperty(const std::string& name, const TPropertyValue& value);
  virtual void Paint(HDC dc) = 0;
  virtual const char* ClassName() const = 0;

 private:
  TForm* parent_ = nullptr;
};

class TImage : public TControl {
 public:
  static constexpr const char* kClassName = "TImage";
  TImage();
  ~TImage() override;
  const char* ClassName() const override { return kClassName; }

  // The drawing surface. Its bitmap comes into being the first time it is drawn on or read:
  // white, of the control's size at that moment, and kept from then on (it does not follow
  // later size changes).
  TCanvas& Canvas();
  bool HasSurface() const { return static_cast<bool>(bitmap_); }
  void Paint(HDC dc) override;

 private:
  class TSurfaceCanvas;
  HDC Surface();

  TOwnedMemoryDc dc_;
  TOwnedBitmap bitmap_;
  HGDIOBJ previous_ = nullptr;
  std::unique_ptr<TSurfaceCanvas> canvas_;
};

}  // namespace rp
