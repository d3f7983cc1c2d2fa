#include "Application.h"

#include <cctype>

#include "graphics/Exceptions.h"

namespace rp {

namespace {
TApplication theApplication;
}
TApplication* Application = &theApplication;

void TApplication::Initialize() {}

TApplication::~TApplication() {
  // The forms go first: each tells the application on its way out.
  forms_.clear();
}

TDescribedObject TApplication::StoredDescription(const std::string& className) {
  std::string resource = className;
  for (char& c : resource) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  HRSRC info = FindResourceA(nullptr, resource.c_str(), MAKEINTRESOURCEA(10));  // RT_RCDATA
  if (info == nullptr) throw EFormDescriptionError("Resource " + resource + " not found");
  HGLOBAL data = LoadResource(nullptr, info);
  const void* bytes = data ? LockResource(data) : nullptr;
  if (bytes == nullptr) RaiseWin32Error("LoadResource");
  return ParseFormDescription(
      std::string_view(static_cast<const char*>(bytes), SizeofResource(nullptr, info)));
}

int TApplication::MainFormShowCommand(int requested) {
  switch (requested) {
    case SW_SHOWMINNOACTIVE:
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_FORCEMINIMIZE:
      return SW_SHOWMINNOACTIVE;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
      return requested;
    case SW_SHOWMAXIMIZED:
      return SW_SHOWMAXIMIZED;
    default:
      return SW_SHOWNORMAL;
  }
}

int TApplication::Run() {
  if (mainForm_ == nullptr) return 0;
  try {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    const bool asked = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0;
    mainForm_->Show(MainFormShowCommand(asked ? startup.wShowWindow : SW_SHOWNORMAL));
  } catch (const std::exception& e) {
    HandleException(e);
  }
  MSG msg;
  for (;;) {
    RunDueActivations();
    if (mainFormDestroyed_) return 0;
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(msg.wParam);
    if (got == -1) RaiseWin32Error("GetMessage");
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void TApplication::ProcessMessages() {
  MSG msg;
  for (;;) {
    RunDueActivations();
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return;
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void TApplication::RunDueActivations() {
  while (!dueActivations_.empty()) {
    TForm* form = dueActivations_.front();
    dueActivations_.erase(dueActivations_.begin());
    try {
      form->Activate();
    } catch (const std::exception& e) {
      HandleException(e);
    } catch (...) {
      HandleException(Exception("Unknown error"));
    }
  }
}

std::string TApplication::Title() const {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return TitleFromPath(std::string(path, n));
}

std::string TApplication::TitleFromPath(const std::string& path) {
  std::string name = path;
  if (const auto slash = name.find_last_of("\\/"); slash != std::string::npos)
    name = name.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  for (std::size_t i = 1; i < name.size(); ++i)
    name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  return name;
}

void TApplication::HandleException(const std::exception& e) {
  if (OnException) {
    OnException(e);
    return;
  }
  ShowException(MessageOf(e));
}

void TApplication::ShowException(const std::string& message) {
  const std::string title = Title();
  HWND owner = activeForm_ != nullptr ? activeForm_->Handle()
               : mainForm_ != nullptr ? mainForm_->Handle()
                                      : nullptr;
  ShowErrorBox(owner, ErrorReportText(message), title);
}

void TApplication::ShowErrorBox(HWND owner, const std::string& text, const std::string& title) {
  // An owner that is already gone would keep the box from showing.
  if (owner != nullptr && !IsWindow(owner)) owner = nullptr;
  // A box that was shown answers with the button that closed it; a failure is 0 (Wine: -1).
  if (MessageBoxA(owner, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR) > 0) return;
  // A box whose owner was closed while it was up went with it: it was shown, and the user who
  // closed the window does not want it again.
  if (owner != nullptr && !IsWindow(owner)) return;
  // The box could not be shown (an owner being destroyed, no memory for the dialog).
  if (owner != nullptr &&
      MessageBoxA(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL) > 0)
    return;
  const std::string line = title + ": " + text + "\n";
  OutputDebugStringA(line.c_str());
  DWORD written = 0;
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err != nullptr && err != INVALID_HANDLE_VALUE)
    WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void TApplication::FormActivated(TForm* form) {
  if (form == activeForm_) return;
  activeForm_ = form;
  dueActivations_.push_back(form);
  // Wakes the loop where the activation came while it waited for a message. Should the post
  // fail, the activation runs after the next message instead.
  PostMessageA(form->Handle(), TForm::kActivationDue, 0, 0);
}

void TApplication::FormDestroyed(TForm* form) {
  if (activeForm_ == form) activeForm_ = nullptr;
  std::erase(dueActivations_, form);
  if (form == mainForm_) {
    mainFormDestroyed_ = true;
    PostQuitMessage(0);  // cannot fail: it sets a flag of the thread
  }
}

}  // namespace rp
