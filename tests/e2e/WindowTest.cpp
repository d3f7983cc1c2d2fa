// End to end: starts RowProfile.exe with a picture at the fixed path (drive D: is mapped for the
// test run), finds its window and reads what the screen shows of it, and its dialogs.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "forms/Win32.h"
#include "support/BmpWriter.h"

namespace rp::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPicturePath = "D:\\users\\brimvel\\wendix\\diplom\\strites.bmp";

HFONT FormFont() {
  return CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "MS Sans Serif");
}

// The images' places as designed, at the form font's design text height of 13 pixels.
struct TArea {
  int left, top, width, height;
};
constexpr TArea kImage1{8, 24, 361, 249};
constexpr TArea kImage2{384, 24, 353, 273};

int FormFontHeight() {
  HDC screen = GetDC(nullptr);
  HFONT font = FormFont();
  HGDIOBJ old = SelectObject(screen, font);
  TEXTMETRICA tm{};
  GetTextMetricsA(screen, &tm);
  SelectObject(screen, old);
  DeleteObject(font);
  ReleaseDC(nullptr, screen);
  return tm.tmHeight;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

struct TWindowSearch {
  DWORD pid;
  const char* className;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectTopWindow(HWND h, LPARAM lp) {
  auto* s = reinterpret_cast<TWindowSearch*>(lp);
  DWORD owner = 0;
  GetWindowThreadProcessId(h, &owner);
  char cls[64] = {};
  GetClassNameA(h, cls, sizeof cls);
  if (owner == s->pid && IsWindowVisible(h) && std::string(cls) == s->className)
    s->found.push_back(h);
  return TRUE;
}

std::vector<HWND> TopWindows(DWORD pid, const char* className) {
  TWindowSearch s{pid, className, {}};
  EnumWindows(CollectTopWindow, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

std::string WindowText(HWND h) {
  char text[512] = {};
  GetWindowTextA(h, text, sizeof text);
  return text;
}

BOOL CALLBACK CollectStaticText(HWND h, LPARAM lp) {
  char cls[64] = {};
  GetClassNameA(h, cls, sizeof cls);
  const std::string text = WindowText(h);
  if (_stricmp(cls, "Static") == 0 && !text.empty())
    reinterpret_cast<std::vector<std::string>*>(lp)->push_back(text);
  return TRUE;
}

// The texts of a dialog's static controls.
std::vector<std::string> StaticTexts(HWND dialog) {
  std::vector<std::string> texts;
  EnumChildWindows(dialog, CollectStaticText, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

// What the screen shows of a window's client area, as colours 0x00BBGGRR.
class TScreenGrab {
 public:
  explicit TScreenGrab(HWND hwnd) {
    RECT r;
    GetClientRect(hwnd, &r);
    width_ = r.right;
    height_ = r.bottom;
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    const BITMAPINFO info = TopDownDib32(width_, height_);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width_, height_, screen, origin.x, origin.y, SRCCOPY);
    GdiFlush();
    const auto* p = static_cast<const std::uint32_t*>(bits);
    pixels_.assign(p, p + static_cast<std::size_t>(width_) * height_);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
  }
  int Width() const { return width_; }
  int Height() const { return height_; }
  TColor At(int x, int y) const {
    const std::uint32_t v = pixels_.at(static_cast<std::size_t>(y) * width_ + x);
    return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
  }

 private:
  int width_ = 0, height_ = 0;
  std::vector<std::uint32_t> pixels_;
};

// The readout as the program should write it: digits in the form's font on a white cell,
// rendered here the same way, as a block of colours `width` x `height`.
std::vector<TColor> RenderReadout(const std::string& text, int& width, int& height) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HFONT font = FormFont();
  HGDIOBJ oldFont = SelectObject(dc, font);
  SIZE size;
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  width = size.cx;
  height = size.cy;
  const BITMAPINFO info = TopDownDib32(width, height);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, OPAQUE);
  ExtTextOutA(dc, 0, 0, 0, nullptr, text.c_str(), static_cast<UINT>(text.size()), nullptr);
  GdiFlush();
  std::vector<TColor> block;
  const auto* p = static_cast<const std::uint32_t*>(bits);
  for (int i = 0; i < width * height; ++i)
    block.push_back(((p[i] & 0xFF) << 16) | (p[i] & 0xFF00) | ((p[i] >> 16) & 0xFF));
  SelectObject(dc, oldBitmap);
  SelectObject(dc, oldFont);
  DeleteObject(bitmap);
  DeleteObject(font);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return block;
}

// Counts the windows a process creates from when the object is made, as the system reports
// them to this thread (reports arrive while it takes its messages: Count takes them).
class TCreatedWindows {
 public:
  explicit TCreatedWindows(DWORD pid) {
    count_ = 0;
    hook_ = SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_CREATE, nullptr, Created, pid, 0,
                            WINEVENT_OUTOFCONTEXT);
  }
  ~TCreatedWindows() {
    if (hook_ != nullptr) UnhookWinEvent(hook_);
  }
  TCreatedWindows(const TCreatedWindows&) = delete;
  TCreatedWindows& operator=(const TCreatedWindows&) = delete;
  bool Watching() const { return hook_ != nullptr; }
  int Count() {
    for (int i = 0; i < 10; ++i) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      std::this_thread::sleep_for(50ms);
    }
    return count_;
  }

 private:
  static void CALLBACK Created(HWINEVENTHOOK, DWORD, HWND, LONG object, LONG, DWORD, DWORD) {
    if (object == OBJID_WINDOW) ++count_;
  }
  static inline int count_ = 0;
  HWINEVENTHOOK hook_ = nullptr;
};

class RowProfileWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories("D:\\users\\brimvel\\wendix\\diplom");
    std::filesystem::remove(kPicturePath);
  }
  void TearDown() override {
    if (process_.hProcess != nullptr) {
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
        TerminateProcess(process_.hProcess, 99);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    std::filesystem::remove(kPicturePath);
  }

  // Starts the program; `showCommand`, if given, is the launcher's request (as `start /min`).
  void Start(std::optional<WORD> showCommand = std::nullopt) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    if (showCommand) {
      si.dwFlags = STARTF_USESHOWWINDOW;
      si.wShowWindow = *showCommand;
    }
    std::string command = std::string("\"") + RP_PROGRAM + "\"";
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &si, &process_))
        << GetLastError();
    ASSERT_TRUE(WaitFor([&] {
      return !TopWindows(process_.dwProcessId, "RowProfileForm").empty();
    })) << "no window";
    window_ = TopWindows(process_.dwProcessId, "RowProfileForm")[0];
  }

  // The window that has the keyboard focus in the program's thread.
  HWND FocusedWindow() {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(process_.dwThreadId, &info)) return nullptr;
    return info.hwndFocus;
  }

  // Waits until the graph shows its first vertex, black on white (a window not yet painted is
  // black), for a picture whose row 150 starts with intensity `first`.
  void WaitForGraph(int first) {
    ASSERT_TRUE(WaitFor([&] {
      const TScreenGrab shot(window_);
      return shot.Width() > kImage2.left && shot.Height() > kImage2.top + 256 &&
             shot.At(kImage2.left, kImage2.top + 256 - first) == clBlack &&
             shot.At(kImage2.left, kImage2.top) == clWhite;
    })) << "the graph never showed";
  }

  // Whether the program's thread is in a menu's loop (its system menu, say).
  bool InMenu() {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(process_.dwThreadId, &info) &&
           (info.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE)) != 0;
  }

  std::vector<HWND> ErrorBoxes() { return TopWindows(process_.dwProcessId, "#32770"); }

  // Closes the window and returns the program's exit code.
  DWORD CloseAndWait() {
    PostMessageA(window_, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(process_.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

  PROCESS_INFORMATION process_{};
  HWND window_ = nullptr;
};

// The mouse and the keyboard as the user works them, through the system's input queue.
void MoveMouse(int x, int y) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = MulDiv(x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  input.mi.dy = MulDiv(y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &input, sizeof input);
}

void Click(int x, int y) {
  MoveMouse(x, y);
  std::this_thread::sleep_for(100ms);
  INPUT input[2]{};
  input[0].type = input[1].type = INPUT_MOUSE;
  input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(1, &input[0], sizeof(INPUT));
  std::this_thread::sleep_for(100ms);
  SendInput(1, &input[1], sizeof(INPUT));
}

void PressKey(WORD key) {
  INPUT input[2]{};
  input[0].type = input[1].type = INPUT_KEYBOARD;
  input[0].ki.wVk = input[1].ki.wVk = key;
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, input, sizeof(INPUT));
}

// A screen point a few pixels inside the rightmost stretch, along the middle of the window's
// caption, that the window takes as `part` (HTCAPTION, HTMAXBUTTON; on a minimised window the
// restore button is HTMINBUTTON).
std::optional<POINT> CaptionPoint(HWND window, LRESULT part) {
  RECT r;
  if (!GetWindowRect(window, &r)) return std::nullopt;
  const int y = r.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
  for (int x = r.right - 1; x >= r.left; --x) {
    DWORD_PTR hit = 0;
    SendMessageTimeoutA(window, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 2000, &hit);
    if (static_cast<LRESULT>(hit) == part) return POINT{x - 3, y};
  }
  return std::nullopt;
}

TColor PictureColor(int x, int y) {
  return RGBColor((3 * x + y) % 256, (x + 90) % 256, y % 256);
}

Bytes FixturePicture(int width, int height, int shift = 0) {
  std::vector<std::vector<TColor>> rows(height, std::vector<TColor>(width));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) rows[y][x] = PictureColor(x + shift, y);
  return Rgb24Bmp(rows);
}

