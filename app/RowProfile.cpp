// The program's entry: initialise the application, create Form1 from its stored description,
// run until Form1 is closed.
#include <windows.h>

#include "forms/Application.h"
#include "mainwin/Unit1.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  using namespace rp;
  try {
    Application->Initialize();
    Application->CreateForm(Form1);
    return Application->Run();
  } catch (const std::exception& e) {
    Application->HandleException(e);
    return 1;
  }
}
