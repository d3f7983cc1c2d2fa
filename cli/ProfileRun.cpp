#include "ProfileRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>

#include "FitInput.h"
#include "NameList.h"
#include "NativeCsv.h"
#include "OutputFiles.h"
#include "PngFile.h"
#include "ProfileFit.h"
#include "ProfilePlot.h"
#include "RowCapture.h"
#include "SeriesPipeline.h"
#include "Signals.h"
#include "Terminal.h"
#include "graphics/MemoryCanvas.h"
#include "pictures/LoadPicture.h"
#include "profile/NativeProfile.h"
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

// The positions of a native profile that enter --fit: first to last, both included, checked
// against the profile's length.
std::pair<std::int64_t, std::int64_t> FitPositions(const TProfileOptions& o, std::int64_t length) {
  const std::int64_t last = o.lastPosition < 0 ? length - 1 : o.lastPosition;
  if (last >= length)
    throw EOutsidePicture("positions " + std::to_string(o.firstPosition) + ":" +
                          std::to_string(last) + " are outside the profile's " +
                          std::to_string(length) + " positions");
  return {o.firstPosition, last};
}

// A native profile of one picture, kept whole: for the fit and the plot.
struct TNativeResult {
  std::vector<TNativeSample> samples;
  std::uint32_t maxValue = 255;
  int channels = 3;
  std::optional<TParabola> fit;
};

// Samples the profile of `source`. With --fit and no plot only the fitted positions are kept.
// The most positions a plot draws: an SVG of more would be too large to open, and keeping them
// all would let a header that declares billions of rows take all the memory there is.
constexpr std::int64_t kMostPlotted = std::int64_t{1} << 22;

TNativeResult SampleWhole(const TProfileOptions& o, const TSampleSource& source) {
  const std::int64_t length = NativeProfileLength(o.where, source.Format());
  TNativeResult r;
  r.maxValue = source.Format().maxValue;
  r.channels = source.Format().channels;
  std::pair<std::int64_t, std::int64_t> fitted{0, length - 1};
  if (o.fit) fitted = FitPositions(o, length);
  // The samples are kept only to be plotted or printed; the fit sums them as they come, in the
  // order QuadraticFit sums them, so that its result is the same to the bit.
  const bool keep = o.plotSvg.has_value() || !o.fit;
  if (o.plotSvg && length > kMostPlotted)
    throw Exception("the profile has " + std::to_string(length) + " positions, more than the " +
                    std::to_string(kMostPlotted) + " a plot can show");
  TQuadraticSums sums;
  std::vector<double> x, y;
  SampleNativeProfile(source, o.where, [&](std::span<const TNativeSample> piece) {
    ThrowIfSignalled();
    x.clear();
    y.clear();
    for (const TNativeSample& s : piece) {
      if (keep) r.samples.push_back(s);
      if (o.fit && s.index >= fitted.first && s.index <= fitted.second) {
        x.push_back(static_cast<double>(s.index));
        y.push_back(s.value);
      }
    }
    if (!x.empty()) sums.Add(x, y);
  });
  if (o.fit) {
    TParabola p;
    p.firstColumn = static_cast<int>(std::min<std::int64_t>(fitted.first, INT32_MAX));
    p.lastColumn = static_cast<int>(std::min<std::int64_t>(fitted.second, INT32_MAX));
    sums.Fit(p.A0, p.A1, p.A2);
    r.fit = p;
  }
  return r;
}

// The files a run of one picture writes, each with the option that names it (--plot - is
// standard output, not a file).
TOutput PictureOutput(const TProfileOptions& o) {
  return {"--picture", *o.picturePng, TOutputKind::Png};
}
TOutput GraphOutput(const TProfileOptions& o) {
  return {"--graph", *o.graphPng, TOutputKind::Png};
}
TOutput PlotOutput(const TProfileOptions& o) {
  return {"--plot", *o.plotSvg, TOutputKind::Svg};
}