// What the window shows after the analysis of a FixturePicture(kW, kH): the picture at the top-left
// of Image1's area, white where it does not reach, the profile of row 150 on Image2's white
// field, and the probe value under the picture.
void ExpectAnalysisShown(HWND window, int kW, int kH) {
  const TScreenGrab shot(window);
  EXPECT_EQ(shot.Width(), 751);
  EXPECT_EQ(shot.Height(), 348);
  const TArea& i1 = kImage1;
  const TArea& i2 = kImage2;
  for (int y = 0; y < kH; y += 7)
    for (int x = 0; x < kW; x += 11)
      ASSERT_EQ(shot.At(i1.left + x, i1.top + y), PictureColor(x, y)) << x << "," << y;
  // Where the picture does not reach, the surface is white.
  EXPECT_EQ(shot.At(i1.left + kW, i1.top + 150), clWhite);
  EXPECT_EQ(shot.At(i1.left + i1.width - 1, i1.top + i1.height - 1), clWhite);
  EXPECT_NE(shot.At(i1.left + i1.width, i1.top + 10), clWhite);  // the form's background
  for (int x = 0; x < i2.width; ++x) {
    const int v = x < kW && x < i1.width ? Intensity(PictureColor(x, 150)) : 255;
    ASSERT_EQ(shot.At(i2.left + x, i2.top + 256 - v), clBlack) << "graph column " << x;
  }
  EXPECT_EQ(shot.At(i2.left + 5, i2.top), clWhite);
  EXPECT_EQ(shot.At(i2.left + i2.width - 1, i2.top + i2.height - 1), clWhite);
  EXPECT_NE(shot.At(i2.left + i2.width, i2.top + 10), clWhite);  // the form's background
  int w = 0, h = 0;
  const auto readout = RenderReadout(std::to_string(Intensity(PictureColor(112, 160))), w, h);
  ASSERT_GT(w, 0);
  EXPECT_EQ(h, 13);
  for (int y = 0; y < h && 335 + y < shot.Height(); ++y)
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(shot.At(100 + x, 335 + y), readout[y * w + x]) << "readout at " << x << "," << y;
}

