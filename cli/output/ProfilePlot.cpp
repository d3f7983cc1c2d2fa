#include "ProfilePlot.h"

#include <algorithm>
#include <cmath>

#include "Numbers.h"

namespace rp {
namespace {

// The chart's geometry, in SVG user units (pixels): the plot area and how columns and
// intensities map onto it.
constexpr double kWidth = 760, kHeight = 460;
constexpr double kLeft = 64, kRight = 736, kTop = 84, kBottom = 404;
constexpr int kColumnTick = 50, kIntensityTick = 50;

double X(double column) {
  return kLeft + column * (kRight - kLeft) / kLastColumn;
}
// Intensities keep a little room from the edges, so that a profile at 0 or 255 is not drawn on
// the axis or the top edge.
constexpr double kPad = 6;
double Y(double intensity) {
  return kBottom - kPad - intensity * (kBottom - kTop - 2 * kPad) / 255.0;
}

constexpr const char* kProfileColour = "#1f5fa8";
constexpr const char* kProbeColour = "#c0392b";
constexpr const char* kFitColour = "#e07b00";
constexpr const char* kStripeColour = "#1a8a4a";

// A coordinate: at most two decimals, no trailing zeros.
std::string Num(double v) {
  std::string s = Printed("%.2f", v);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// A number for people, with `digits` significant digits: plain between 0.001 and 99999,
// otherwise as m × 10ⁿ with the exponent in superscript digits; every minus sign U+2212.
std::string ForPeople(double v, int digits) {
  static const char* const kMinus = "\u2212";
  if (v == 0 || !std::isfinite(v)) {
    if (std::isnan(v)) return "nan";
    if (v == 0) return "0";
    return std::string(v < 0 ? kMinus : "") + "\u221E";
  }
  const std::string e = Printed(("%." + std::to_string(digits - 1) + "e").c_str(), std::fabs(v));
  const auto at = e.find('e');
  const int exponent = std::stoi(e.substr(at + 1));
  std::string mantissa = e.substr(0, at);
  const auto trim = [](std::string t) {
    if (t.find('.') == std::string::npos) return t;
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
    return t;
  };
  std::string out = v < 0 ? kMinus : "";
  if (exponent >= -3 && exponent < 5) {
    const int decimals = std::max(0, digits - 1 - exponent);
    return out + trim(Printed(("%." + std::to_string(decimals) + "f").c_str(), std::fabs(v)));
  }
  static const char* const kSuperscript[] = {"\u2070", "\u00B9", "\u00B2", "\u00B3", "\u2074",
                                             "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
  std::string power = exponent < 0 ? "\u207B" : "";
  for (const char d : std::to_string(std::abs(exponent))) power += kSuperscript[d - '0'];
  return out + trim(mantissa) + " \u00D7 10" + power;
}

std::string Coefficient(double v) {
  return ForPeople(v, 4);
}

// Text as a chart shows it: every byte that is not part of valid UTF-8, or a character XML does
// not allow (control characters), replaced by U+FFFD, a tab by a space, so that any file name
// makes a valid document.
std::string Shown(std::string_view s) {
  static const std::string kReplacement = "\xEF\xBF\xBD";
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c == '\t')
        out += ' ';
      else
        out += c < 0x20 || c == 0x7F ? kReplacement : std::string(1, static_cast<char>(c));
      ++i;
      continue;
    }
    // The length of the sequence and the smallest code point it may encode.
    std::size_t n;
    char32_t cp, least;
    if ((c & 0xE0) == 0xC0) {
      n = 2, cp = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      n = 3, cp = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      n = 4, cp = c & 0x07, least = 0x10000;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t k = 1;
    for (; k < n && i + k < s.size(); ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) break;
      cp = (cp << 6) | (t & 0x3F);
    }
    const bool valid = k == n && cp >= least && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF) &&
                       cp != 0xFFFE && cp != 0xFFFF;
    if (valid)
      out.append(s.substr(i, n));
    else
      out += kReplacement;
    i += valid ? n : 1;  // each byte of a broken sequence is replaced on its own
  }
  return out;
}

