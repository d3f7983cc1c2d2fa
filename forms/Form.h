// A top-level window built from a form description: outer size, position, caption, colour and
// font come from the description, controls are created by class name and bound to the form's
// published fields, and handlers are bound by name.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Controls.h"
#include "FormDescription.h"
#include "GdiCanvas.h"
#include "Published.h"
#include "Win32.h"

namespace rp {

class TForm : public TObject {
 public:
  TForm();
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  virtual const TPublishedTable& Published() const = 0;

  // Applies a description whose root object has this form's class. Controls are positioned at
  // the design text height and scaled when the form's font measures another.
  void ReadDescription(const TDescribedObject& description);
  // Creates the window (hidden).
  void CreateHandle();
  // Shows the window as `showCommand` (SW_SHOWNORMAL, SW_SHOWMINNOACTIVE, ...) asks.
  void Show(int showCommand = SW_SHOWNORMAL);
  void Close();

  HWND Handle() const { return hwnd_; }
  std::string Name;
  std::string Caption;
  // The outer size and position (frame and caption included).
  int Left = 0, Top = 0;
  int Width() const;
  int Height() const;
  TColor Color = clBtnFace;

  // The client area's surface: the form's font on a white brush. What is written on it is not
  // kept by the window, except for the last text, which every painting writes again.
  TCanvas& Canvas();

  TNotifyEvent OnActivate = nullptr;
  // Raised at the end of every painting of the client area.
  TNotifyEvent OnPaint = nullptr;
  // Raises OnActivate; called by the application's message loop after this form became its
  // active form.
  void Activate();
  // Posted to the form when it becomes the application's active form, to wake the message loop
  // that runs OnActivate; the form itself does nothing with it.
  static constexpr UINT kActivationDue = WM_APP;

  void InvalidateArea(int left, int top, int right, int bottom);
  const std::vector<std::unique_ptr<TControl>>& Controls() const { return controls_; }

 private:
  class TClientCanvas;
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
  void SetFormProperty(const TDescribedProperty& p);
  void MakeBackground();
  void Paint();
  void ReportPaintFailure(const std::exception& e);
  void ScaleControls();

  int width_ = 0, height_ = 0;
  std::string fontName_ = "MS Sans Serif";
  int fontHeight_ = -11;
  int fontCharset_ = DEFAULT_CHARSET;
  TColor fontColor_ = clWindowText;
  bool fontBold_ = false, fontItalic_ = false, fontUnderline_ = false, fontStrikeOut_ = false;
  int textHeight_ = 0;  // the text height the description was designed at
  TOwnedFont font_;
  TOwnedBrush background_;
  HWND hwnd_ = nullptr;
  std::unique_ptr<TClientCanvas> canvas_;
  std::vector<std::unique_ptr<TControl>> controls_;
  std::vector<std::string> paintFailures_;  // each reported once
  // The last window command (restore, minimise, maximise, close) that came while the window was
  // disabled, to be carried out once it is enabled again.
  struct THeldCommand {
    WPARAM command;
    LPARAM point;
  };
  std::optional<THeldCommand> heldCommand_;
};

}  // namespace rp