TEST(FormFont, MeasuresTheDesignTextHeight) {
  // With the system's own MS Sans Serif the form keeps its designed layout; a stand-in font of
  // another height would scale the images.
  EXPECT_EQ(FormFontHeight(), 13);
}

TEST_F(RowProfileWindow, ShowsPictureGraphAndReadoutThatSurvivesRepaints) {
  constexpr int kW = 300, kH = 200;
  WriteFile(kPicturePath, FixturePicture(kW, kH));
  Start();
  WaitForGraph(Intensity(PictureColor(0, 150)));
  EXPECT_EQ(FocusedWindow(), window_);
  // The file is replaced: nothing that follows may read it again.
  WriteFile(kPicturePath, FixturePicture(kW, kH, 1));
  {
    SCOPED_TRACE("first showing");
    ExpectAnalysisShown(window_, kW, kH);
  }

  // Cover the readout with another window, then uncover it.
  HWND cover = CreateWindowExA(WS_EX_TOPMOST, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 1024, 768,
                               nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(cover, nullptr);
  std::this_thread::sleep_for(500ms);
  DestroyWindow(cover);
  std::this_thread::sleep_for(1000ms);
  {
    SCOPED_TRACE("after being covered");
    ExpectAnalysisShown(window_, kW, kH);
  }

  ShowWindow(window_, SW_MINIMIZE);
  std::this_thread::sleep_for(500ms);
  ShowWindow(window_, SW_RESTORE);
  SetForegroundWindow(window_);
  std::this_thread::sleep_for(1000ms);
  {
    SCOPED_TRACE("after minimise and restore");
    ExpectAnalysisShown(window_, kW, kH);
  }
  EXPECT_TRUE(ErrorBoxes().empty());
  EXPECT_EQ(CloseAndWait(), 0u);
}

TEST_F(RowProfileWindow, StartedMinimisedOpensMinimisedAndAnalysesWhenRestored) {
  constexpr int kW = 300, kH = 200;
  WriteFile(kPicturePath, FixturePicture(kW, kH));
  Start(SW_SHOWMINNOACTIVE);  // what `start /min` and a shortcut set to run minimised ask
  std::this_thread::sleep_for(1000ms);
  EXPECT_TRUE(IsIconic(window_));
  EXPECT_NE(GetForegroundWindow(), window_);
  ShowWindow(window_, SW_RESTORE);
  SetForegroundWindow(window_);
  WaitForGraph(Intensity(PictureColor(0, 150)));
  std::this_thread::sleep_for(500ms);
  ExpectAnalysisShown(window_, kW, kH);
  EXPECT_TRUE(ErrorBoxes().empty());
  EXPECT_EQ(CloseAndWait(), 0u);
}

// A launcher that keeps its own window in front asks the program not to activate: the form shows
// at its place, inactive and not yet analysed, and analyses when it is first activated.
TEST_F(RowProfileWindow, StartedNotToActivateShowsInactiveAndAnalysesWhenActivated) {
  constexpr int kW = 300, kH = 200;
  for (const WORD command : {SW_SHOWNOACTIVATE, SW_SHOWNA}) {
    SCOPED_TRACE(command == SW_SHOWNA ? "SW_SHOWNA" : "SW_SHOWNOACTIVATE");
    WriteFile(kPicturePath, FixturePicture(kW, kH));
    Start(command);
    std::this_thread::sleep_for(1000ms);
    EXPECT_FALSE(IsIconic(window_));
    EXPECT_NE(GetForegroundWindow(), window_);
    {
      const TScreenGrab shot(window_);
      EXPECT_EQ(shot.Width(), 751);
      EXPECT_EQ(shot.At(kImage2.left + 5, kImage2.top + 5), GetSysColor(COLOR_BTNFACE))
          << "analysed before being activated";
    }
    SetForegroundWindow(window_);
    WaitForGraph(Intensity(PictureColor(0, 150)));
    std::this_thread::sleep_for(500ms);
    ExpectAnalysisShown(window_, kW, kH);
    EXPECT_TRUE(ErrorBoxes().empty());
    EXPECT_EQ(CloseAndWait(), 0u);
    TearDown();
    process_ = {};
  }
}

TEST_F(RowProfileWindow, AllBlackPictureDrawsTheProfileOnTheGraphsRow256) {
  WriteFile(kPicturePath,
            Rgb24Bmp(std::vector<std::vector<TColor>>(300, std::vector<TColor>(400, clBlack))));
  Start();
  WaitForGraph(0);
  const TScreenGrab shot(window_);
  for (int x = 0; x < kImage2.width; ++x) {
    ASSERT_EQ(shot.At(kImage2.left + x, kImage2.top + 256), clBlack) << "graph column " << x;
    ASSERT_EQ(shot.At(kImage2.left + x, kImage2.top + 257), clWhite) << "graph column " << x;
  }
  EXPECT_EQ(shot.At(kImage1.left + kImage1.width - 1, kImage1.top + kImage1.height - 1), clBlack);
  EXPECT_EQ(CloseAndWait(), 0u);
}

TEST_F(RowProfileWindow, MissingPictureGivesOneErrorBoxAndNothingElse) {
  Start();
  ASSERT_TRUE(WaitFor([&] { return !ErrorBoxes().empty(); })) << "no error box";
  std::this_thread::sleep_for(500ms);
  auto boxes = ErrorBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(WindowText(boxes[0]), "Rowprofile");
  const auto texts = StaticTexts(boxes[0]);
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "Cannot open file D:\\users\\brimvel\\wendix\\diplom\\strites.bmp."),
            texts.end())
      << (texts.empty() ? "no text" : texts[0]);

  PostMessageA(boxes[0], WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitFor([&] { return ErrorBoxes().empty(); })) << "the box did not close";
  // Activating the window again runs nothing: no second box.
  SetForegroundWindow(window_);
  ShowWindow(window_, SW_MINIMIZE);
  ShowWindow(window_, SW_RESTORE);
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(ErrorBoxes().empty());

  const TScreenGrab shot(window_);
  const TColor face = GetSysColor(COLOR_BTNFACE);
  const TArea& i1 = kImage1;
  const TArea& i2 = kImage2;
  for (auto [x, y] : {std::pair{i1.left + 10, i1.top + 10},
                      {i1.left + 200, i1.top + 150},
                      {i2.left + 10, i2.top + 200},
                      {i2.left + 300, i2.top + 1},
                      {102, 340}})
    EXPECT_EQ(shot.At(x, y), face) << x << "," << y;
  EXPECT_EQ(CloseAndWait(), 0u);
}