// Text as XML character data: shown as above, markup escaped.
std::string XmlText(std::string_view s) {
  std::string out;
  for (const char c : Shown(s)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The width of a title, shown text (valid UTF-8), for fitting it to the chart: the advances of
// DejaVu Sans Bold, the first font the chart asks for, in 1/2048 em, for ' ' to '~'; any other
// character is counted as wide as U+FFFD, which is wider than 19 in 20 of the font's characters.
constexpr int kAdvances[] = {
    713,  934,  1067, 1716, 1425, 2052, 1786, 627,  936,  936,  1071, 1716, 778,  850,  778,  748,
    1425, 1425, 1425, 1425, 1425, 1425, 1425, 1425, 1425, 1425, 819,  819,  1716, 1716, 1716, 1188,
    2048, 1585, 1561, 1503, 1700, 1399, 1399, 1681, 1714, 762,  762,  1587, 1305, 2038, 1714, 1741,
    1501, 1741, 1577, 1475, 1397, 1663, 1585, 2259, 1579, 1483, 1485, 936,  748,  936,  1716, 1024,
    1024, 1382, 1466, 1214, 1466, 1389, 891,  1466, 1458, 702,  702,  1362, 702,  2134, 1458, 1407,
    1466, 1466, 1010, 1219, 979,  1458, 1335, 1892, 1321, 1335, 1192, 1458, 748,  1458, 1716,
};
constexpr int kEm = 2048, kOtherAdvance = 2280;
constexpr double kTitleSize = 16;
// Room for the title: the chart's width less a margin at each end that also covers a font a
// little wider than the one measured.
constexpr double kTitleRoom = kWidth - 2 * 24;

// Where a character starts: not at a continuation byte of UTF-8.
bool StartsCharacter(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

double TitleWidth(std::string_view s) {
  double units = 0;
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F)
      units += kAdvances[u - 0x20];
    else if (StartsCharacter(c))
      units += kOtherAdvance;
  }
  return units * kTitleSize / kEm;
}

// The width of the character that starts at s[i].
double CharacterWidth(std::string_view s, std::size_t i) {
  return TitleWidth(s.substr(i, 1));
}

// The longest start of `s`, whole characters, no wider than `room`.
std::string_view HeadWithin(std::string_view s, double room) {
  double used = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t next = i + 1;
    while (next < s.size() && !StartsCharacter(s[next])) ++next;
    used += CharacterWidth(s, i);
    if (used > room) break;
    i = next;
  }
  return s.substr(0, i);
}

// The longest end of `s`, whole characters, no wider than `room`.
std::string_view TailWithin(std::string_view s, double room) {
  double used = 0;
  std::size_t start = s.size();
  for (std::size_t i = s.size(); i-- > 0;) {
    if (!StartsCharacter(s[i])) continue;
    used += CharacterWidth(s, i);
    if (used > room) break;
    start = i;
  }
  return s.substr(start);
}

// `head`, the picture's name and `tail`, the name shortened in the middle where the whole would
// not fit the chart.
std::string FittedTitle(const std::string& head, const std::string& pictureName,
                        const std::string& tail = "") {
  const std::string shown = Shown(pictureName);
  const std::string_view name = shown;
  const double room = kTitleRoom - TitleWidth(head) - TitleWidth(tail);
  if (TitleWidth(name) <= room) return head + std::string(name) + tail;
  static const std::string kEllipsis = "\u2026";
  const double left = room - TitleWidth(kEllipsis);
  const std::string_view start = HeadWithin(name, left / 2);
  const std::string_view end = TailWithin(name.substr(start.size()), left - TitleWidth(start));
  return head + std::string(start) + kEllipsis + std::string(end) + tail;
}

class TSvg {
 public:
  void Open(const std::string& element) { text_ += "<" + element + ">\n"; }
  void Close(const std::string& name) { text_ += "</" + name + ">\n"; }
  void Empty(const std::string& element) { text_ += "<" + element + "/>\n"; }
  void Text(const std::string& attributes, const std::string& content) {
    text_ += "<text " + attributes + ">" + XmlText(content) + "</text>\n";
  }
  void Line(double x1, double y1, double x2, double y2, const std::string& more = "") {
    Empty("line x1=\"" + Num(x1) + "\" y1=\"" + Num(y1) + "\" x2=\"" + Num(x2) + "\" y2=\"" +
          Num(y2) + "\"" + (more.empty() ? "" : " " + more));
  }
  std::string& Raw() { return text_; }

 private:
  std::string text_;
};

std::string At(double x, double y) {
  return "x=\"" + Num(x) + "\" y=\"" + Num(y) + "\"";
}

