#include "ProfileRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "FitInput.h"
#include "OutputFiles.h"
#include "PngFile.h"
#include "ProfileFit.h"
#include "ProfilePlot.h"
#include "RowCapture.h"
#include "Terminal.h"
#include "graphics/MemoryCanvas.h"
#include "profile/ProfileGraph.h"
#include "profile/QuadraticFit.h"

namespace rp {
namespace {

void AppendNumber(std::string& out, int v) {
  char buf[16];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

// The profile's CSV rows, each after `prefix`: "column,intensity".
void AppendProfile(std::string& out, const std::string& prefix, const TRowProfile& p) {
  for (int x = 0; x < kProfileLength; ++x) {
    out += prefix;
    AppendNumber(out, x);
    out += ',';
    AppendNumber(out, static_cast<int>(p.intensity[x]));
    out += '\n';
  }
}

std::string Coefficients(const TParabola& f, const char* separator) {
  return Shortest(f.A0) + separator + Shortest(f.A1) + separator + Shortest(f.A2);
}

}  // namespace

std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? "\"\"" : std::string(1, c);
  return q + "\"";
}

int RunOnePicture(const TProfileOptions& o) {
  const std::string& picture = o.pictures.front();
  // The surface is kept whole only to be written out; otherwise only the rows read back are, and
  // a picture decoded in order (PNG, JPEG) is decoded no further than the last of them.
  TMemoryCanvas wholeSurface(o.picturePng ? kPictureWidth : 0, o.picturePng ? kPictureHeight : 0);
  TRowsCanvas rowsSurface(kPictureWidth, kPictureHeight, CapturedRows(o.row));
  TCanvas& pictureSurface = o.picturePng ? static_cast<TCanvas&>(wholeSurface) : rowsSurface;
  const TRowProfile p = CaptureRow(picture, o.row, pictureSurface);
  std::optional<TParabola> fit;
  if (o.fit) fit = FitProfile(p.intensity, o.firstColumn, o.lastColumn);

  // Every file is complete before any takes its name; a failure, up to the last byte of
  // standard output, leaves none of them behind.
  TOutputFiles files;
  if (o.picturePng) files.Add(*o.picturePng, EncodePng(wholeSurface));
  if (o.graphPng) {
    // The window's graph draws Profile, which the capture filled with row 150.
    Profile = p.intensity;
    TMemoryCanvas graphSurface(kGraphWidth, kGraphHeight);
    DrawProfileGraph(graphSurface, kFormWidth, kFormHeight);
    files.Add(*o.graphPng, EncodePng(graphSurface));
  }
  if (o.plotSvg) files.Add(*o.plotSvg, PlotProfileSvg({picture, o.row, p, fit}));

  std::string text;
  if (o.probe) {
    text = p.probe + "\n";
  } else if (fit) {
    text = Coefficients(*fit, " ") + "\n";
  } else {
    text.reserve(16 * kProfileLength);
    text += "column,intensity\n";
    AppendProfile(text, "", p);
  }
  files.Commit();
  WriteStandardOutput(text);
  files.Keep();
  return 0;
}

int RunSeries(const TProfileOptions& o) {
  // Standard output is written in blocks; a progress line is taken off the terminal first when
  // standard output shares it.
  constexpr std::size_t kBlock = 1 << 16;
  const bool outputOnTerminal = isatty(STDOUT_FILENO) == 1;
  TProgress progress(o.pictures.size());
  std::string out = o.probe ? "file,intensity\n"
                    : o.fit ? "file,A0,A1,A2\n"
                            : "file,column,intensity\n";
  const auto flush = [&] {
    if (out.empty()) return;
    if (outputOnTerminal) progress.Hide();
    WriteStandardOutput(out);
    out.clear();
  };

  const std::vector<int> rows = CapturedRows(o.row);
  bool failed = false;
  for (std::size_t i = 0; i < o.pictures.size(); ++i) {
    const std::string& picture = o.pictures[i];
    try {
      TRowsCanvas surface(kPictureWidth, kPictureHeight, rows);
      const TRowProfile p = CaptureRow(picture, o.row, surface);
      const std::string name = CsvField(picture) + ",";
      if (o.probe)
        out += name + p.probe + "\n";
      else if (o.fit)
        out +=
            name + Coefficients(FitProfile(p.intensity, o.firstColumn, o.lastColumn), ",") + "\n";
      else
        AppendProfile(out, name, p);
    } catch (const std::exception& e) {
      failed = true;
      flush();  // what came before the failure comes before its report
      progress.Hide();
      ReportError(picture + ": " + ErrorReportText(MessageOf(e)));
    }
    if (out.size() >= kBlock) flush();
    progress.Update(i + 1);
  }
  flush();
  return failed ? 1 : 0;
}

int RunFit(const std::optional<std::string>& file) {
  // Read directly, so that a read error is one, not the end of the input (as it is to iostreams
  // on standard input), and in pieces, so that a long line is not kept.
  int fd = STDIN_FILENO;
  struct Closer {
    int fd;
    ~Closer() {
      if (fd != STDIN_FILENO) ::close(fd);
    }
  } closer{fd};
  if (file) {
    fd = closer.fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) throw EFOpenError(*file);
  }
  TFitReader reader;
  std::string buffer(1 << 16, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (file) throw EReadError();
      throw Exception("Cannot read the standard input");
    }
    reader.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  const FitPoints points = reader.Finish();
  double a0, a1, a2;
  QuadraticFit(points.X, points.Y, a0, a1, a2);
  WriteStandardOutput(Shortest(a0) + " " + Shortest(a1) + " " + Shortest(a2) + "\n");
  return 0;
}

}  // namespace rp