// Closed from outside while the error box is up (Task Manager's "End task" and taskkill post
// WM_CLOSE to the program's windows): the box goes with the window and the program ends, without
// showing the report again or reporting its own closing as an error.
TEST_F(RowProfileWindow, ClosedWhileTheErrorBoxIsUpEndsShowingNothingMore) {
  Start();
  ASSERT_TRUE(WaitFor([&] { return !ErrorBoxes().empty(); })) << "no error box";
  TCreatedWindows created(process_.dwProcessId);
  ASSERT_TRUE(created.Watching());
  EXPECT_EQ(CloseAndWait(), 0u);
  EXPECT_EQ(created.Count(), 0) << "windows made after the close";
}

// Started minimised with the picture missing, one click on the minimised window activates the
// form. The analysis and its error box must not run inside the system's handling of that click:
// the box's loop would take the button's release, so that the click is lost or the window
// follows the pointer with no button held, and the quit message, so that closing the window
// leaves the program running. A click on the title bar of a minimised window opens its system
// menu (the user leaves it with Escape); the restore button restores it.
TEST_F(RowProfileWindow, StartedMinimisedTheClickThatActivatesItWorksAsAClick) {
  const struct {
    LRESULT part;
    const char* name;
    bool restores;
  } cases[] = {{HTMINBUTTON, "restore button", true}, {HTCAPTION, "title bar", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(SW_SHOWMINNOACTIVE);
    std::this_thread::sleep_for(1000ms);
    ASSERT_TRUE(IsIconic(window_));
    RECT before;
    GetWindowRect(window_, &before);
    const auto at = CaptionPoint(window_, c.part);
    ASSERT_TRUE(at) << "no such part on the minimised window";
    Click(at->x, at->y);
    ASSERT_TRUE(WaitFor([&] { return !ErrorBoxes().empty() || InMenu(); }))
        << "neither an error box nor a menu";
    if (InMenu()) {
      EXPECT_TRUE(ErrorBoxes().empty()) << "an error box under the menu";
      // Escape closes the menu, and then leaves the menu mode it returns to.
      for (int i = 0; i < 3 && InMenu(); ++i) {
        PressKey(VK_ESCAPE);
        std::this_thread::sleep_for(300ms);
      }
    }
    ASSERT_TRUE(WaitFor([&] { return !ErrorBoxes().empty(); })) << "no error box";
    if (c.restores) {
      EXPECT_FALSE(IsIconic(window_)) << "the box came before the click was done";
    }
    std::this_thread::sleep_for(500ms);
    auto boxes = ErrorBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    PostMessageA(boxes[0], WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&] { return ErrorBoxes().empty(); })) << "the box did not close";
    // The user moves the mouse on: the window stays where the click left it.
    MoveMouse(600, 300);
    std::this_thread::sleep_for(300ms);
    MoveMouse(900, 700);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(IsIconic(window_), !c.restores);
    EXPECT_FALSE(IsZoomed(window_));
    RECT after;
    GetWindowRect(window_, &after);
    if (c.restores) {
      EXPECT_EQ(after.right - after.left, 759);
      EXPECT_EQ(after.bottom - after.top, 375);
    } else {
      EXPECT_TRUE(EqualRect(&before, &after)) << "moved to " << after.left << "," << after.top
                                              << " from " << before.left << "," << before.top;
    }
    EXPECT_TRUE(ErrorBoxes().empty());
    EXPECT_EQ(CloseAndWait(), 0u);
    TearDown();
    process_ = {};
  }
}

