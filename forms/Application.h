// The application object: creates forms from the descriptions stored with the program, runs the
// message loop until the main form closes, tracks which form is active, and reports exceptions
// in an error box.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Form.h"

namespace rp {

class TApplication {
 public:
  TApplication() = default;
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  void Initialize();

  // Creates a form of class T from the description stored as the resource named after its class
  // in capitals (TForm1: "TFORM1"). The first form created is the main form.
  // `reference` is set only once the form is built; when building fails it keeps its value.
  template <typename T>
  void CreateForm(T*& reference) {
    auto form = std::make_unique<T>();
    form->ReadDescription(StoredDescription(T::PublishedTable().className));
    form->CreateHandle();
    forms_.reserve(forms_.size() + 1);  // the push below cannot fail after this
    T* built = form.get();
    forms_.push_back(std::move(form));
    if (mainForm_ == nullptr) mainForm_ = built;
    reference = built;
  }

  // Shows the main form as the program's launcher asked (minimised, for example, from a
  // shortcut set to run minimised) and dispatches messages until the main form is destroyed or
  // a quit message comes; returns the exit code. The run ends with the main form even where a
  // loop nested in a message's handling took the quit message.
  int Run();
  // Dispatches the messages waiting, running the activations they make due; returns when there
  // are none left (a quit message is left for Run).
  void ProcessMessages();
  // The show command for the main form from the launcher's request (STARTUPINFO): minimised
  // requests open it minimised and inactive, requests not to activate (SW_SHOWNOACTIVATE,
  // SW_SHOWNA) normal and inactive, a maximised one maximised, anything else normal and active.
  // An inactive form analyses when it is first activated.
  static int MainFormShowCommand(int requested);

  // The default handler: OnException when set, otherwise an error box with the message (a full
  // stop added when the last character sorts after '.') titled with Title(); the program then
  // goes on.
  void HandleException(const std::exception& e);
  void ShowException(const std::string& message);
  // Shows `text` in an error box owned by `owner`. Where the box cannot be shown, it is tried
  // once more without an owner, and then written to the debugger's output and standard error,
  // so that no report is lost in silence. A box that goes because its owner is closed while it
  // is up was shown, and is not shown again.
  static void ShowErrorBox(HWND owner, const std::string& text, const std::string& title);
  std::function<void(const std::exception&)> OnException;

  // The program file's name up to its first '.', all but the first character in lower case.
  std::string Title() const;
  static std::string TitleFromPath(const std::string& path);

  // Called when a form's window is activated. OnActivate fires only when the active form
  // changes: re-activating the program, or a dialog closing, leaves it as it was. It fires from
  // the application's message loop (Run, ProcessMessages) once the message that activated the
  // form has been handled: an activation often comes inside the system's handling of a click or
  // of ShowWindow, whose own loops would take the input and the messages meant for them while an
  // error box raised by the handler ran its loop.
  void FormActivated(TForm* form);
  // Called when a form's window is destroyed: nothing more runs for it.
  void FormDestroyed(TForm* form);
  TForm* ActiveForm() const { return activeForm_; }
  TForm* MainForm() const { return mainForm_; }

  // Reads and parses the description stored as an RCDATA resource.
  static TDescribedObject StoredDescription(const std::string& className);

 private:
  void RunDueActivations();

  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
  TForm* activeForm_ = nullptr;
  bool mainFormDestroyed_ = false;
  std::vector<TForm*> dueActivations_;  // in the order the forms became active
};

extern TApplication* Application;

}  // namespace rp