void Axes(TSvg& svg) {
  svg.Open("g class=\"grid\" stroke=\"#e4e4e4\" stroke-width=\"1\"");
  for (int c = kColumnTick; c <= kLastColumn; c += kColumnTick) svg.Line(X(c), kTop, X(c), kBottom);
  for (int v = kIntensityTick; v <= 255; v += kIntensityTick) svg.Line(kLeft, Y(v), kRight, Y(v));
  svg.Close("g");

  // The columns past the picture surface: they read 255 whatever the picture.
  const double edge = X(kSurfaceLastColumn + 0.5);
  svg.Empty("rect class=\"off-surface\" " + At(edge, kTop) + " width=\"" + Num(kRight - edge) +
            "\" height=\"" + Num(kBottom - kTop) + "\" fill=\"#f0f0f0\"");
  const double mx = (edge + kRight) / 2, my = (kTop + kBottom) / 2;
  svg.Text(At(mx, my) + " transform=\"rotate(-90 " + Num(mx) + " " + Num(my) +
               ")\" text-anchor=\"middle\" dominant-baseline=\"central\" font-size=\"10\" "
               "fill=\"#888888\"",
           "beyond the surface");

  svg.Open("g class=\"axes\" stroke=\"#000000\" stroke-width=\"1\"");
  svg.Line(kLeft, kBottom, kRight, kBottom);
  svg.Line(kLeft, kTop, kLeft, kBottom);
  for (int c = 0; c <= kLastColumn; c += kColumnTick) svg.Line(X(c), kBottom, X(c), kBottom + 5);
  for (int v = 0; v <= 255; v += kIntensityTick) svg.Line(kLeft - 5, Y(v), kLeft, Y(v));
  svg.Close("g");

  svg.Open("g class=\"x-ticks\" text-anchor=\"middle\"");
  for (int c = 0; c <= kLastColumn; c += kColumnTick)
    svg.Text(At(X(c), kBottom + 19), std::to_string(c));
  svg.Close("g");
  svg.Open("g class=\"y-ticks\" text-anchor=\"end\" dominant-baseline=\"central\"");
  for (int v = 0; v <= 255; v += kIntensityTick) svg.Text(At(kLeft - 9, Y(v)), std::to_string(v));
  svg.Close("g");

  svg.Text("class=\"x-label\" " + At((kLeft + kRight) / 2, kBottom + 44) +
               " text-anchor=\"middle\" font-size=\"13\"",
           "column");
  const double lx = 20, ly = (kTop + kBottom) / 2;
  svg.Text("class=\"y-label\" " + At(lx, ly) + " transform=\"rotate(-90 " + Num(lx) + " " +
               Num(ly) + ")\" text-anchor=\"middle\" font-size=\"13\"",
           "intensity (0 to 255)");
}

std::string Points(const std::vector<std::pair<double, double>>& xy) {
  std::string s;
  for (const auto& [x, y] : xy) {
    if (!s.empty()) s += ' ';
    s += Num(x);
    s += ',';
    s += Num(y);
  }
  return s;
}

std::string FitFormula(const TParabola& f) {
  const auto term = [](double v, const char* power) {
    const std::string digits = Coefficient(std::fabs(v));
    return std::string(std::signbit(v) ? " \u2212 " : " + ") + digits + power;
  };
  const std::string over = "parabola fit over columns " + std::to_string(f.firstColumn) + " to " +
                           std::to_string(f.lastColumn) + ": ";
  if (f.Singular()) return over + "singular, fewer than 3 points; no parabola drawn";
  return over + "y = " + Coefficient(f.A0) + term(f.A1, " x") + term(f.A2, " x\u00B2");
}