// What the shell does when the user opens the menu of a window's taskbar button: it brings the
// window to the front and posts it WM_POPUPSYSTEMMENU (an undocumented message) with the screen
// point, and the window's default processing shows its system menu there.
constexpr UINT kPopupSystemMenu = 0x0313;

// Started minimised, the user chooses Restore or Close from the menu of the window's taskbar
// button. Opening the menu activates the form, whose analysis runs once the menu is done: where it
// fails, the error box comes up after the choice was made, and the choice takes effect once the
// box is dismissed. With the picture present the choice takes effect at once.
TEST_F(RowProfileWindow, StartedMinimisedTheChoiceFromTheTaskbarMenuTakesEffect) {
  constexpr int kW = 300, kH = 200;
  const struct {
    bool picture;
    WORD key;  // the menu item's access key: R for Restore, C for Close
    const char* name;
  } cases[] = {{false, 'R', "missing picture, Restore"},
               {false, 'C', "missing picture, Close"},
               {true, 'R', "picture, Restore"},
               {true, 'C', "picture, Close"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.picture) WriteFile(kPicturePath, FixturePicture(kW, kH));
    Start(SW_SHOWMINNOACTIVE);
    std::this_thread::sleep_for(1000ms);
    ASSERT_TRUE(IsIconic(window_));
    SetForegroundWindow(window_);
    // Where a taskbar along the bottom of the screen would have the button.
    ASSERT_TRUE(PostMessageA(window_, kPopupSystemMenu, 0, MAKELPARAM(100, 740)));
    ASSERT_TRUE(WaitFor([&] { return InMenu(); })) << "no system menu";
    std::this_thread::sleep_for(300ms);
    PressKey(c.key);
    if (!c.picture) {
      ASSERT_TRUE(WaitFor([&] { return !ErrorBoxes().empty(); })) << "no error box";
      std::this_thread::sleep_for(500ms);
      auto boxes = ErrorBoxes();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(WindowText(boxes[0]), "Rowprofile");
      const auto texts = StaticTexts(boxes[0]);
      EXPECT_NE(std::find(texts.begin(), texts.end(),
                          "Cannot open file D:\\users\\brimvel\\wendix\\diplom\\strites.bmp."),
                texts.end());
      PostMessageA(boxes[0], WM_COMMAND, IDOK, 0);
    }
    if (c.key == 'C') {
      EXPECT_EQ(WaitForSingleObject(process_.hProcess, 10000), WAIT_OBJECT_0)
          << "the program did not end";
      DWORD code = 99;
      GetExitCodeProcess(process_.hProcess, &code);
      EXPECT_EQ(code, 0u);
    } else {
      const bool restored = WaitFor([&] { return !IsIconic(window_); }, 10s);
      EXPECT_TRUE(restored) << "still minimised";
      if (!restored) {
        TearDown();
        process_ = {};
        continue;
      }
      if (c.picture) WaitForGraph(Intensity(PictureColor(0, 150)));
      std::this_thread::sleep_for(500ms);
      RECT r;
      GetWindowRect(window_, &r);
      EXPECT_EQ(r.right - r.left, 759);
      EXPECT_EQ(r.bottom - r.top, 375);
      EXPECT_TRUE(ErrorBoxes().empty());
      if (c.picture) {
        ExpectAnalysisShown(window_, kW, kH);
      } else {
        const TScreenGrab shot(window_);
        const TColor face = GetSysColor(COLOR_BTNFACE);
        EXPECT_EQ(shot.At(kImage1.left + 10, kImage1.top + 10), face);
        EXPECT_EQ(shot.At(kImage2.left + 10, kImage2.top + 200), face);
      }
      EXPECT_EQ(CloseAndWait(), 0u);
    }
    TearDown();
    process_ = {};
  }
}

}  // namespace
}  // namespace rp::test
