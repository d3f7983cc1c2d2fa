// rowprofile: the row-profile analysis without a window. The picture, graph and form surfaces are
// in-memory canvases of the window's sizes, so the numbers and pictures are those the window shows.
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>
#ifdef __GLIBC__  // known once a C library header is in
#include <malloc.h>
#endif

#include "cli/options/CommandLine.h"
#include "cli/runs/Runs.h"
#include "cli/runs/ViewLauncher.h"
#include "cli/system/Signals.h"
#include "cli/system/Terminal.h"

namespace {

using namespace rp;

int Run(const std::vector<std::string>& args) {
  if (!args.empty() && args.front() == "view") ExecView({args.begin() + 1, args.end()});
  TCommandLine c;
  try {
    c = ParseCommandLine(args);
  } catch (const EUsageError& e) {
    ReportError(e.Message());
    WriteStandardError(kUsageLines);
    return 2;
  }
  switch (c.action) {
    case TCommandLine::TAction::Help:
      WriteStandardOutput(HelpText());
      return 0;
    case TCommandLine::TAction::Version:
      WriteStandardOutput("rowprofile " RP_VERSION "\n");
      return 0;
    case TCommandLine::TAction::Fit:
      return RunFit(c.fitFile);
    case TCommandLine::TAction::Profile:
      break;
  }
  return c.profile.Several() ? RunSeries(c.profile) : RunOnePicture(c.profile);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // One heap for every thread: a series' workers each free the rows of wide pictures, and a heap
  // of their own apiece would keep that memory, so that it grew with --jobs.
  mallopt(M_ARENA_MAX, 1);
#endif
  InstallSignalHandlers();
  // An error that ends the run is reported as the window's error box would show it.
  try {
    return Run({argv + 1, argv + argc});
  } catch (const ESignalled&) {
    EndBySignal();
  } catch (const std::exception& e) {
    ReportError(ErrorReportOf(e));
  }
  return 1;
}