// The document's start, the plot area's clip and a white ground, and the title: `title` whole
// for the document, `shown` as the chart shows it.
void StartChart(TSvg& svg, const std::string& title, const std::string& shown,
                double left = kLeft) {
  svg.Raw() = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg.Open("svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(kWidth) + "\" height=\"" +
           Num(kHeight) + "\" viewBox=\"0 0 " + Num(kWidth) + " " + Num(kHeight) +
           "\" font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\" font-size=\"12\"");
  svg.Raw() += "<title>" + XmlText(title) + "</title>\n";
  svg.Open("defs");
  svg.Open("clipPath id=\"plot-area\"");
  svg.Empty("rect " + At(left, kTop) + " width=\"" + Num(kRight - left) + "\" height=\"" +
            Num(kBottom - kTop) + "\"");
  svg.Close("clipPath");
  svg.Close("defs");
  svg.Empty("rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"");
  svg.Text("class=\"title\" " + At(kWidth / 2, 30) +
               " text-anchor=\"middle\" font-size=\"16\" font-weight=\"bold\"",
           shown);
}

// What a figure's title names: the file, without the folders it was found in (the document's
// own title keeps the whole path).
std::string FileNameOf(const std::string& path) {
  const auto end = path.find_last_not_of('/');
  if (end == std::string::npos) return path;
  const auto slash = path.find_last_of('/', end);
  return path.substr(slash == std::string::npos ? 0 : slash + 1,
                     end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

// The fit's line in the legend: the dashed swatch of its curve, or only the words when it is
// singular and no curve is drawn.
void FitLegend(TSvg& svg, double left, const std::string& formula, bool singular) {
  if (!singular)
    svg.Line(
        left, 72, left + 24, 72,
        std::string("stroke=\"") + kFitColour + "\" stroke-width=\"2\" stroke-dasharray=\"6 4\"");
  svg.Text(At(singular ? left : left + 30, 76), formula);
}

// The stripes on a chart, each at its sub-pixel position (`px` and `py` map a position and a
// value onto the chart): a maximum a small triangle whose tip points up to its fitted top, a
// minimum one whose tip points down to its bottom, an edge a tick across its rise or fall with a
// dot at its half-way level; under each, a bar of the feature's width (at half prominence for a
// maximum or minimum, from 10 % to 90 % for an edge) centred on its position. Each mark is a group
// that names the feature's kind and position, so that the chart can be read back.
template <class PX, class PY>
void StripeMarks(TSvg& svg, const TStripes& stripes, PX px, PY py) {
  svg.Open(std::string("g class=\"stripes\" clip-path=\"url(#plot-area)\" stroke=\"") +
           kStripeColour + "\" fill=\"" + kStripeColour + "\" stroke-width=\"1.5\"");
  static const char* const kKinds[] = {"max", "min", "rise", "fall"};
  for (const TStripe& f : stripes.Features) {
    const bool extremum = f.Kind == TStripeKind::Max || f.Kind == TStripeKind::Min;
    const double x = px(f.Position), y = py(f.Intensity);
    svg.Open("g class=\"stripe " + std::string(kKinds[static_cast<int>(f.Kind)]) +
             "\" data-position=\"" + Shortest(f.Position) + "\" data-width=\"" + Shortest(f.Width) +
             "\"");
    // The level of the width's bar: half the prominence below a maximum, above a minimum; an
    // edge's half-way level.
    double level = f.Intensity;
    if (f.Kind == TStripeKind::Max) {
      svg.Empty("path d=\"M" + Num(x) + " " + Num(y) + " l-4 7 h8 z\" stroke=\"none\"");
      level -= f.Prominence / 2;
    } else if (f.Kind == TStripeKind::Min) {
      svg.Empty("path d=\"M" + Num(x) + " " + Num(y) + " l-4 -7 h8 z\" stroke=\"none\"");
      level += f.Prominence / 2;
    } else {
      svg.Line(x, py(f.Intensity - f.Prominence / 2), x, py(f.Intensity + f.Prominence / 2),
               "stroke-dasharray=\"3 2\"");
      svg.Empty("circle cx=\"" + Num(x) + "\" cy=\"" + Num(y) + "\" r=\"2.5\" stroke=\"none\"");
    }
    const double half = f.Width / 2;
    svg.Line(px(f.Position - half), py(level), px(f.Position + half), py(level),
             std::string("class=\"width\"") + (extremum ? "" : " stroke-width=\"3\""));
    svg.Close("g");
  }
  svg.Close("g");
}

// The stripes' line in the legend, under the profile's: the marks and what they mean.
void StripesLegend(TSvg& svg, double left, const TStripes& stripes) {
  svg.Open(std::string("g class=\"stripes-legend\" fill=\"") + kStripeColour + "\" stroke=\"" +
           kStripeColour + "\"");
  svg.Empty("path d=\"M" + Num(left + 8) + " 69 l-4 7 h8 z\" stroke=\"none\"");
  svg.Empty("path d=\"M" + Num(left + 18) + " 76 l-4 -7 h8 z\" stroke=\"none\"");
  svg.Line(left + 4, 78, left + 22, 78, "stroke-width=\"1.5\"");
  svg.Close("g");
  const std::size_t n = stripes.Features.size();
  svg.Text(At(left + 30, 76),
           std::to_string(n) + (n == 1 ? " feature" : " features") +
               " (\u25B2 maximum, \u25BC minimum, \u00A6 edge; bar: width) of prominence " +
               ForPeople(stripes.Prominence, 3) + " or more");
}

}  // namespace

std::string PlotProfileSvg(const TPlotContent& c) {
  const std::string head = "Row " + std::to_string(c.row) + " of ";
  const std::string title = head + c.pictureName;
  TSvg svg;
  StartChart(svg, title, FittedTitle(head, FileNameOf(c.pictureName)));
  Axes(svg);

  // The legend, above the plot where it hides nothing. The probe is a pixel of row 160: on the
  // chart of another row it would sit beside a profile it is not part of, so it is left out.
  const bool probeOnRow = c.row == kProbePixel.y;
  const std::string probeText = "probe (" + std::to_string(kProbePixel.x) + ", " +
                                std::to_string(kProbePixel.y) +
                                "): " + std::to_string(c.profile.probe);
  svg.Open("g class=\"legend\"");
  svg.Line(kLeft, 54, kLeft + 24, 54,
           std::string("stroke=\"") + kProfileColour + "\" stroke-width=\"2\"");
  svg.Text(At(kLeft + 30, 58), "profile of row " + std::to_string(c.row));
  if (probeOnRow) {
    svg.Empty("circle cx=\"" + Num(kLeft + 212) +
              "\" cy=\"54\" r=\"4\" fill=\"#ffffff\" stroke=\"" + kProbeColour +
              "\" stroke-width=\"2\"");
    svg.Text(At(kLeft + 222, 58), probeText);
  }
  if (c.fit) FitLegend(svg, kLeft, FitFormula(*c.fit), c.fit->Singular());
  if (c.stripes) StripesLegend(svg, kLeft, *c.stripes);
  svg.Close("g");

  std::vector<std::pair<double, double>> profile;
  for (int x = 0; x < kProfileLength; ++x) profile.emplace_back(X(x), Y(c.profile.intensity[x]));
  svg.Empty("polyline class=\"profile\" fill=\"none\" stroke=\"" + std::string(kProfileColour) +
            "\" stroke-width=\"1.5\" stroke-linejoin=\"round\" points=\"" + Points(profile) + "\"");

  if (c.fit && !c.fit->Singular()) {
    // Far outside the plot the curve is cut, so that no coordinate grows without bound; the
    // clip path hides what lies outside the plot area.
    std::vector<std::pair<double, double>> curve;
    for (int x = c.fit->firstColumn; x <= c.fit->lastColumn; ++x) {
      const double y = Y(c.fit->At(x));
      curve.emplace_back(X(x), std::isnan(y) ? kBottom : std::clamp(y, -1e4, 1e4));
    }
    svg.Empty("polyline class=\"fit\" clip-path=\"url(#plot-area)\" fill=\"none\" stroke=\"" +
              std::string(kFitColour) + "\" stroke-width=\"2\" stroke-dasharray=\"6 4\" points=\"" +
              Points(curve) + "\"");
  }
  if (c.stripes) StripeMarks(svg, *c.stripes, X, Y);

  if (!probeOnRow) {
    svg.Close("svg");
    return std::move(svg.Raw());
  }
  const double px = X(kProbePixel.x), py = Y(c.profile.probe);
  svg.Open("g class=\"probe\" stroke=\"" + std::string(kProbeColour) + "\"");
  svg.Line(px, kTop, px, kBottom, "stroke-width=\"1\" stroke-dasharray=\"4 3\"");
  svg.Empty("circle cx=\"" + Num(px) + "\" cy=\"" + Num(py) +
            "\" r=\"4\" fill=\"#ffffff\" stroke-width=\"2\"");
  const double ty = py - 9 < kTop + 12 ? py + 18 : py - 9;
  // A white halo keeps the label readable over the lines it crosses.
  svg.Text(At(px + 8, ty) + " fill=\"" + kProbeColour +
               "\" stroke=\"#ffffff\" stroke-width=\"4\" paint-order=\"stroke\"",
           probeText);
  svg.Close("g");

  svg.Close("svg");
  return std::move(svg.Raw());
}

namespace {

// A step between ticks of 1, 2 or 5 times a power of ten that puts at most `most` ticks on a
// range of `span` (a span of 0 or less: 1).
double TickStep(double span, int most) {
  if (!(span > 0)) return 1;
  double step = std::pow(10.0, std::floor(std::log10(span / most)));
  while (span / step > most) {
    for (const double m : {2.0, 2.5, 2.0}) {  // 1, 2, 5, 10, 20, 50, ...
      step *= m;
      if (span / step <= most) break;
    }
  }
  return step;
}

// A tick's label: as many decimals as the step needs, no more.
std::string TickLabel(double v, double step) {
  int decimals = 0;
  while (decimals < 12 && std::fabs(step * std::pow(10.0, decimals) -
                                    std::round(step * std::pow(10.0, decimals))) > 1e-9)
    ++decimals;
  const std::string s = Printed(("%." + std::to_string(decimals) + "f").c_str(),
                                std::fabs(v) < step * 1e-9 ? 0.0 : v);
  return s[0] == '-' ? "\u2212" + s.substr(1) : s;
}

// The ticks from `low` to `high` every `step`, as values.
std::vector<double> Ticks(double low, double high, double step) {
  std::vector<double> ticks;
  const auto first = static_cast<std::int64_t>(std::ceil(low / step - 1e-9));
  for (std::int64_t k = first; k * step <= high + step * 1e-9 && ticks.size() < 64; ++k)
    ticks.push_back(static_cast<double>(k) * step);
  return ticks;
}

// What comes before the picture's name in the title, and what after it: the band's width where
// one was asked, and the channel of a colour picture.
std::pair<std::string, std::string> NativeTitle(const TNativePlotContent& c) {
  const TNativeWhere& w = c.where;
  std::string where;
  switch (w.kind) {
    case TProfileKind::Row:
      where = "Row " + std::to_string(w.y0);
      break;
    case TProfileKind::Column:
      where = "Column " + std::to_string(w.x0);
      break;
    case TProfileKind::Segment:
      where = "Segment (" + std::to_string(w.x0) + ", " + std::to_string(w.y0) + ") to (" +
              std::to_string(w.x1) + ", " + std::to_string(w.y1) + ")";
      break;
  }
  static const char* const kChannels[] = {"red", "green", "blue", "mean of r, g, b"};
  std::string tail = w.width == 1 ? "" : ", width " + std::to_string(w.width);
  if (c.channels != 1) tail += std::string(", ") + kChannels[static_cast<int>(w.channel)];
  return {where + " of ", tail};
}

// The values the intensity axis spans: the data's range out to whole ticks by default, the
// samples' whole range, or the limits given.
struct TAxis {
  double low = 0, high = 1, step = 1;
};

TAxis IntensityAxis(const TNativePlotContent& c) {
  constexpr int kMostTicks = 6;
  TAxis a;
  if (c.range.kind == TPlotRange::TKind::Full) {
    a.low = 0, a.high = c.maxValue;
  } else if (c.range.kind == TPlotRange::TKind::Given) {
    a.low = c.range.low, a.high = c.range.high;
  } else {
    double lo = INFINITY, hi = -INFINITY;
    for (const TNativeSample& s : c.samples)
      if (std::isfinite(s.value)) lo = std::min(lo, s.value), hi = std::max(hi, s.value);
    if (!(lo <= hi)) lo = 0, hi = c.maxValue;  // nothing to show
    if (hi - lo < 1) lo -= 1, hi += 1;         // flat: a band of two units around it
    a.step = TickStep(hi - lo, kMostTicks);
    a.low = std::floor(lo / a.step) * a.step;
    a.high = std::ceil(hi / a.step) * a.step;
  }
  a.step = TickStep(a.high - a.low, kMostTicks);
  return a;
}

// How wide a run of digits is drawn at 12 px (DejaVu Sans' figures are all 1303/2048 em).
double LabelWidth(const std::string& s) {
  return 12.0 * 1303 / 2048 * static_cast<double>(s.size());
}

// The profile's points as drawn: every point, or where points outnumber the plot's pixel
// columns, the least and largest value of each column (an envelope, as plotting programs draw
// long series), so that the drawing shows the extremes rather than a block of ink.
std::vector<std::pair<double, double>> ProfilePoints(
    const std::vector<std::pair<double, double>>& all, double left, double right, bool& envelope) {
  envelope = all.size() > static_cast<std::size_t>(right - left);
  if (!envelope) return all;
  std::vector<std::pair<double, double>> drawn;
  std::size_t i = 0;
  while (i < all.size()) {
    const double column = std::floor(all[i].first);
    double low = all[i].second, high = low;
    for (; i < all.size() && std::floor(all[i].first) == column; ++i)
      low = std::min(low, all[i].second), high = std::max(high, all[i].second);
    drawn.emplace_back(column + 0.5, low);  // the largest value is drawn highest, at the least y
    drawn.emplace_back(column + 0.5, high);
  }
  return drawn;
}

}  // namespace

namespace {

// Where a native chart puts its values: the scales of both axes, their ticks, and the room at
// the left for the intensity's tick labels.
struct TNativeFrame {
  double spacing = 1;  // pixels between positions along the axis
  double last = 1;     // the axis's last value
  TAxis y;
  double xStep = 1;
  std::vector<double> xTicks, yTicks;
  double widest = 0;  // the widest intensity tick label
  double left = kLeft;

  double X(double position) const { return left + position * (kRight - left) / last; }
  double Y(double v) const {
    return kBottom - kPad - (v - y.low) * (kBottom - kTop - 2 * kPad) / (y.high - y.low);
  }
};

TNativeFrame NativeFrame(const TNativePlotContent& c) {
  TNativeFrame f;
  // A segment's positions are drawn at their distance from its start, in pixels.
  if (c.where.kind == TProfileKind::Segment && c.samples.size() > 1)
    f.spacing = std::hypot(c.samples.back().x - c.samples.front().x,
                           c.samples.back().y - c.samples.front().y) /
                static_cast<double>(c.samples.back().index);
  f.last = c.samples.empty() ? 1 : std::max<double>(1, c.samples.back().index * f.spacing);
  f.y = IntensityAxis(c);
  // Rows and columns are whole: their ticks too, however short the profile.
  f.xStep = c.where.kind == TProfileKind::Segment ? TickStep(f.last, 8)
                                                  : std::max(1.0, TickStep(f.last, 8));
  f.xTicks = Ticks(0, f.last, f.xStep);
  f.yTicks = Ticks(f.y.low, f.y.high, f.y.step);
  for (const double v : f.yTicks) f.widest = std::max(f.widest, LabelWidth(TickLabel(v, f.y.step)));
  // Room at the left for the tick labels and, beside them, the axis's label.
  f.left = std::max(kLeft, std::ceil(9 + f.widest + 28));
  return f;
}

void NativeAxes(TSvg& svg, const TNativeFrame& f, const std::string& xLabel,
                const std::string& yLabel) {
  svg.Open("g class=\"grid\" stroke=\"#e4e4e4\" stroke-width=\"1\"");
  for (const double p : f.xTicks)
    if (p > 0) svg.Line(f.X(p), kTop, f.X(p), kBottom);
  for (const double v : f.yTicks)
    if (v > f.y.low) svg.Line(f.left, f.Y(v), kRight, f.Y(v));
  svg.Close("g");
  svg.Open("g class=\"axes\" stroke=\"#000000\" stroke-width=\"1\"");
  svg.Line(f.left, kBottom, kRight, kBottom);
  svg.Line(f.left, kTop, f.left, kBottom);
  for (const double p : f.xTicks) svg.Line(f.X(p), kBottom, f.X(p), kBottom + 5);
  for (const double v : f.yTicks) svg.Line(f.left - 5, f.Y(v), f.left, f.Y(v));
  svg.Close("g");
  svg.Open("g class=\"x-ticks\" text-anchor=\"middle\"");
  for (const double p : f.xTicks) svg.Text(At(f.X(p), kBottom + 19), TickLabel(p, f.xStep));
  svg.Close("g");
  svg.Open("g class=\"y-ticks\" text-anchor=\"end\" dominant-baseline=\"central\"");
  for (const double v : f.yTicks) svg.Text(At(f.left - 9, f.Y(v)), TickLabel(v, f.y.step));
  svg.Close("g");
  svg.Text("class=\"x-label\" " + At((f.left + kRight) / 2, kBottom + 44) +
               " text-anchor=\"middle\" font-size=\"13\"",
           xLabel);
  const double lx = f.left - 9 - f.widest - 14, ly = (kTop + kBottom) / 2;
  svg.Text("class=\"y-label\" " + At(lx, ly) + " transform=\"rotate(-90 " + Num(lx) + " " +
               Num(ly) + ")\" text-anchor=\"middle\" font-size=\"13\"",
           yLabel);
}

void NativeLegend(TSvg& svg, const TNativePlotContent& c, double left) {
  const bool segment = c.where.kind == TProfileKind::Segment;
  svg.Open("g class=\"legend\"");
  svg.Line(left, 54, left + 24, 54,
           std::string("stroke=\"") + kProfileColour + "\" stroke-width=\"2\"");
  svg.Text(At(left + 30, 58), c.where.width == 1
                                  ? std::string("profile")
                                  : "profile, mean of " + std::to_string(c.where.width) + " lines");
  if (c.fit) {
    std::string formula = FitFormula(*c.fit);
    formula.replace(
        0, std::string("parabola fit over columns").size(),
        std::string("parabola fit over ") + (segment                             ? "points"
                                             : c.where.kind == TProfileKind::Row ? "columns"
                                                                                 : "rows"));
    if (segment && !c.fit->Singular()) formula += " (x: the point's index)";
    FitLegend(svg, left, formula, c.fit->Singular());
  }
  if (c.stripes) StripesLegend(svg, left, *c.stripes);
  svg.Close("g");
}

// The profile's line (an envelope where points outnumber pixels, a mark for one point) and the
// fitted parabola.
void NativeLines(TSvg& svg, const TNativePlotContent& c, const TNativeFrame& f) {
  std::vector<std::pair<double, double>> all;
  all.reserve(c.samples.size());
  for (const TNativeSample& s : c.samples)
    if (!std::isnan(s.value))
      all.emplace_back(f.X(static_cast<double>(s.index) * f.spacing), f.Y(s.value));
  bool envelope = false;
  const auto drawn = ProfilePoints(all, f.left, kRight, envelope);
  svg.Empty(std::string("polyline class=\"profile\"") +
            (envelope ? " data-drawn=\"least and largest value of each pixel column\"" : "") +
            " clip-path=\"url(#plot-area)\" fill=\"none\" stroke=\"" + kProfileColour +
            "\" stroke-width=\"" + (envelope ? "1" : "1.5") +
            "\" stroke-linejoin=\"round\" points=\"" + Points(drawn) + "\"");
  if (all.size() == 1)  // a line of one point draws nothing: a mark instead
    svg.Empty("circle class=\"profile-point\" cx=\"" + Num(all[0].first) + "\" cy=\"" +
              Num(all[0].second) + "\" r=\"3\" fill=\"" + kProfileColour + "\"");
  if (!c.fit || c.fit->Singular()) return;
  // At most a few thousand points of the curve; far outside the plot it is cut.
  std::vector<std::pair<double, double>> curve;
  const double from = c.fit->firstColumn, to = c.fit->lastColumn;
  const int steps = static_cast<int>(std::min<double>(to - from, 2000));
  for (int k = 0; k <= steps; ++k) {
    const double x = steps == 0 ? from : from + (to - from) * k / steps;
    const double v = f.Y(c.fit->At(x));
    curve.emplace_back(f.X(x * f.spacing), std::isnan(v) ? kBottom : std::clamp(v, -1e4, 1e4));
  }
  svg.Empty("polyline class=\"fit\" clip-path=\"url(#plot-area)\" fill=\"none\" stroke=\"" +
            std::string(kFitColour) + "\" stroke-width=\"2\" stroke-dasharray=\"6 4\" points=\"" +
            Points(curve) + "\"");
}

}  // namespace

std::string PlotNativeSvg(const TNativePlotContent& c) {
  const auto [head, tail] = NativeTitle(c);
  const TNativeFrame f = NativeFrame(c);
  const char* const axis = c.where.kind == TProfileKind::Row ? "column"
                           : c.where.kind == TProfileKind::Column
                               ? "row"
                               : "distance along the segment (pixels)";
  const std::string bits = c.maxValue > 255 ? "16-bit" : "8-bit";
  TSvg svg;
  StartChart(svg, head + c.pictureName + tail, FittedTitle(head, FileNameOf(c.pictureName), tail),
             f.left);
  NativeAxes(svg, f, axis, "intensity (" + bits + " samples)");
  NativeLegend(svg, c, f.left);
  NativeLines(svg, c, f);
  if (c.stripes)
    StripeMarks(
        svg, *c.stripes, [&](double position) { return f.X(position * f.spacing); },
        [&](double v) { return f.Y(v); });
  svg.Close("svg");
  return std::move(svg.Raw());
}

}  // namespace rp
