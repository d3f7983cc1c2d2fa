#include "Application.h"

#include <cctype>

#include "graphics/Exceptions.h"

namespace rp {

namespace {
TApplication theApplication;
}
TApplication* Application = &theApplication;

void TApplication::Initialize() {}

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

int TApplication::Run() {
  if (mainForm_ == nullptr) return 0;
  try {
    mainForm_->Show();
  } catch (const std::exception& e) {
    HandleException(e);
  }
  MSG msg;
  for (;;) {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(msg.wParam);
    if (got == -1) RaiseWin32Error("GetMessage");
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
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
  if (const auto* ours = dynamic_cast<const Exception*>(&e))
    ShowException(ours->Message());
  else
    ShowException(e.what());
}

void TApplication::ShowException(const std::string& message) {
  const std::string title = Title();
  HWND owner = activeForm_ != nullptr ? activeForm_->Handle()
               : mainForm_ != nullptr ? mainForm_->Handle()
                                      : nullptr;
  MessageBoxA(owner, ErrorReportText(message).c_str(), title.c_str(), MB_OK | MB_ICONERROR);
}

void TApplication::FormActivated(TForm* form) {
  if (form == activeForm_) return;
  activeForm_ = form;
  form->Activate();
}

void TApplication::FormDestroyed(TForm* form) {
  if (activeForm_ == form) activeForm_ = nullptr;
  if (form == mainForm_) PostQuitMessage(0);
}

}  // namespace rp
