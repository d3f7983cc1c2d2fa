#include "ViewCommand.h"

#include <spawn.h>
#include <sys/wait.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <optional>
#include <thread>

#include "PictureStore.h"
#include "ViewApi.h"
#include "ViewServer.h"
#include "cli/CommandLine.h"
#include "cli/NameList.h"
#include "cli/Signals.h"
#include "cli/Terminal.h"

extern char** environ;

namespace rp {
namespace {

constexpr const char* kViewUsage =
    "rowprofile: usage: rowprofile view [--port N] [--open] [--memory MIB] "
    "[--files-from FILE [-0]] PICTURE...\n";

// Decoded pictures kept in memory, unless --memory says: enough for a 12000 x 9000 colour
// picture of 8-bit samples and a few smaller ones.
constexpr std::uint64_t kDefaultMemoryMiB = 1024;

struct TViewOptions {
  std::vector<std::string> pictures;
  std::optional<std::string> filesFrom;
  bool nullSeparated = false;
  bool open = false;
  int port = 0;
  std::uint64_t memoryMiB = kDefaultMemoryMiB;
};

bool Digits(const std::string& s, std::size_t most) {
  return !s.empty() && s.size() <= most &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

TViewOptions ParseViewOptions(const std::vector<std::string>& args, bool& help) {
  CLI::App app("rowprofile view: the pictures and their profiles in a browser", "rowprofile view");
  TViewOptions o;
  std::string port, memory;
  app.add_option("--port", port, "listen on port N of 127.0.0.1 (default: a free one)")
      ->type_name("N");
  app.add_flag("--open", o.open, "open the page in the browser with xdg-open");
  app.add_option("--memory", memory,
                 "keep decoded pictures in up to MIB mebibytes (default " +
                     std::to_string(kDefaultMemoryMiB) + ")")
      ->type_name("MIB");
  app.add_option("--files-from", o.filesFrom, "also show the pictures named in FILE, one a line")
      ->type_name("FILE");
  app.add_flag("-0,--null", o.nullSeparated, "the names in the list end with a NUL byte");
  app.add_option("PICTURE", o.pictures, "BMP, PNG, TIFF or JPEG pictures");
  try {
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
  } catch (const CLI::CallForHelp&) {
    help = true;
    return o;
  } catch (const CLI::ParseError& e) {
    throw EUsageError(e.what());
  }
  if (!port.empty()) {
    if (!Digits(port, 5) || std::stoi(port) < 1 || std::stoi(port) > 65535)
      throw EUsageError(port + " is not a port from 1 to 65535");
    o.port = std::stoi(port);
  }
  if (!memory.empty()) {
    if (!Digits(memory, 9)) throw EUsageError(memory + " is not a number of mebibytes");
    o.memoryMiB = std::stoull(memory);
  }
  if (o.nullSeparated && !o.filesFrom) throw EUsageError("--null needs --files-from");
  for (const std::string& p : o.pictures)
    if (p == "-") throw EUsageError("rowprofile view reads pictures from files, not -");
  if (o.pictures.empty() && !o.filesFrom) throw EUsageError("no PICTURE given");
  return o;
}

// xdg-open, not waited for in this thread: it may start the browser and wait for it.
void OpenInBrowser(const std::string& address) {
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(address.c_str()), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
    ReportError("cannot start xdg-open: open " + address + " in a browser");
    return;
  }
  std::thread([pid] {
    int status;
    waitpid(pid, &status, 0);
  }).detach();
}

}  // namespace

int RunView(const std::vector<std::string>& args) {
  TViewOptions o;
  bool help = false;
  try {
    o = ParseViewOptions(args, help);
  } catch (const EUsageError& e) {
    ReportError(e.Message());
    WriteStandardError(kViewUsage);
    return 2;
  }
  if (help) {
    WriteStandardOutput(
        "rowprofile view: the pictures and their profiles in a browser.\n"
        "\n"
        "  rowprofile view [OPTIONS] PICTURE...\n"
        "\n"
        "Serves a page on 127.0.0.1 and prints its address, with the token every request needs.\n"
        "Click a row, shift-click a column or drag a segment; the page shows the profile that\n"
        "rowprofile --native gives, and the command line that gives it. Ctrl-C ends it.\n"
        "\n"
        "Options:\n"
        "  --port N           listen on port N (default: a free one)\n"
        "  --open             open the page with xdg-open\n"
        "  --memory MIB       keep decoded pictures in up to MIB mebibytes (default 1024)\n"
        "  --files-from FILE  also show the pictures named in FILE, one a line\n"
        "  -0, --null         the names in the list end with a NUL byte\n"
        "  -h, --help         print this help and exit\n");
    return 0;
  }
  std::vector<std::string> names = o.pictures, series = o.pictures;
  if (o.filesFrom) {
    TNameList list(*o.filesFrom, o.nullSeparated ? '\0' : '\n');
    while (auto name = list.Next()) names.push_back(std::move(*name));
    series.insert(series.end(), {"--files-from", *o.filesFrom});
    if (o.nullSeparated) series.push_back("--null");
  }
  if (names.empty()) throw Exception("the list " + *o.filesFrom + " names no picture");
  TPictureStore store(names, o.memoryMiB << 20, [](const std::string& line) { ReportError(line); });
  TViewApi api(store, series);
  TViewServer server(api, NewToken(), o.port);
  WriteStandardOutput(server.Address() + "\n");
  if (o.open) OpenInBrowser(server.Address());
  // Ctrl-C is held and seen here: the server stops, and then the run ends by the signal.
  THoldSignals hold;
  std::thread serving([&server] { server.Run(); });
  try {
    for (;;) {
      ThrowIfSignalled();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  } catch (...) {
    server.Stop();
    serving.join();
    throw;
  }
}

}  // namespace rp
