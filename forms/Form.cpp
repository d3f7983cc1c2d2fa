#include "Form.h"

#include <algorithm>
#include <utility>

#include "Application.h"
#include "graphics/Exceptions.h"

namespace rp {
namespace {

constexpr const char* kWindowClass = "RowProfileForm";
// The client area the design assumes: 759 x 375 with a 4-pixel sizing frame and a 19-pixel
// caption. Where the system's frames are larger the window grows so the client area keeps this.
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

[[noreturn]] void Invalid(const std::string& what) {
  throw EFormDescriptionError(what);
}

std::int64_t Number(const TDescribedProperty& p, const std::string& owner) {
  const auto* n = std::get_if<std::int64_t>(&p.value);
  if (n == nullptr) Invalid("Invalid property value for " + owner + "." + p.name);
  return *n;
}

// The form's position and size take the controls' range, which also keeps the window's
// arithmetic on them (frames, client area) far from overflow.
int Coordinate(const TDescribedProperty& p, const std::string& owner) {
  const std::int64_t n = Number(p, owner);
  if (n < -32768 || n > 32767) Invalid("Invalid property value for " + owner + "." + p.name);
  return static_cast<int>(n);
}

std::string Text(const TDescribedProperty& p, const std::string& owner) {
  const auto* s = std::get_if<std::string>(&p.value);
  if (s == nullptr) Invalid("Invalid property value for " + owner + "." + p.name);
  return *s;
}

std::string Ident(const TDescribedProperty& p, const std::string& owner) {
  const auto* s = std::get_if<TIdentifier>(&p.value);
  if (s == nullptr) Invalid("Invalid property value for " + owner + "." + p.name);
  return s->name;
}

TColor ColorValue(const TDescribedProperty& p, const std::string& owner) {
  if (const auto* n = std::get_if<std::int64_t>(&p.value)) return static_cast<TColor>(*n);
  const std::string name = Ident(p, owner);
  if (name == "clBtnFace") return clBtnFace;
  if (name == "clWindowText") return clWindowText;
  if (name == "clWhite") return clWhite;
  if (name == "clBlack") return clBlack;
  Invalid("Invalid property value for " + owner + "." + p.name + ": " + name);
}

// The commands of a window's system menu that change its state: these a user can choose from
// the taskbar for a window that a box keeps disabled. Moving and sizing follow the pointer and
// the keyboard at the moment they are chosen, so they are not carried out later.
bool IsHeldWhileDisabled(WPARAM command) {
  switch (command & 0xFFF0) {
    case SC_RESTORE:
    case SC_MINIMIZE:
    case SC_MAXIMIZE:
    case SC_CLOSE:
      return true;
    default:
      return false;
  }
}

std::unique_ptr<TControl> CreateControl(const std::string& className) {
  if (className == TImage::kClassName) return std::make_unique<TImage>();
  Invalid("Class " + className + " not found");
}

}  // namespace

// The client area's canvas over the window's own DC (the class has CS_OWNDC). It remembers the
// last text written so that painting can write it again.
class TForm::TClientCanvas : public TGdiCanvas {
 public:
  TClientCanvas(HDC dc, int w, int h) : TGdiCanvas(dc, w, h) {}
  void TextOut(int x, int y, const std::string& text) override {
    TGdiCanvas::TextOut(x, y, text);
    last_ = {x, y, text, BrushColor()};
  }
  void RepaintLastText() {
    if (!last_) return;
    const TColor brush = BrushColor();
    SetBrushColor(last_->cell);
    TGdiCanvas::TextOut(last_->x, last_->y, last_->text);
    SetBrushColor(brush);
  }

