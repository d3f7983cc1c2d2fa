#include "ViewCommand.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <thread>

#include "PictureStore.h"
#include "ViewApi.h"
#include "ViewServer.h"
#include "cli/input/NameList.h"
#include "cli/options/CommandLine.h"
#include "cli/options/OptionTable.h"
#include "cli/system/Signals.h"
#include "cli/system/Terminal.h"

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

// The options of `rowprofile view`, declared as the profile run's are; their values are read
// below, once the arguments are scanned.
const std::vector<TOption>& ViewOptionTable() {
  static const std::vector<TOption> table = {
      {.name = "--port",
       .valueName = "N",
       .help = "listen on port N of 127.0.0.1 (default: a free one)"},
      {.name = "--open", .help = "open the page in the browser with xdg-open"},
      {.name = "--memory",
       .valueName = "MIB",
       .help = "keep decoded pictures in up to MIB mebibytes (default " +
               std::to_string(kDefaultMemoryMiB) + ")"},
      {.name = "--files-from",
       .valueName = "FILE",
       .help = "also show the pictures named in FILE, one a line"},
      {.name = "--null",
       .shortName = '0',
       .help = "the names in the list end with a NUL byte",
       .needs = "--files-from"},
      {.name = "--help", .shortName = 'h', .help = "print this help and exit"},
  };
  return table;
}

TViewOptions ParseViewOptions(const std::vector<std::string>& args, bool& help) {
  const TScanned s = Scan(ViewOptionTable(), args, " of rowprofile view");
  CheckRelations(ViewOptionTable(), s);
  TViewOptions o;
  if (s.Has("--help")) {
    help = true;
    return o;
  }
  if (const std::string* port = s.ValueOf("--port")) {
    if (!Digits(*port, 5) || std::stoi(*port) < 1 || std::stoi(*port) > 65535)
      throw EUsageError("--port: " + *port + " is not a port from 1 to 65535");
    o.port = std::stoi(*port);
  }
  if (const std::string* memory = s.ValueOf("--memory")) {
    if (!Digits(*memory, 9))
      throw EUsageError("--memory: " + *memory + " is not a number of mebibytes");
    o.memoryMiB = std::stoull(*memory);
  }
  if (const std::string* list = s.ValueOf("--files-from")) o.filesFrom = *list;
  o.open = s.Has("--open");
  o.nullSeparated = s.Has("--null");
  o.pictures = s.positionals;
  for (const std::string& p : o.pictures)
    if (p == "-") throw EUsageError("rowprofile view reads pictures from files, not -");
  if (o.pictures.empty() && !o.filesFrom) throw EUsageError("no PICTURE given");
  return o;
}

// A page that sends the browser on to the address, in a directory of its own that only this
// user can enter: xdg-open, and the browser it starts, are given the page's path, not the address,
// since any local user can read a program's arguments and the address holds the token. Removed
// with the server.
class TLaunchPage {
 public:
  explicit TLaunchPage(const std::string& address) {
    std::string base = "/tmp";
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"})
      if (const char* v = std::getenv(name); v != nullptr && *v == '/') {
        base = v;
        break;
      }
    std::string pattern = base + "/rowprofile-view-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
      throw Exception("Cannot make a directory in " + base, std::strerror(errno));
    dir_ = pattern;
    path_ = dir_ + "/open.html";
    const std::string page =
        "<!DOCTYPE html>\n<meta charset=\"utf-8\">\n<meta http-equiv=\"refresh\" content=\"0;url=" +
        address + "\">\n<title>rowprofile view</title>\n<p><a href=\"" + address +
        "\">rowprofile view</a></p>\n";
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool written =
        fd >= 0 && write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
    const int error = errno;
    if (fd >= 0) close(fd);
    if (!written) {
      Remove();
      throw Exception("Cannot write " + path_, std::strerror(error));
    }
  }
  ~TLaunchPage() { Remove(); }
  TLaunchPage(const TLaunchPage&) = delete;
  TLaunchPage& operator=(const TLaunchPage&) = delete;

