// Forms from descriptions: the stored description of Form1, what a description may not name,
// the activation rule, and Test found by name on TForm1.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <utility>

#include "forms/Application.h"
#include "graphics/Exceptions.h"
#include "mainwin/Unit1.h"
#include "profile/ProfileCapture.h"
#include "support/BmpWriter.h"

namespace rp::test {
namespace {

TEST(Form1Description, CreatesTheImagesAtTheirDesignedPlaces) {
  TForm1 form;
  form.ReadDescription(TApplication::StoredDescription("TForm1"));
  EXPECT_EQ(form.Name, "Form1");
  EXPECT_EQ(form.Caption, "Form1");
  EXPECT_EQ(form.Left, 39);
  EXPECT_EQ(form.Top, 170);
  EXPECT_EQ(form.Width(), 759);
  EXPECT_EQ(form.Height(), 375);
  EXPECT_EQ(form.Color, clBtnFace);
  ASSERT_NE(form.Image1, nullptr);
  ASSERT_NE(form.Image2, nullptr);
  EXPECT_EQ(form.Image1->Name, "Image1");
  const int placed[2][4] = {{8, 24, 361, 249}, {384, 24, 353, 273}};
  const TImage* images[2] = {form.Image1, form.Image2};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(images[i]->Left, placed[i][0]);
    EXPECT_EQ(images[i]->Top, placed[i][1]);
    EXPECT_EQ(images[i]->Width, placed[i][2]);
    EXPECT_EQ(images[i]->Height, placed[i][3]);
    EXPECT_FALSE(images[i]->HasSurface());
  }
  EXPECT_TRUE(form.OnActivate == static_cast<TNotifyEvent>(&TForm1::A));
}

TEST(Form1Description, RefusesWhatTheFormDoesNotHave) {
  const std::pair<const char*, const char*> cases[] = {
      {"object Form1: TForm2\nend", "The description is of TForm2, not TForm1"},
      {"object Form1: TForm1\n object Image1: TButton\n end\nend", "Class TButton not found"},
      {"object Form1: TForm1\n Colour = 3\nend",
       "Error reading Form1.Colour: property Colour does not exist"},
      {"object Form1: TForm1\n object Image1: TImage\n  Stretch = True\n end\nend",
       "Error reading Image1.Stretch: property Stretch does not exist"},
      {"object Form1: TForm1\n object Image3: TImage\n end\nend",
       "TForm1 has no published field Image3"},
      {"object Form1: TForm1\n OnActivate = B\nend",
       "Error reading Form1.OnActivate: method B not found"},
      {"object Form1: TForm1\n OnActivate = Test\nend",
       "Error reading Form1.OnActivate: method Test not found"},
      {"object Form1: TForm1\n Width = 'wide'\nend", "Invalid property value for Form1.Width"},
      // The form's position and size take the controls' range.
      {"object Form1: TForm1\n Width = -2147483648\nend", "Invalid property value for Form1.Width"},
      {"object Form1: TForm1\n Height = 32768\nend", "Invalid property value for Form1.Height"},
      {"object Form1: TForm1\n Left = 99999999999\nend", "Invalid property value for Form1.Left"},
      {"object Form1: TForm1\n Top = -32769\nend", "Invalid property value for Form1.Top"},
      {"object Form1: TForm1\n object Image1: TImage\n  Left = x\n end\nend",
       "Invalid property value for Image1.Left"},
  };
  for (const auto& [text, message] : cases) {
    TForm1 form;
    try {
      form.ReadDescription(ParseFormDescription(text));
      ADD_FAILURE() << "accepted: " << text;
    } catch (const EFormDescriptionError& e) {
      EXPECT_EQ(e.Message(), message) << text;
    }
  }
}

TEST(Form1Description, ImagesScaleByTheFontsTextHeightOverTheDesigned) {
  // The form's font measures 13 here; a description designed at 26 halves the images' places,
  // one designed at 13 keeps them.
  const std::pair<int, std::array<int, 4>> cases[] = {{26, {4, 12, 180, 125}},
                                                      {13, {8, 24, 360, 250}}};
  for (const auto& [designed, placed] : cases) {
    TForm1 form;
    form.ReadDescription(ParseFormDescription(
        "object Form1: TForm1\n Width = 759\n Height = 375\n TextHeight = " +
        std::to_string(designed) +
        "\n object Image1: TImage\n  Left = 8\n  Top = 24\n  Width = 360\n  Height = 250\n"
        " end\nend"));
    form.CreateHandle();
    EXPECT_EQ(
        (std::array{form.Image1->Left, form.Image1->Top, form.Image1->Width, form.Image1->Height}),
        placed)
        << "designed at " << designed;
    EXPECT_EQ(form.Width(), 759);  // the form's own size does not scale
  }
}

TEST(Form1Description, TakesPositionsAndSizesAtTheEndsOfTheirRange) {
  for (const char* text : {"object Form1: TForm1\n Left = -32768\n Top = 32767\n"
                           " Width = -32768\n Height = 32767\nend",
                           "object Form1: TForm1\n Left = 32767\n Top = -32768\n"
                           " Width = 32767\n Height = -32768\nend"}) {
    const TDescribedObject d = ParseFormDescription(text);
    TForm1 form;
    form.ReadDescription(d);
    EXPECT_EQ(form.Left, std::get<std::int64_t>(d.properties[0].value)) << text;
    EXPECT_EQ(form.Top, std::get<std::int64_t>(d.properties[1].value)) << text;
    EXPECT_EQ(form.Width(), std::get<std::int64_t>(d.properties[2].value)) << text;
    EXPECT_EQ(form.Height(), std::get<std::int64_t>(d.properties[3].value)) << text;
    form.CreateHandle();
    EXPECT_NE(form.Handle(), nullptr) << text;
  }
}

TEST(Form1Published, TestIsFoundByNameAndFits) {
  const TFitMethod* test = TForm1::PublishedTable().FindMethod<TFitMethod>("Test");
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(TForm1::PublishedTable().FindMethod<TNotifyEvent>("Test"), nullptr);
  TForm1 form;
  const std::vector<double> X{1000, 1001, 1002, 1003, 1004}, Y{3, 1, 4, 1, 5};
  double a0 = 0, a1 = 0, a2 = 0;
  (form.*(*test))(X, Y, a0, a1, a2);
  EXPECT_EQ(a0, 0x1.b029121212121p+18);
  EXPECT_EQ(a1, -0x1.b9da5a5a5a5a6p+9);
  EXPECT_EQ(a2, 0x1.c3c3c3c3c3c3cp-2);
}

// A form whose handler counts how often it runs.
class TCountingForm : public TForm {
 public:
  int activations = 0;
  void Count(TObject*) { ++activations; }
  static const TPublishedTable& PublishedTable() {
    static const TPublishedTable table{
        "TCountingForm", {}, {{"Count", static_cast<TNotifyEvent>(&TCountingForm::Count)}}};
    return table;
  }
  const TPublishedTable& Published() const override { return PublishedTable(); }
};

// A message loop other than the application's, as the system runs inside a message's handling
// (moving a window, a menu, an error box).
void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

TEST(Activation, FiresOnlyWhenTheActiveFormChanges) {
  const auto description = ParseFormDescription(
      "object F: TCountingForm\n Width = 200\n Height = 100\n"
      " OnActivate = Count\nend");
  TCountingForm first, second;
  first.ReadDescription(description);
  second.ReadDescription(description);
  first.CreateHandle();
  second.CreateHandle();
  first.Show();
  Application->ProcessMessages();
  EXPECT_EQ(first.activations, 1);
  EXPECT_EQ(GetFocus(), first.Handle());  // activation gives the form the keyboard focus
  // The program losing and regaining the focus, minimising and restoring: no new activation.
  SendMessageA(first.Handle(), WM_ACTIVATE, WA_INACTIVE, 0);
  SendMessageA(first.Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
  SendMessageA(first.Handle(), WM_ACTIVATE, WA_CLICKACTIVE, 0);
  ShowWindow(first.Handle(), SW_MINIMIZE);
  ShowWindow(first.Handle(), SW_RESTORE);
  Application->ProcessMessages();
  EXPECT_EQ(first.activations, 1);
  // Focus moving to another form of the program and back does count, each time.
  SendMessageA(second.Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(GetFocus(), second.Handle());
  SendMessageA(first.Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(GetFocus(), first.Handle());
  Application->ProcessMessages();
  EXPECT_EQ(second.activations, 1);
  EXPECT_EQ(first.activations, 2);
}

// OnActivate runs from the application's loop once the activating message has been handled,
// never inside it, nor in a loop that something else runs meanwhile.
TEST(Activation, FiresFromTheApplicationsLoopAfterTheActivation) {
  const auto description = ParseFormDescription(
      "object F: TCountingForm\n Width = 200\n Height = 100\n"
      " OnActivate = Count\nend");
  TCountingForm form;
  form.ReadDescription(description);
  form.CreateHandle();
  form.Show();
  EXPECT_EQ(form.activations, 0) << "ran inside ShowWindow";
  Pump();
  EXPECT_EQ(form.activations, 0) << "ran in another loop";
  Application->ProcessMessages();
  EXPECT_EQ(form.activations, 1);
  Application->ProcessMessages();
  EXPECT_EQ(form.activations, 1);
}

// A form closed before its due activation runs: nothing runs for it.
TEST(Activation, ADestroyedFormsDueActivationDoesNotRun) {
  const auto description = ParseFormDescription(
      "object F: TCountingForm\n Width = 200\n Height = 100\n"
      " OnActivate = Count\nend");
  auto form = std::make_unique<TCountingForm>();
  form->ReadDescription(description);
  form->CreateHandle();
  form->Show();
  form.reset();  // would be used after its end if the activation still ran
  EXPECT_NO_THROW(Application->ProcessMessages());
  TCountingForm closed;
  closed.ReadDescription(description);
  closed.CreateHandle();
  closed.Show();
  DestroyWindow(closed.Handle());
  Application->ProcessMessages();
  EXPECT_EQ(closed.activations, 0);
}

// Reports go to a list instead of error boxes while the object lives.
class TCollectedReports {
 public:
  TCollectedReports() {
    Application->OnException = [this](const std::exception& e) {
      messages.push_back(MessageOf(e));
    };
  }
  ~TCollectedReports() { Application->OnException = nullptr; }
  std::vector<std::string> messages;
};

// A form whose painting fails every time.
class TFailingPaintForm : public TForm {
 public:
  int paintings = 0;
  void Fail(TObject*) {
    ++paintings;
    throw Exception("painting failed");
  }
  static const TPublishedTable& PublishedTable() {
    static const TPublishedTable table{
        "TFailingPaintForm", {}, {{"Fail", static_cast<TNotifyEvent>(&TFailingPaintForm::Fail)}}};
    return table;
  }
  const TPublishedTable& Published() const override { return PublishedTable(); }
};

TEST(Painting, AFailureEndsThePaintingAndIsReportedOnce) {
  TCollectedReports reports;
  TFailingPaintForm form;
  form.ReadDescription(ParseFormDescription(
      "object F: TFailingPaintForm\n Width = 200\n Height = 100\n OnPaint = Fail\nend"));
  form.CreateHandle();
  form.Show();
  Pump();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(InvalidateRect(form.Handle(), nullptr, TRUE));
    ASSERT_TRUE(UpdateWindow(form.Handle()));
  }
  EXPECT_GE(form.paintings, 4);
  EXPECT_EQ(reports.messages, std::vector<std::string>{"painting failed"});
  RECT pending;
  EXPECT_FALSE(GetUpdateRect(form.Handle(), &pending, FALSE)) << "a painting did not end";
}

// A form class with no stored description.
class TUndescribedForm : public TForm {
 public:
  static const TPublishedTable& PublishedTable() {
    static const TPublishedTable table{"TUndescribedForm", {}, {}};
    return table;
  }
  const TPublishedTable& Published() const override { return PublishedTable(); }
};

TEST(Application, CreateFormSetsTheReferenceOnlyOnceTheFormIsBuilt) {
  TUndescribedForm* reference = nullptr;
  EXPECT_THROW(Application->CreateForm(reference), EFormDescriptionError);
  EXPECT_EQ(reference, nullptr);
  EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST(Application, AnErrorBoxWhoseOwnerIsGoneStillShows) {
  constexpr const char* kTitle = "Owner gone";
  std::atomic<bool> shown = false;
  std::thread closer([&] {
    for (int i = 0; i < 200 && !shown; ++i) {
      if (HWND box = FindWindowA("#32770", kTitle)) {
        shown = true;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
      }
      Sleep(50);
    }
  });
  HWND gone = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(gone, nullptr);
  DestroyWindow(gone);
  TApplication::ShowErrorBox(gone, "Something failed.", kTitle);
  closer.join();
  EXPECT_TRUE(shown);
}

// The user closes the window that owns an error box while the box is up (from the taskbar, say):
// the box goes with its owner, and the report, which was shown, is not shown again.
TEST(Application, AnErrorBoxClosedWithItsOwnerIsNotShownAgain) {
  constexpr const char* kTitle = "Owner closed";
  HWND owner = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(owner, nullptr);
  std::atomic<int> boxes = 0;
  std::thread user([&] {
    HWND seen = nullptr;
    // Watches for two seconds after the first box: every box titled kTitle is counted and
    // answered; the first is answered by closing its owner.
    for (int i = 0; i < 200 && (seen == nullptr || i < 40); ++i) {
      HWND box = FindWindowA("#32770", kTitle);
      if (box != nullptr && box != seen) {
        ++boxes;
        if (seen == nullptr) {
          PostMessageA(owner, WM_CLOSE, 0, 0);
          i = 0;
        } else {
          PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
        seen = box;
      }
      Sleep(50);
    }
  });
  TApplication::ShowErrorBox(owner, "Something failed.", kTitle);
  // A box shown again is answered by the watcher.
  MSG msg;
  for (int i = 0; i < 50; ++i) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(50);
  }
  user.join();
  EXPECT_FALSE(IsWindow(owner));
  EXPECT_EQ(boxes, 1);
}

// A form that the user closes from its activation, as when the activation raises an error box and
// the user closes the window from the taskbar before answering the box.
class TClosedOnActivationForm : public TForm {
 public:
  void CloseNow(TObject*) { SendMessageA(Handle(), WM_CLOSE, 0, 0); }
  static const TPublishedTable& PublishedTable() {
    static const TPublishedTable table{
        "TClosedOnActivationForm",
        {},
        {{"CloseNow", static_cast<TNotifyEvent>(&TClosedOnActivationForm::CloseNow)}}};
    return table;
  }
  const TPublishedTable& Published() const override { return PublishedTable(); }
};

TEST(Form, ClosedByItsActivationIsNoError) {
  TClosedOnActivationForm form;
  form.ReadDescription(
      ParseFormDescription("object F: TClosedOnActivationForm\n Width = 200\n Height = 100\n "
                           "OnActivate = CloseNow\nend"));
  form.CreateHandle();
  EXPECT_NO_THROW(form.Show());
  EXPECT_NO_THROW(Application->ProcessMessages());
  EXPECT_EQ(form.Handle(), nullptr);
}

// The system ignores a window command for a disabled window. A form disabled by its error box
// keeps the command (a choice from the taskbar's menu, which reaches a disabled window) and
// carries it out when it is enabled again: not before, and not never.
TEST(Form, AWindowCommandWhileDisabledIsCarriedOutOnceEnabled) {
  const struct {
    WPARAM command;
    int shown;
    bool (*done)(HWND);
    const char* name;
  } cases[] = {
      {SC_RESTORE, SW_SHOWMINNOACTIVE, [](HWND h) { return IsWindow(h) && !IsIconic(h); },
       "restore"},
      {SC_MINIMIZE, SW_SHOWNORMAL, [](HWND h) { return IsIconic(h) != FALSE; }, "minimise"},
      {SC_MAXIMIZE, SW_SHOWNORMAL, [](HWND h) { return IsZoomed(h) != FALSE; }, "maximise"},
      {SC_CLOSE, SW_SHOWNORMAL, [](HWND h) { return !IsWindow(h); }, "close"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TCountingForm form;
    form.ReadDescription(
        ParseFormDescription("object F: TCountingForm\n Width = 200\n Height = 100\nend"));
    form.CreateHandle();
    form.Show(c.shown);
    Application->ProcessMessages();
    const HWND window = form.Handle();
    ASSERT_FALSE(c.done(window));
    EnableWindow(window, FALSE);
    // Posted, as the menu does, and taken by the box's loop.
    ASSERT_TRUE(PostMessageA(window, WM_SYSCOMMAND, c.command, 0));
    Pump();
    EXPECT_FALSE(c.done(window)) << "carried out while disabled";
    EnableWindow(window, TRUE);
    Application->ProcessMessages();
    EXPECT_TRUE(c.done(window)) << "not carried out once enabled";
  }
}

// Sets a system colour for as long as the object lives, as the user choosing another colour
// scheme does.
class TSystemColour {
 public:
  TSystemColour(int element, COLORREF colour) : element_(element), saved_(GetSysColor(element)) {
    set_ = SetSysColors(1, &element_, &colour) != 0;
  }
  ~TSystemColour() {
    if (set_) SetSysColors(1, &element_, &saved_);
  }
  TSystemColour(const TSystemColour&) = delete;
  TSystemColour& operator=(const TSystemColour&) = delete;
  bool Set() const { return set_; }

 private:
  int element_;
  COLORREF saved_;
  bool set_ = false;
};

// The form's background is the button face colour of the system's scheme, which the user may
// change while the program runs: the form follows at once.
TEST(Form, BackgroundFollowsTheSystemsColourScheme) {
  TCountingForm form;
  form.ReadDescription(
      ParseFormDescription("object F: TCountingForm\n Width = 200\n Height = 100\nend"));
  form.CreateHandle();
  form.Show();
  Application->ProcessMessages();
  const auto background = [&] {
    UpdateWindow(form.Handle());
    HDC dc = GetDC(form.Handle());
    const COLORREF pixel = GetPixel(dc, 50, 40);
    ReleaseDC(form.Handle(), dc);
    return pixel;
  };
  ASSERT_EQ(background(), GetSysColor(COLOR_BTNFACE));
  for (const COLORREF scheme : {RGB(10, 120, 200), RGB(250, 240, 230)}) {
    TSystemColour face(COLOR_BTNFACE, scheme);
    ASSERT_TRUE(face.Set());
    Application->ProcessMessages();
    EXPECT_EQ(background(), scheme);
  }
  Application->ProcessMessages();
  EXPECT_EQ(background(), GetSysColor(COLOR_BTNFACE)) << "back to the scheme it started with";
}

// The GDI objects this process holds: the system's count where it keeps one; Wine's is always 0,
// and there every live entry of the process's handle table is counted instead (Wine takes a
// handle whose high word is 0 for the entry of that index, whatever its generation). 0 when
// neither works.
int GdiObjects() {
  if (const DWORD n = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS); n != 0)
    return static_cast<int>(n);
  int live = 0;
  for (std::uintptr_t index = 1; index <= 0xFFFF; ++index)
    live += GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0;
  return live;
}

// Form1 after an analysis, painted, activated, minimised, restored and resized again and again:
// none of it takes a GDI object for good, so the window never runs out of them.
TEST(Form1Resources, RepaintsAndActivationsTakeNoGdiObjects) {
  const std::filesystem::path picture = kPicturePath;
  std::error_code ec;
  std::filesystem::create_directories(picture.parent_path(), ec);
  if (ec) GTEST_SKIP() << "drive D: is not mapped for this run";
  WriteFile(picture, Rgb24Bmp(std::vector<std::vector<TColor>>(
                         300, std::vector<TColor>(400, RGBColor(10, 20, 30)))));
  TCollectedReports reports;
  TForm1 form;
  form.ReadDescription(TApplication::StoredDescription("TForm1"));
  form.CreateHandle();
  form.Show();
  Application->ProcessMessages();
  std::filesystem::remove(picture);
  ASSERT_TRUE(form.Image2->HasSurface()) << "the analysis did not run";
  auto exercise = [&](int rounds) {
    for (int i = 0; i < rounds; ++i) {
      RedrawWindow(form.Handle(), nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
      SendMessageA(form.Handle(), WM_ACTIVATE, WA_INACTIVE, 0);
      SendMessageA(form.Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
      if (i % 10 == 0) {
        ShowWindow(form.Handle(), SW_MINIMIZE);
        ShowWindow(form.Handle(), SW_RESTORE);
        SetWindowPos(form.Handle(), nullptr, 0, 0, 100 + i, 60 + i, SWP_NOMOVE | SWP_NOZORDER);
      }
      Application->ProcessMessages();
    }
  };
  exercise(20);  // what the system makes once, on first use, is made now
  const int before = GdiObjects();
  if (before == 0) GTEST_SKIP() << "no way to count GDI objects here";
  exercise(200);
  EXPECT_EQ(GdiObjects(), before);
  EXPECT_TRUE(reports.messages.empty());
}

// The main form of a run, whose activation runs a loop of its own until a quit message, as the
// system's loops for moving a window or a menu do, and closes the form meanwhile: that loop takes
// the quit message meant for the application's.
class TQuitTakingForm : public TForm {
 public:
  void TakeQuit(TObject*) {
    PostMessageA(Handle(), WM_CLOSE, 0, 0);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  }
  static const TPublishedTable& PublishedTable() {
    static const TPublishedTable table{
        "TQuitTakingForm",
        {},
        {{"TakeQuit", static_cast<TNotifyEvent>(&TQuitTakingForm::TakeQuit)}}};
    return table;
  }
  const TPublishedTable& Published() const override { return PublishedTable(); }
};

// The application object of one run, in place of the program's while it lives.
class TRunApplication {
 public:
  TRunApplication() : saved_(std::exchange(Application, &app_)) {}
  ~TRunApplication() { Application = saved_; }
  TApplication& operator*() { return app_; }

 private:
  TApplication app_;
  TApplication* saved_;
};

TEST(Application, RunEndsWhenTheMainFormIsDestroyedThoughANestedLoopTookTheQuit) {
  TQuitTakingForm* form = nullptr;
  int code = -1;
  {
    TRunApplication app;
    (*app).CreateForm(form);
    // Should the run wait for a quit message that never comes, one comes after ten seconds.
    HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const DWORD thread = GetCurrentThreadId();
    std::thread watchdog([&] {
      if (WaitForSingleObject(ended, 10000) == WAIT_TIMEOUT)
        PostThreadMessageA(thread, WM_QUIT, 99, 0);
    });
    code = (*app).Run();
    SetEvent(ended);
    watchdog.join();
    CloseHandle(ended);
    EXPECT_EQ(form->Handle(), nullptr);
  }
  EXPECT_EQ(code, 0);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

TEST(Application, TitleIsTheFileNameToItsFirstDotWithTheRestInLowerCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Program Files\\RowProfile.exe", "Rowprofile"},
      {"Z:/build/ROW.PROFILE.EXE", "Row"},
      {"c:\\bin\\forms_tests.exe", "forms_tests"},
      {"NoDot", "Nodot"},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(TApplication::TitleFromPath(path), title);
  EXPECT_EQ(Application->Title(), "forms_tests");  // this program
}

}  // namespace
}  // namespace rp::test
