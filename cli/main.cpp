// rowprofile: the row-profile analysis without a window. The picture, graph and form surfaces are
// in-memory canvases of the window's sizes, so the numbers and pictures are those the window shows.
#include <charconv>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "FitInput.h"
#include "OutputFiles.h"
#include "PngFile.h"
#include "graphics/Exceptions.h"
#include "graphics/MemoryCanvas.h"
#include "profile/ProfileCapture.h"
#include "profile/ProfileGraph.h"
#include "profile/QuadraticFit.h"

#ifndef RP_VERSION
#define RP_VERSION "0"
#endif

namespace {

using namespace rp;

// The window's surfaces: Image1, Image2 and the form's client area, and the form's outer size.
constexpr int kPictureWidth = 361, kPictureHeight = 249;
constexpr int kGraphWidth = 353, kGraphHeight = 273;
constexpr int kClientWidth = 751, kClientHeight = 348;
constexpr int kFormWidth = 759, kFormHeight = 375;

// Every line written to standard error begins with the program's name.
constexpr const char* kErrorPrefix = "rowprofile: ";

constexpr const char* kUsage =
    "rowprofile: usage: rowprofile [--probe] [--picture FILE.png] [--graph FILE.png] PICTURE\n"
    "rowprofile:    or: rowprofile fit [FILE]\n";

constexpr const char* kHelp =
    "rowprofile: the intensity profile of row 150 of a BMP picture.\n"
    "\n"
    "  rowprofile [--probe] [--picture FILE.png] [--graph FILE.png] PICTURE\n"
    "\n"
    "The picture is drawn at the top-left of a 361 x 249 surface and the 378 pixels\n"
    "of row 150 are read back from it (columns past the surface read 255).\n"
    "\n"
    "  (default)          print the profile as CSV: column,intensity\n"
    "  --probe            print only the intensity of pixel (112, 160)\n"
    "  --picture FILE.png also write the picture surface as a PNG file\n"
    "  --graph FILE.png   also write the 353 x 273 profile graph as a PNG file\n"
    "  --help, --version\n"
    "\n"
    "  rowprofile fit [FILE]\n"
    "\n"
    "fits y = A0 + A1 x + A2 x^2 by least squares to the x y pairs of FILE or standard\n"
    "input (one pair a line, separated by white space or a comma; '#' starts a comment)\n"
    "and prints A0 A1 A2. A singular system gives 0 0 0.\n";

struct Options {
  bool probe = false;
  std::optional<std::string> picturePng, graphPng;
  std::string picture;
};

int Usage(const std::string& problem) {
  std::cerr << kErrorPrefix << problem << "\n" << kUsage;
  return 2;
}

// Writes to standard output, checking that all of it went out.
void WriteStandardOutput(const std::string& text) {
  std::cout << text << std::flush;
  if (!std::cout) throw Exception("Cannot write the standard output");
}

int RunProfile(const Options& o) {
  TMemoryCanvas pictureSurface(kPictureWidth, kPictureHeight);
  TMemoryCanvas graphSurface(kGraphWidth, kGraphHeight);
  TMemoryCanvas formSurface(kClientWidth, kClientHeight);
  CaptureProfileFrom(o.picture, pictureSurface, formSurface);
  DrawProfileGraph(graphSurface, kFormWidth, kFormHeight);

  // Every file is complete before any takes its name; a failure, up to the last line of
  // standard output, leaves none of them behind.
  TOutputFiles files;
  if (o.picturePng) files.Add(*o.picturePng, EncodePng(pictureSurface));
  if (o.graphPng) files.Add(*o.graphPng, EncodePng(graphSurface));

  std::string text;
  if (o.probe) {
    text = formSurface.TextWrites().back().text + "\n";
  } else {
    text.reserve(16 * kProfileLength);
    text += "column,intensity\n";
    for (int x = 0; x < kProfileLength; ++x)
      text += std::to_string(x) + "," + std::to_string(static_cast<int>(Profile[x])) + "\n";
  }
  files.Commit();
  WriteStandardOutput(text);
  files.Keep();
  return 0;
}

std::string Shortest(double v) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

int RunFit(const std::vector<std::string>& args) {
  if (args.size() > 1) return Usage("fit takes at most one FILE");
  FitPoints points;
  if (args.empty() || args[0] == "-") {
    points = ReadFitPoints(std::cin);
  } else {
    std::ifstream in(args[0]);
    if (!in) throw EFOpenError(args[0]);
    points = ReadFitPoints(in);
  }
  double a0, a1, a2;
  QuadraticFit(points.X, points.Y, a0, a1, a2);
  WriteStandardOutput(Shortest(a0) + " " + Shortest(a1) + " " + Shortest(a2) + "\n");
  return 0;
}

// Runs a command, turning its exceptions into the message an error box would show.
template <typename Fn>
int Reporting(Fn fn) {
  try {
    return fn();
  } catch (const rp::Exception& e) {
    std::cerr << kErrorPrefix << rp::ErrorReportText(e.Message()) << "\n";
  } catch (const std::exception& e) {
    std::cerr << kErrorPrefix << rp::ErrorReportText(e.what()) << "\n";
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "fit")
    return Reporting([&] { return RunFit({args.begin() + 1, args.end()}); });
  Options o;
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      positional.push_back(a);
    } else if (a == "--") {
      optionsEnded = true;
    } else if (a == "--help" || a == "-h") {
      return Reporting([] {
        WriteStandardOutput(kHelp);
        return 0;
      });
    } else if (a == "--version") {
      return Reporting([] {
        WriteStandardOutput("rowprofile " RP_VERSION "\n");
        return 0;
      });
    } else if (a == "--probe") {
      o.probe = true;
    } else if (a == "--picture" || a == "--graph") {
      if (i + 1 == args.size()) return Usage(a + " needs a file name");
      (a == "--picture" ? o.picturePng : o.graphPng) = args[++i];
    } else {
      return Usage("unknown option " + a);
    }
  }
  if (positional.empty()) return Usage("no PICTURE given");
  if (positional.size() > 1) return Usage("one PICTURE expected");
  o.picture = positional[0];
  if (o.picturePng && o.graphPng && NameTheSameFile(*o.picturePng, *o.graphPng))
    return Usage("--picture and --graph name the same file");
  return Reporting([&] { return RunProfile(o); });
}