  const std::string& Path() const { return path_; }

 private:
  void Remove() {
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }

  std::string dir_, path_;
};

// xdg-open on the launch page, not waited for in this thread: it may start the browser and wait
// for it.
void OpenInBrowser(const std::string& page, const std::string& address) {
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(page.c_str()), nullptr};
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

// Whether `s` is UTF-8: no byte sequence that is not one, no surrogate, no overlong form.
bool IsUtf8(std::string_view s) {
  for (std::size_t k = 0; k < s.size();) {
    const auto c = static_cast<unsigned char>(s[k]);
    const std::size_t n = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
    if (n == 0 || k + n > s.size()) return false;
    std::uint32_t v = n == 1 ? c : c & (0x7f >> n);
    for (std::size_t j = 1; j < n; ++j) {
      const auto d = static_cast<unsigned char>(s[k + j]);
      if ((d >> 6) != 2) return false;
      v = v << 6 | (d & 0x3f);
    }
    static const std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < kLeast[n] || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return false;
    k += n;
  }
  return true;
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
        std::string(
            "rowprofile view: the pictures and their profiles in a browser.\n"
            "\n"
            "  rowprofile view [OPTIONS] PICTURE...\n"
            "\n"
            "Serves a page on 127.0.0.1 and prints its address, with the token every request\n"
            "needs. Click a row, shift-click a column or drag a segment; the page shows the\n"
            "profile that rowprofile --native gives, and the command line that gives it.\n"
            "Ctrl-C ends it.\n"
            "\n"
            "Options:\n") +
        OptionsHelp(ViewOptionTable()));
    return 0;
  }
  // The page shows the names, and the command lines it gives name the files: a name that is not
  // text cannot be shown, nor copied back as the same bytes.
  const auto checkName = [](const std::string& name) {
    if (!IsUtf8(name))
      throw Exception(name +
                      ": the name is not UTF-8 text, which the page cannot show; give the "
                      "file a name that is (a link will do)");
  };
  if (o.filesFrom) checkName(*o.filesFrom);
  std::vector<std::string> names = o.pictures;
  TSeriesNames series{o.pictures, o.filesFrom, o.nullSeparated};
  if (o.filesFrom) {
    TNameList list(*o.filesFrom, o.nullSeparated ? '\0' : '\n');
    while (auto name = list.Next()) names.push_back(std::move(*name));
  }
  if (names.empty()) throw Exception("the list " + *o.filesFrom + " names no picture");
  for (const std::string& name : names) checkName(name);
  // A list read from standard input cannot be read again by the series' command line: it names
  // the pictures themselves.
  if (o.filesFrom && *o.filesFrom == "-") series = TSeriesNames{names, std::nullopt, false};
  TPictureStore store(names, o.memoryMiB << 20, [](const std::string& line) { ReportError(line); });
  TViewApi api(store, series);
  TViewServer server(api, NewToken(), o.port);
  WriteStandardOutput(server.Address() + "\n");
  // Ctrl-C is held and seen here: the server stops, the launch page goes, and then the run ends
  // by the signal.
  THoldSignals hold;
  std::optional<TLaunchPage> launch;
  if (o.open) {
    try {
      launch.emplace(server.Address());
      OpenInBrowser(launch->Path(), server.Address());
    } catch (const Exception& e) {
      ReportError(ErrorReportOf(e) + "; open the address in a browser");
    }
  }
  std::promise<void> served;
  std::future<void> stopped = served.get_future();
  std::thread serving([&server, &served] {
    server.Run();
    served.set_value();
  });
  try {
    for (;;) {
      ThrowIfSignalled();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  } catch (...) {
    server.Stop();
    // The server waits for its workers, and a connection that trickles bytes keeps one reading
    // for as long as it goes on. The run ends all the same, a moment later, without waiting:
    // the launch page goes, and the process ends by the signal with the workers in it.
    if (stopped.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
      launch.reset();
      EndBySignal();
    }
    serving.join();
    throw;
  }
}

}  // namespace rp