// Before anything is read: an output that names a file of another kind (a shell's
// `--plot *.bmp` names a picture) ends the run with the file left as it is.
void CheckOutputKinds(const TProfileOptions& o) {
  if (o.picturePng) CheckOutputKind(PictureOutput(o));
  if (o.graphPng) CheckOutputKind(GraphOutput(o));
  if (o.plotSvg && !PlotsToStandardOutput(o)) CheckOutputKind(PlotOutput(o));
}

// One picture with --native: the CSV streamed as it is sampled (or the fit), and the plot.
int RunNativePicture(const TProfileOptions& o) {
  const std::string& picture = o.pictures.front();
  const TBitmap bitmap = LoadPicture(picture);
  const auto source = bitmap.Samples();
  if (!o.fit && !o.plotSvg) {
    // Printed in blocks as it is sampled: memory stays flat however long the profile. A position
    // outside the picture fails before anything is printed.
    constexpr std::size_t kBlock = 1 << 16;
    std::string text = o.noHeader ? "" : std::string(PositionHeading(o.where)) + "\n";
    SampleNativeProfile(*source, o.where, [&](std::span<const TNativeSample> block) {
      AppendNative(text, "", o.where, block);
      if (text.size() >= kBlock) {
        WriteStandardOutput(text);
        text.clear();
      }
    });
    WriteStandardOutput(text);
    return 0;
  }
  const TNativeResult r = SampleWhole(o, *source);
  TOutputFiles files;
  std::string text;
  if (o.plotSvg) {
    std::string svg = PlotNativeSvg({picture, o.where, r.channels, r.maxValue, r.samples, r.fit});
    if (PlotsToStandardOutput(o))
      text = std::move(svg);
    else
      files.Add(PlotOutput(o), svg);
  }
  if (PlotsToStandardOutput(o)) {
  } else if (r.fit) {
    text = Coefficients(*r.fit, " ") + "\n";
  } else {
    if (!o.noHeader) text = std::string(PositionHeading(o.where)) + "\n";
    AppendNative(text, "", o.where, r.samples);
  }
  files.Commit();
  WriteStandardOutput(text);
  files.Keep();
  return 0;
}

}  // namespace

std::string SeriesHeading(const TProfileOptions& o) {
  if (o.native)
    return o.fit ? "file,A0,A1,A2\n" : "file," + std::string(PositionHeading(o.where)) + "\n";
  return o.probe ? "file,intensity\n" : o.fit ? "file,A0,A1,A2\n" : "file,column,intensity\n";
}

void SeriesRows(const TProfileOptions& o, const std::string& picture, TPictureLines& lines) {
  const std::string name = CsvField(picture) + ",";
  std::string out;
  if (o.native) {
    const TBitmap bitmap = LoadPicture(picture);
    const auto source = bitmap.Samples();
    // What decoding it takes, about: a library's two rows and ours, as wide as the picture. Very
    // wide pictures then take their turns rather than all decoding at once.
    const TSampleFormat& f = source->Format();
    const std::uint64_t decoding = static_cast<std::uint64_t>(f.width) *
                                   static_cast<std::uint64_t>(f.channels) *
                                   (f.maxValue > 255 ? 6 : 4);
    lines.Reserve(static_cast<std::size_t>(std::min<std::uint64_t>(decoding, SIZE_MAX)));
    if (o.fit) {
      lines.Append(name + Coefficients(*SampleWhole(o, *source).fit, ",") + "\n");
      return;
    }
    SampleNativeProfile(*source, o.where, [&](std::span<const TNativeSample> piece) {
      ThrowIfSignalled();  // a profile may run long: 2^31 points of a picture that large
      AppendNative(out, name, o.where, piece);
      lines.Append(out);
      out.clear();
    });
    return;
  }
  TRowsCanvas surface(kPictureWidth, kPictureHeight, CapturedRows(o.row));
  const TRowProfile p = CaptureRow(picture, o.row, surface);
  if (o.probe)
    out = name + p.probe + "\n";
  else if (o.fit)
    out = name + Coefficients(FitProfile(p.intensity, o.firstColumn, o.lastColumn), ",") + "\n";
  else
    AppendProfile(out, name, p);
  lines.Append(out);
}

std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? "\"\"" : std::string(1, c);
  return q + "\"";
}