 private:
  struct Written {
    int x, y;
    std::string text;
    TColor cell;
  };
  std::optional<Written> last_;
};

TForm::TForm() = default;

TForm::~TForm() {
  canvas_.reset();
  if (hwnd_ != nullptr) {
    // The window no longer reaches this object, so its WM_DESTROY will not tell the application.
    Application->FormDestroyed(this);
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

void TForm::SetFormProperty(const TDescribedProperty& p) {
  const std::string& n = p.name;
  if (n == "Left")
    Left = Coordinate(p, Name);
  else if (n == "Top")
    Top = Coordinate(p, Name);
  else if (n == "Width")
    width_ = Coordinate(p, Name);
  else if (n == "Height")
    height_ = Coordinate(p, Name);
  else if (n == "Caption")
    Caption = Text(p, Name);
  else if (n == "Color")
    Color = ColorValue(p, Name);
  else if (n == "Font.Charset") {
    const std::string c = std::holds_alternative<std::int64_t>(p.value) ? "" : Ident(p, Name);
    if (c == "DEFAULT_CHARSET")
      fontCharset_ = DEFAULT_CHARSET;
    else if (c == "ANSI_CHARSET")
      fontCharset_ = ANSI_CHARSET;
    else if (c.empty())
      fontCharset_ = static_cast<int>(Number(p, Name));
    else
      Invalid("Invalid property value for " + Name + ".Font.Charset: " + c);
  } else if (n == "Font.Color")
    fontColor_ = ColorValue(p, Name);
  else if (n == "Font.Height")
    fontHeight_ = static_cast<int>(Number(p, Name));
  else if (n == "Font.Name")
    fontName_ = Text(p, Name);
  else if (n == "Font.Style") {
    const auto* set = std::get_if<TSetValue>(&p.value);
    if (set == nullptr) Invalid("Invalid property value for " + Name + ".Font.Style");
    for (const std::string& s : *set) {
      if (s == "fsBold")
        fontBold_ = true;
      else if (s == "fsItalic")
        fontItalic_ = true;
      else if (s == "fsUnderline")
        fontUnderline_ = true;
      else if (s == "fsStrikeOut")
        fontStrikeOut_ = true;
      else
        Invalid("Invalid property value for " + Name + ".Font.Style: " + s);
    }
  } else if (n == "OldCreateOrder") {
    const std::string b = Ident(p, Name);
    if (b != "False" && b != "True") Invalid("Invalid property value for " + Name + "." + n);
  } else if (n == "OnActivate" || n == "OnPaint") {
    const std::string handler = Ident(p, Name);
    const TNotifyEvent* method = Published().FindMethod<TNotifyEvent>(handler);
    if (method == nullptr)
      Invalid("Error reading " + Name + "." + n + ": method " + handler + " not found");
    (n == "OnActivate" ? OnActivate : OnPaint) = *method;
  } else if (n == "PixelsPerInch")
    Number(p, Name);
  else if (n == "TextHeight")
    textHeight_ = static_cast<int>(Number(p, Name));
  else
    Invalid("Error reading " + Name + "." + n + ": property " + n + " does not exist");
}

void TForm::ReadDescription(const TDescribedObject& d) {
  if (d.className != Published().className)
    Invalid("The description is of " + d.className + ", not " + Published().className);
  Name = d.name;
  for (const auto& p : d.properties) SetFormProperty(p);
  for (const auto& child : d.children) {
    if (!child.children.empty()) Invalid(child.name + " cannot hold other controls");
    auto control = CreateControl(child.className);
    control->Name = child.name;
    for (const auto& p : child.properties)
      if (!control->SetProperty(p.name, p.value))
        Invalid("Error reading " + child.name + "." + p.name + ": property " + p.name +
                " does not exist");
    const TPublishedField* field = Published().FindField(child.name);
    if (field == nullptr) Invalid(Published().className + " has no published field " + child.name);
    if (field->className != child.className)
      Invalid("Field " + child.name + " is a " + field->className + ", not a " + child.className);
    control->SetParent(this);
    field->bind(*this, control.get());
    controls_.push_back(std::move(control));
  }
}

void TForm::ScaleControls() {
  if (textHeight_ <= 0 || !font_) return;
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) RaiseWin32Error("GetDC");
  TEXTMETRICA tm{};
  HGDIOBJ old = SelectObject(screen, font_.Get());
  const BOOL ok = GetTextMetricsA(screen, &tm);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  if (!ok) RaiseWin32Error("GetTextMetrics");
  if (tm.tmHeight == textHeight_) return;
  for (auto& c : controls_) {
    c->Left = MulDiv(c->Left, tm.tmHeight, textHeight_);
    c->Top = MulDiv(c->Top, tm.tmHeight, textHeight_);
    c->Width = MulDiv(c->Width, tm.tmHeight, textHeight_);
    c->Height = MulDiv(c->Height, tm.tmHeight, textHeight_);
  }
}

void TForm::CreateHandle() {
  static const ATOM atom = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    // The program's own icon where its resources have one, the system's otherwise.
    HINSTANCE program = GetModuleHandleA(nullptr);
    wc.hIcon = LoadIconA(program, "MAINICON");
    if (wc.hIcon == nullptr)
      wc.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    wc.hIconSm = static_cast<HICON>(LoadImageA(program, "MAINICON", IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    wc.lpszClassName = kWindowClass;
    return RegisterClassExA(&wc);
  }();
  if (atom == 0) RaiseWin32Error("RegisterClassEx");

  font_ = TOwnedFont(CreateFontA(fontHeight_, 0, 0, 0, fontBold_ ? FW_BOLD : FW_NORMAL, fontItalic_,
                                 fontUnderline_, fontStrikeOut_, static_cast<DWORD>(fontCharset_),
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                 DEFAULT_PITCH, fontName_.c_str()));
  if (!font_) RaiseWin32Error("CreateFont");
  MakeBackground();
  ScaleControls();

  // Grow the window where the system's frames would leave less than the designed client area.
  RECT design{0, 0, width_ - 8, height_ - 27};
  if (!AdjustWindowRectEx(&design, kStyle, FALSE, 0)) RaiseWin32Error("AdjustWindowRectEx");
  const int w = std::max(width_, static_cast<int>(design.right - design.left));
  const int h = std::max(height_, static_cast<int>(design.bottom - design.top));

  hwnd_ = CreateWindowExA(0, kWindowClass, Caption.c_str(), kStyle, Left, Top, w, h, nullptr,
                          nullptr, GetModuleHandleA(nullptr), this);
  if (hwnd_ == nullptr) RaiseWin32Error("CreateWindowEx");
}

// The brush of the form's colour as the system gives it now: a system colour (clBtnFace) changes
// with the user's colour scheme. On failure the form keeps the brush it had.
void TForm::MakeBackground() {
  TOwnedBrush brush(CreateSolidBrush(ColorToRGB(Color)));
  if (!brush) RaiseWin32Error("CreateSolidBrush");
  background_ = std::move(brush);
}

void TForm::Show(int showCommand) {
  ShowWindow(hwnd_, showCommand);  // its result is the previous visibility, not an error
  // Whatever a message sent while showing did may have destroyed the window: then there is
  // nothing left to paint.
  if (hwnd_ == nullptr) return;
  if (!UpdateWindow(hwnd_)) RaiseWin32Error("UpdateWindow");
}

void TForm::Close() {
  if (!PostMessageA(hwnd_, WM_CLOSE, 0, 0)) RaiseWin32Error("PostMessage");
}

int TForm::Width() const {
  RECT r;
  if (hwnd_ == nullptr || !GetWindowRect(hwnd_, &r)) return width_;
  return r.right - r.left;
}

int TForm::Height() const {
  RECT r;
  if (hwnd_ == nullptr || !GetWindowRect(hwnd_, &r)) return height_;
  return r.bottom - r.top;
}

TCanvas& TForm::Canvas() {
  if (!canvas_) {
    if (hwnd_ == nullptr) throw Exception("The form " + Name + " has no window yet");
    RECT client;
    if (!GetClientRect(hwnd_, &client)) RaiseWin32Error("GetClientRect");
    // The class has its own DC: it lives as long as the window and is never released.
    HDC dc = GetDC(hwnd_);
    if (dc == nullptr) RaiseWin32Error("GetDC");
    canvas_ = std::make_unique<TClientCanvas>(dc, client.right, client.bottom);
    canvas_->SetFont(font_.Get(), fontColor_);
  }
  return *canvas_;
}

void TForm::Activate() {
  if (OnActivate != nullptr) (this->*OnActivate)(this);
}

void TForm::InvalidateArea(int left, int top, int right, int bottom) {
  if (hwnd_ == nullptr) return;
  const RECT r{left, top, right, bottom};
  if (!InvalidateRect(hwnd_, &r, FALSE)) RaiseWin32Error("InvalidateRect");
}

void TForm::Paint() {
  // A failure ends the painting (the guard's EndPaint) and is reported here: leaving it to the
  // message loop's handler would show a box whose closing repaints, fails and shows it again.
  try {
    TPaint paint(hwnd_);
    for (const auto& c : controls_) c->Paint(paint.Dc());
    if (canvas_) canvas_->RepaintLastText();
    if (OnPaint != nullptr) (this->*OnPaint)(this);
  } catch (const std::exception& e) {
    ReportPaintFailure(e);
  }
}

// Reports a failure of painting once: a painting that keeps failing the same way would
// otherwise report it again every time the window is uncovered.
void TForm::ReportPaintFailure(const std::exception& e) {
  const std::string message = MessageOf(e);
  if (std::find(paintFailures_.begin(), paintFailures_.end(), message) != paintFailures_.end())
    return;
  paintFailures_.push_back(message);
  Application->HandleException(e);
}

LRESULT TForm::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ACTIVATE: {
      // The default processing gives the window the keyboard focus; then the form's own.
      const LRESULT result = DefWindowProcA(hwnd_, msg, wp, lp);
      if (LOWORD(wp) != WA_INACTIVE) Application->FormActivated(this);
      return result;
    }
    case WM_ERASEBKGND:
      try {
        RECT r;
        if (!GetClientRect(hwnd_, &r)) RaiseWin32Error("GetClientRect");
        if (!FillRect(reinterpret_cast<HDC>(wp), &r, background_.Get()))
          RaiseWin32Error("FillRect");
      } catch (const std::exception& e) {
        ReportPaintFailure(e);
      }
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_SIZE:
      if (canvas_) canvas_->SetSize(LOWORD(lp), HIWORD(lp));
      break;
    case WM_SYSCOLORCHANGE:
      // The user changed the colour scheme: the background follows it at once, whether or not
      // the system repaints every window itself.
      MakeBackground();
      if (!InvalidateRect(hwnd_, nullptr, TRUE)) RaiseWin32Error("InvalidateRect");
      break;
    case WM_SYSCOMMAND:
      // The system ignores a window command for a disabled window, and the window is disabled
      // while the error box of its first activation is up. That box can come up just after the
      // user chose Restore or Close from the menu of the taskbar's button: opening that menu
      // activated the form, and the analysis runs once the menu is done. The command is held
      // and carried out when the box has gone, so that the choice is not lost; should the user
      // choose again meanwhile, the last choice counts.
      if (!IsWindowEnabled(hwnd_) && IsHeldWhileDisabled(wp)) {
        heldCommand_ = THeldCommand{wp, lp};
        return 0;
      }
      break;
    case WM_ENABLE:
      if (wp && heldCommand_) {
        const THeldCommand held = *std::exchange(heldCommand_, std::nullopt);
        // Posted: the box that enabled the window is still ending. Should the post fail, the
        // choice is lost, and the user makes it again.
        PostMessageA(hwnd_, WM_SYSCOMMAND, held.command, held.point);
      }
      break;
    case kActivationDue:
      return 0;  // it only wakes the application's loop, which runs the activation
    case WM_DESTROY:
      Application->FormDestroyed(this);
      return 0;
  }
  return DefWindowProcA(hwnd_, msg, wp, lp);
}

LRESULT CALLBACK TForm::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    static_cast<TForm*>(cs->lpCreateParams)->hwnd_ = hwnd;
  }
  auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcA(hwnd, msg, wp, lp);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    form->canvas_.reset();
    form->hwnd_ = nullptr;
    return DefWindowProcA(hwnd, msg, wp, lp);
  }
  // No exception may cross the system's call back into this procedure: each one is reported
  // by the application's handler and the message loop goes on.
  try {
    return form->HandleMessage(msg, wp, lp);
  } catch (const std::exception& e) {
    Application->HandleException(e);
  } catch (...) {
    Application->HandleException(Exception("Unknown error"));
  }
  return 0;
}

}  // namespace rp
