// rowprofile-view: `rowprofile view`, in a program of its own (see cli/ViewLauncher.h).
#include <exception>

#include "ViewCommand.h"
#include "cli/system/Signals.h"
#include "cli/system/Terminal.h"

int main(int argc, char** argv) {
  using namespace rp;
  InstallSignalHandlers();
  try {
    return RunView({argv + 1, argv + argc});
  } catch (const ESignalled&) {
    EndBySignal();
  } catch (const std::exception& e) {
    ReportError(ErrorReportOf(e));
  }
  return 1;
}
