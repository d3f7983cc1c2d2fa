// rowprofile-view: `rowprofile view`, in a program of its own (see cli/ViewLauncher.h).
#include <malloc.h>

#include <exception>

#include "ViewCommand.h"
#include "cli/system/Signals.h"
#include "cli/system/Terminal.h"

int main(int argc, char** argv) {
  using namespace rp;
  InstallSignalHandlers();
#ifdef M_ARENA_MAX
  // The server's workers mostly wait on their sockets, and the page asks one thing at a time.
  // Given an arena each, every worker's first answer of a long profile (megabytes) is built in
  // fresh pages: 50 ms rather than 15 for a 14,662-point segment. Two arenas serve them all.
  mallopt(M_ARENA_MAX, 2);
#endif
  try {
    return RunView({argv + 1, argv + argc});
  } catch (const ESignalled&) {
    EndBySignal();
  } catch (const std::exception& e) {
    ReportError(ErrorReportOf(e));
  }
  return 1;
}
