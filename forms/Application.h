// The application object: creates forms from the descriptions stored with the program, runs the
// message loop until the main form closes, tracks which form is active, and reports exceptions
// in an error box.
#pragma once

#include <windows.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Form.h"

namespace rp {

class TApplication {
 public:
  TApplication() = default;
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  void Initialize();

  // Creates a form of class T from the description stored as the resource named after its class
  // in capitals (TForm1: "TFORM1"). The first form created is the main form.
  template <typename T>
  void CreateForm(T*& reference) {
    auto form = std::make_unique<T>();
    reference = form.get();
    form->ReadDescription(StoredDescription(T::PublishedTable().className));
    form->CreateHandle();
    if (mainForm_ == nullptr) mainForm_ = form.get();
    forms_.push_back(std::move(form));
  }

  // Shows the main form and dispatches messages until it is closed; returns the exit code.
  int Run();

  // The default handler: shows the message in an error box (a full stop added when the last
  // character sorts after '.') titled with Title(); the program then goes on.
  void HandleException(const std::exception& e);
  void ShowException(const std::string& message);

  // The program file's name up to its first '.', all but the first character in lower case.
  std::string Title() const;
  static std::string TitleFromPath(const std::string& path);

  // Called when a form's window is activated. OnActivate fires only when the active form
  // changes: re-activating the program, or a dialog closing, leaves it as it was.
  void FormActivated(TForm* form);
  void FormDestroyed(TForm* form);
  TForm* ActiveForm() const { return activeForm_; }
  TForm* MainForm() const { return mainForm_; }

  // Reads and parses the description stored as an RCDATA resource.
  static TDescribedObject StoredDescription(const std::string& className);

 private:
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
  TForm* activeForm_ = nullptr;
};

extern TApplication* Application;

}  // namespace rp