int RunOnePicture(const TProfileOptions& o) {
  CheckOutputKinds(o);
  if (o.native) return RunNativePicture(o);
  const std::string& picture = o.pictures.front();
  // Only --picture shows the whole surface; otherwise the rows that are read back are all that
  // is decoded, as in a series.
  std::optional<TMemoryCanvas> wholeSurface;
  std::optional<TRowsCanvas> rowsSurface;
  TCanvas& pictureSurface =
      o.picturePng ? static_cast<TCanvas&>(wholeSurface.emplace(kPictureWidth, kPictureHeight))
                   : rowsSurface.emplace(kPictureWidth, kPictureHeight, CapturedRows(o.row));
  const TRowProfile p = CaptureRow(picture, o.row, pictureSurface);
  std::optional<TParabola> fit;
  if (o.fit) fit = FitProfile(p.intensity, o.firstColumn, o.lastColumn);

  // Every file is complete before any takes its name; a failure, up to the last byte of
  // standard output, leaves none of them behind.
  TOutputFiles files;
  if (o.picturePng) files.Add(PictureOutput(o), EncodePng(*wholeSurface));
  if (o.graphPng) {
    // The window's graph draws Profile, which the capture filled with row 150.
    Profile = p.intensity;
    TMemoryCanvas graphSurface(kGraphWidth, kGraphHeight);
    DrawProfileGraph(graphSurface, kFormWidth, kFormHeight);
    files.Add(GraphOutput(o), EncodePng(graphSurface));
  }
  std::string text;
  if (o.plotSvg) {
    std::string svg = PlotProfileSvg({picture, o.row, p, fit});
    if (PlotsToStandardOutput(o))
      text = std::move(svg);
    else
      files.Add(PlotOutput(o), svg);
  }

  if (PlotsToStandardOutput(o)) {
  } else if (o.probe) {
    text = p.probe + "\n";
  } else if (fit) {
    text = Coefficients(*fit, " ") + "\n";
  } else {
    text.reserve(16 * kProfileLength);
    if (!o.noHeader) text += "column,intensity\n";
    AppendProfile(text, "", p);
  }
  files.Commit();
  WriteStandardOutput(text);
  files.Keep();
  return 0;
}

int RunSeries(const TProfileOptions& o) {
  std::optional<TNameList> list;
  if (o.filesFrom) list.emplace(*o.filesFrom, o.nullSeparated ? '\0' : '\n');
  TSeriesPipeline series;
  series.names = &o.pictures;
  series.list = list ? &*list : nullptr;
  series.jobs = o.jobs != 0 ? o.jobs : ProcessorsAvailable();
  if (!o.noHeader) series.header = SeriesHeading(o);
  return RunSeriesPipeline(series, [&o](const std::string& picture, TPictureLines& lines) {
    SeriesRows(o, picture, lines);
  });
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
    if (file->empty()) throw EFOpenError(*file, std::string("the name is empty"));
    fd = closer.fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) throw EFOpenError(*file, errno);
    if (S_ISDIR(st.st_mode)) throw EFOpenError(*file, EISDIR);
  }
  // The points are summed a block at a time as they are read, so memory does not grow with the
  // input. A fault of the sums is reported once the whole input has been read: a line that is
  // not a pair, further on, is reported first, as when the fit came after the reading.
  TQuadraticSums sums;
  std::exception_ptr fault;
  TFitReader reader([&](FitPoints& points) {
    if (fault) return;
    try {
      sums.Add(points.X, points.Y);
    } catch (const Exception&) {
      fault = std::current_exception();
    }
  });
  std::string buffer(1 << 16, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (file) throw EStreamError("Stream read error", std::strerror(errno));
      throw Exception("Cannot read the standard input", std::strerror(errno));
    }
    reader.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  reader.Finish();
  if (fault) std::rethrow_exception(fault);
  double a0, a1, a2;
  sums.Fit(a0, a1, a2);
  WriteStandardOutput(Shortest(a0) + " " + Shortest(a1) + " " + Shortest(a2) + "\n");
  return 0;
}

}  // namespace rp
