/*
 * Answers the view's requests: JSON for the list of pictures and for a profile, SVG for a plot,
 * raw bytes for pixels. A profile or plot query is first checked and turned into a
 * TProfileRequest, which also holds the matching command line options; Sample then reads the
 * values from the store's source. The store is asked to keep a picture only after its samples were
 * read, so a failed request starts no decoding. What goes wrong travels as an exception,
 * EBadRequest carrying the HTTP status, and AnswerOfCurrentException makes a one-line text answer
 * of it.
 */
#include "ViewApi.h"

#include <algorithm>
#include <charconv>
#include <new>

#include "cli/options/Values.h"
#include "cli/output/Csv.h"
#include "cli/output/ProfilePlot.h"
#include "cli/output/StripesCsv.h"
#include "cli/system/Terminal.h"
#include "profile/NativeProfile.h"
#include "profile/Stripes.h"

namespace rp {
namespace {

// The most samples one answer of /api/pixels holds: a page shows a few million pixels at most.
constexpr std::int64_t kMostShownSamples = std::int64_t{48} << 20;

// Refuses names outside `allowed` and names given twice, so that the readers after it can take the
// one value Find returns.
void CheckNames(const TQuery& q, std::initializer_list<const char*> allowed) {
  // upper_bound steps over all entries of a name: for row=1&row=2 the loop sees "row" once, and
  // count below finds the second.
  for (auto it = q.begin(); it != q.end(); it = q.upper_bound(it->first)) {
    // Accepted by every request without being listed, and skipped before the count, so a repeated
    // one passes too.
    if (it->first == "token") continue;
    if (std::find_if(allowed.begin(), allowed.end(),
                     [&](const char* a) { return it->first == a; }) == allowed.end())
      throw EBadRequest(400, it->first + " is not a parameter of this request");
    if (q.count(it->first) > 1) throw EBadRequest(400, it->first + " is given twice");
  }
}

// Points into `q`, so the result lives no longer than the query. Null means the name is absent; an
// empty value gives a pointer to an empty string.
const std::string* Find(const TQuery& q, const char* name) {
  const auto it = q.find(name);
  return it == q.end() ? nullptr : &it->second;
}

// A whole number 0 or more, decimal digits only, that fits 64 bits.
std::optional<std::int64_t> ReadCount(std::string_view s) {
  // 18 digits reach at most 10^18 - 1, well below 2^63, so from_chars cannot overflow and its
  // result needs no check. Signs, spaces and longer runs of digits, leading zeros included, are
  // refused.
  if (s.empty() || s.size() > 18 ||
      !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// `what` ends the message's sentence: row=-1 gives "row=-1 is not a row: a whole number, 0 or
// more".
std::int64_t Count(const std::string& name, const std::string& value, const char* what) {
  const auto v = ReadCount(value);
  if (!v) throw EBadRequest(400, name + "=" + value + " is not " + what);
  return *v;
}

// A malformed number is a 400, a well-formed one past the end a 404. The last number is computed
// signed, so an empty store would report -1 rather than a huge value.
std::size_t PictureOf(const TQuery& q, const TPictureStore& store) {
  const std::string* s = Find(q, "picture");
  if (!s) throw EBadRequest(400, "picture=N is missing");
  const std::int64_t n = Count("picture", *s, "a picture's number");
  if (n < 0 || static_cast<std::uint64_t>(n) >= store.Count())
    throw EBadRequest(404, "there is no picture " + *s + ": the pictures are 0 to " +
                               std::to_string(static_cast<std::int64_t>(store.Count()) - 1));
  return static_cast<std::size_t>(n);
}

// Says the same thing twice: `where` drives the sampling, `options` the command line shown. A
// parameter added to one needs its counterpart in the other, or the command prints another
// profile.
struct TProfileRequest {
  std::size_t picture = 0;
  TNativeWhere where;
  std::vector<std::string> options;  // the command line's options that ask for it
  // stripes=1: its stripes too, as --stripes finds them, with --prominence's threshold if given.
  bool stripes = false;
  std::optional<double> prominence;
  std::vector<std::string> stripeOptions;  // --stripes [--prominence P]
};

// Width 1 and channel red add no option, so row=007&width=1&channel=red is shown as just --row 7.
TProfileRequest ReadProfileRequest(const TQuery& q, const TPictureStore& store) {
  CheckNames(q, {"picture", "row", "column", "line", "width", "channel", "stripes", "prominence"});
  TProfileRequest r;
  r.picture = PictureOf(q, store);
  TNativeWhere& w = r.where;
  const std::string *row = Find(q, "row"), *column = Find(q, "column"), *line = Find(q, "line");
  // The three tests add up as 0 or 1 each: none given and two given are refused alike.
  if ((row != nullptr) + (column != nullptr) + (line != nullptr) != 1)
    throw EBadRequest(400, "one of row=Y, column=X, line=X0,Y0,X1,Y1 is needed");
  if (row) {
    w.kind = TProfileKind::Row;
    w.y0 = Count("row", *row, "a row: a whole number, 0 or more");
    r.options = {"--row", *row};
  } else if (column) {
    w.kind = TProfileKind::Column;
    w.x0 = Count("column", *column, "a column: a whole number, 0 or more");
    r.options = {"--column", *column};
  } else {
    w.kind = TProfileKind::Segment;
    std::int64_t v[4];
    std::string_view s = *line;
    // The first three numbers end at a comma and the fourth takes all that is left. So 1,2,3 fails
    // for want of a third comma, and 1,2,3,4,5 because "4,5" is not all digits.
    for (int k = 0; k < 4; ++k) {
      const auto comma = k < 3 ? s.find(',') : s.size();
      const auto n = comma == std::string_view::npos ? std::nullopt : ReadCount(s.substr(0, comma));
      if (!n)
        throw EBadRequest(
            400, "line=" + *line + " is not a segment X0,Y0,X1,Y1 of whole numbers, 0 or more");
      v[k] = *n;
      // Drops the number and its comma; the last number has no comma after it, and remove_prefix
      // must not go past the end.
      s.remove_prefix(k < 3 ? comma + 1 : comma);
    }
    w.x0 = v[0], w.y0 = v[1], w.x1 = v[2], w.y1 = v[3];
    r.options = {"--line", *line};
  }
  // The options' own forms, so that the command line shown is one the program reads back.
  if (row) r.options[1] = std::to_string(w.y0);
  if (column) r.options[1] = std::to_string(w.x0);
  // Rebuilt from the parsed numbers: 00,5,010,7 becomes 0,5,10,7.
  if (line)
    r.options[1] = std::to_string(w.x0) + "," + std::to_string(w.y0) + "," + std::to_string(w.x1) +
                   "," + std::to_string(w.y1);
  if (const std::string* s = Find(q, "width")) {
    const auto n = ReadCount(*s);
    if (!n || *n < 1 || *n > kMaxProfileWidth)
      throw EBadRequest(
          400, "width=" + *s + " is not a width from 1 to " + std::to_string(kMaxProfileWidth));
    w.width = *n;
    if (w.width != 1) r.options.insert(r.options.end(), {"--width", std::to_string(w.width)});
  }
  if (const std::string* s = Find(q, "channel")) {
    static const std::pair<const char*, TSampleChannel> kChannels[] = {
        {"red", TSampleChannel::Red},
        {"green", TSampleChannel::Green},
        {"blue", TSampleChannel::Blue},
        {"mean", TSampleChannel::Mean}};
    const auto it = std::find_if(std::begin(kChannels), std::end(kChannels),
                                 [&](const auto& c) { return *s == c.first; });
    if (it == std::end(kChannels))
      throw EBadRequest(400, "channel=" + *s + " is not one of red, green, blue, mean");
    w.channel = it->second;
    if (w.channel != TSampleChannel::Red) r.options.insert(r.options.end(), {"--channel", *s});
  }
  if (const std::string* s = Find(q, "stripes")) {
    if (*s != "0" && *s != "1") throw EBadRequest(400, "stripes=" + *s + " is not 0 or 1");
    r.stripes = *s == "1";
  }
  if (r.stripes) r.stripeOptions = {"--stripes"};
  if (const std::string* s = Find(q, "prominence")) {
    // `stripes` has to be read before this: prominence is refused with stripes=0 as well as
    // without stripes.
    if (!r.stripes) throw EBadRequest(400, "prominence=" + *s + " needs stripes=1");
    r.prominence = ReadPositive(*s);
    if (!r.prominence)
      throw EBadRequest(400, "prominence=" + *s + " is not a prominence: a number above 0");
    // The text goes in as it was given, not printed again from the parsed number as the positions
    // are.
    r.stripeOptions.insert(r.stripeOptions.end(), {"--prominence", *s});
  }
  return r;
}

// Carries a copy of the format, so that callers need not hold the source once the samples are
// read.
struct TSampledProfile {
  TSampleFormat format;
  bool fromMemory = false;  // read from the copy kept in memory, not from the file
  std::vector<TNativeSample> samples;
};

// The stripes of a sampled profile, as --stripes finds them.
TStripes StripesOf(const TPictureStore& store, const TProfileRequest& r,
                   const std::vector<TNativeSample>& samples) {
  std::vector<double> values;
  values.reserve(samples.size());
  for (const TNativeSample& s : samples) values.push_back(s.value);
  try {
    return FindStripes(values, r.prominence);
  } catch (const std::bad_alloc&) {
    // bad_alloc is a std::exception too: without this earlier handler it would be reported as a
    // 422 about the picture instead of a 503.
    throw;
  } catch (const std::exception& e) {
    throw EBadRequest(422, NamedReport(store.Name(r.picture), ErrorReportOf(e)));
  }
}

// Gets the source, samples it, then lets the store keep the picture. A picture that cannot be read
// is a 422 with its name in front; a position outside it is the request's mistake, a 400.
TSampledProfile Sample(TPictureStore& store, const TProfileRequest& r) {
  TSampledProfile s;
  std::shared_ptr<const TSampleSource> source;
  try {
    source = store.Source(r.picture, &s.fromMemory);
  } catch (const std::exception& e) {
    throw EBadRequest(422, NamedReport(store.Name(r.picture), ErrorReportOf(e)));
  }
  s.format = source->Format();
  try {
    s.samples.reserve(static_cast<std::size_t>(NativeProfileLength(r.where, s.format)));
    // The samples come in pieces, each appended here in the order it is handed over.
    SampleNativeProfile(*source, r.where, [&](std::span<const TNativeSample> piece) {
      s.samples.insert(s.samples.end(), piece.begin(), piece.end());
    });
  } catch (const EOutsidePicture& e) {
    throw EBadRequest(400, e.Message());
  } catch (const EBadRequest&) {
    // Passed on as it is, so that the general handler below does not replace its status with 422.
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    throw EBadRequest(422, NamedReport(store.Name(r.picture), ErrorReportOf(e)));
  }
  // Returns without waiting for the decoding, and does nothing when the picture is already kept,
  // being decoded or known not to fit. The store charges its budget by this format.
  store.Keep(r.picture, s.format);
  return s;
}

// Writes `s` in quotes, escaping quotes, backslashes, control characters and 0x7f. `plain` marks
// the start of the bytes not copied yet.
void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  std::size_t plain = 0;  // plain bytes are copied in runs: a CSV is megabytes of them
  for (std::size_t k = 0; k < s.size(); ++k) {
    // Where char is signed, bytes from 0x80 up would be negative, count as control characters and
    // index kHex below 0.
    const auto u = static_cast<unsigned char>(s[k]);
    if (u >= 0x20 && u != 0x7f && u != '"' && u != '\\') continue;
    // Copies the run before the byte to escape; for a"b that is "a", then \" is added and the next
    // run starts at b.
    out.append(s.data() + plain, k - plain);
    plain = k + 1;
    if (u == '"' || u == '\\') {
      out += '\\';
      out += static_cast<char>(u);
    } else if (u == '\n') {
      out += "\\n";
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  out.append(s.data() + plain, s.size() - plain);  // names are bytes: the page reads UTF-8
  out += '"';
}

// The buffer is ample for a 64-bit integer, 20 characters at most, so the error code of to_chars
// is not looked at.
template <class T>
void AppendNumber(std::string& out, T v) {
  char buf[32];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// The command line that prints the profile of `options` for the pictures of `names`: options
// first, then the list (--files-from), then the pictures, after "--" when one of them looks like
// an option. A name is only ever a name, quoted for the shell where it needs to be.
std::string CommandLine(const std::vector<std::string>& options, const TSeriesNames& names) {
  std::string line = "rowprofile --native";
  // Options are joined without quoting, unlike names: callers must pass only words the shell takes
  // as they are.
  for (const std::string& o : options) line += " " + o;
  if (names.filesFrom) {
    line += " --files-from " + ShellWord(*names.filesFrom);
    if (names.nullSeparated) line += " --null";
  }
  // One such name is enough: -a.bmp among the pictures puts "--" before all of them.
  const bool dashes = std::any_of(names.pictures.begin(), names.pictures.end(),
                                  [](const std::string& p) { return !p.empty() && p[0] == '-'; });
  if (dashes) line += " --";
  for (const std::string& p : names.pictures) {
    line += ' ';
    line += ShellWord(p);
  }
  return line;
}

}  // namespace

// The empty string becomes '', since as a plain word it would vanish from the command line.
std::string ShellWord(const std::string& s) {
  // Not a leading "=", which zsh expands to a command's path.
  const bool plain = !s.empty() && s[0] != '=' && std::all_of(s.begin(), s.end(), [](char c) {
    // Spelled out as ASCII ranges, so that bytes of other alphabets are quoted whatever the
    // locale.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_./-+=:,@%").find(c) != std::string_view::npos;
  });
  if (plain) return s;
  std::string q = "'";
  // A quote cannot stand inside single quotes, so the string is closed, an escaped quote added,
  // and it is opened again: it's becomes 'it'\''s'.
  for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

TApiAnswer Refusal(int status, const std::string& reason) {
  // Only the first line is kept; without a newline, find gives npos and substr takes the whole
  // reason.
  std::string line = reason.substr(0, reason.find('\n'));
  return {status, "text/plain; charset=utf-8", line + "\n", {}};
}

// To be called from within a catch block: the bare throw has an exception to rethrow only there,
// and ends the program otherwise.
TApiAnswer AnswerOfCurrentException() {
  try {
    throw;
  } catch (const EBadRequest& e) {
    return Refusal(e.Status(), e.Message());
  } catch (const std::bad_alloc&) {
    return Refusal(503, "there is not enough memory for this request");
  } catch (const std::exception& e) {
    return Refusal(500, ErrorReportOf(e));
  }
}

// Holds the store by reference, so the store must outlive this object.
TViewApi::TViewApi(TPictureStore& store, TSeriesNames series)
    : store_(store), series_(std::move(series)) {}

// A picture that cannot be read gets an "error" in place of its sizes, and the list goes on.
// Asking for each source also counts as a use of that picture when the store looks for the least
// recently used one.
TApiAnswer TViewApi::Pictures() {
  std::string out = "{\"pictures\":[";
  for (std::size_t n = 0; n < store_.Count(); ++n) {
    if (n > 0) out += ',';
    out += "{\"number\":";
    AppendNumber(out, n);
    out += ",\"name\":";
    AppendJsonString(out, store_.Name(n));
    try {
      // The format is copied because the source may be gone at the end of this statement.
      const TSampleFormat f = store_.Source(n)->Format();
      out += ",\"width\":";
      AppendNumber(out, f.width);
      out += ",\"height\":";
      AppendNumber(out, f.height);
      out += ",\"channels\":";
      AppendNumber(out, f.channels);
      out += ",\"maxValue\":";
      AppendNumber(out, f.maxValue);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      out += ",\"error\":";
      AppendJsonString(out, ErrorReportOf(e));
    }
    out += '}';
  }
  out += "],\"series\":";
  AppendJsonString(out, CommandLine({}, series_));
  return {200, "application/json", out + "}", {}};
}

// Prints the samples once, as CSV, and cuts the JSON arrays out of that text, so the numbers in
// both are the same to the last digit.
TApiAnswer TViewApi::Profile(const TQuery& q) {
  const TProfileRequest r = ReadProfileRequest(q, store_);
  const TSampledProfile s = Sample(store_, r);
  std::string csv = std::string(PositionHeading(r.where)) + "\n";
  csv.reserve(s.samples.size() * 48 + 64);
  AppendNative(csv, "", r.where, s.samples);
  std::string out;
  // Room for the values twice over: once in the arrays and once in the "csv" string.
  out.reserve(2 * csv.size() + 1024);
  out += "{\"picture\":";
  AppendNumber(out, r.picture);
  out += ",\"kind\":";
  AppendJsonString(out, r.where.kind == TProfileKind::Row      ? "row"
                        : r.where.kind == TProfileKind::Column ? "column"
                                                               : "line");
  out += ",\"maxValue\":";
  AppendNumber(out, s.format.maxValue);
  // The values as the CSV prints them, the shortest decimal that reads back the same: copied
  // from it, field by field, which takes half the time of printing them again.
  const bool segment = r.where.kind == TProfileKind::Segment;
  const char* const kNames[] = {"index", "x", "y", "value"};
  const std::size_t fields = segment ? 4 : 2;
  const char* const first = csv.data() + csv.find('\n') + 1;
  const char* const end = csv.data() + csv.size();
  for (std::size_t f = 0; f < fields; ++f) {
    out += ",\"";
    // A segment's lines have all four fields; a row's or column's have two, the second of which is
    // "value", name 3.
    out += kNames[segment || f == 0 ? f : 3];
    out += "\":[";
    bool any = false;
    for (const char* p = first; p < end;) {
      // Goes past `f` commas to the wanted field: in 7,10,20,128 with f = 2 it stops at 20.
      for (std::size_t skip = 0; skip < f; ++skip) p = std::find(p, end, ',') + 1;
      // The scan for the field's end does not test `end`: it relies on every CSV line ending in a
      // newline.
      const char* q = p;
      while (*q != ',' && *q != '\n') ++q;
      if (any) out += ',';
      out.append(p, q);
      any = true;
      p = std::find(q, end, '\n') + 1;
    }
    out += ']';
  }
  if (r.stripes) {
    const TStripes stripes = StripesOf(store_, r, s.samples);
    std::string text = StripesCsvHeading(false);
    AppendStripesCsv(text, "", stripes.Features);
    // Each feature's fields as the CSV prints them.
    const char* const kFields[] = {"kind", "index", "position", "intensity", "prominence", "width"};
    out += ",\"stripes\":[";
    // Views into `text`, which must stay unchanged until the loop is done. With no features
    // nothing follows the heading, and the array is empty.
    std::string_view lines = std::string_view(text).substr(text.find('\n') + 1);
    for (bool first = true; !lines.empty(); first = false) {
      std::string_view line = lines.substr(0, lines.find('\n'));
      // Takes the newline along with the line; min covers a last line without one, as it does
      // below for the last field, which has no comma.
      lines.remove_prefix(std::min(lines.size(), line.size() + 1));
      out += first ? "{" : ",{";
      for (std::size_t f = 0; f < std::size(kFields); ++f) {
        const std::string_view field = line.substr(0, line.find(','));
        line.remove_prefix(std::min(line.size(), field.size() + 1));
        out += f == 0 ? "\"" : ",\"";
        // Names go by position, so kFields must follow the column order of the stripes CSV.
        out += kFields[f];
        out += "\":";
        if (f == 0)
          AppendJsonString(out, field);
        else
          out += field;
      }
      out += '}';
    }
    out += "],\"stripesCsv\":";
    AppendJsonString(out, text);
    // A copy, because "command" and "series" below show the options without those for stripes.
    std::vector<std::string> options = r.options;
    options.insert(options.end(), r.stripeOptions.begin(), r.stripeOptions.end());
    out += ",\"stripesCommand\":";
    AppendJsonString(
        out, CommandLine(options, TSeriesNames{{store_.Name(r.picture)}, std::nullopt, false}));
  }
  out += ",\"csv\":";
  AppendJsonString(out, csv);
  out += ",\"command\":";
  AppendJsonString(
      out, CommandLine(r.options, TSeriesNames{{store_.Name(r.picture)}, std::nullopt, false}));
  out += ",\"series\":";
  AppendJsonString(out, CommandLine(r.options, series_));
  out += ",\"kept\":";
  // Whether this answer came from memory: answering may also start to keep the picture, or make
  // room for it by letting another go.
  out += s.fromMemory ? "true" : "false";
  // Asked after Sample, whose call to Keep may just have found the picture too big: the first
  // answer already gives the reason.
  if (const auto why = store_.NotKept(r.picture)) {
    out += ",\"notKept\":";
    AppendJsonString(out, *why);
  }
  out += '}';
  return {200, "application/json", std::move(out), {}};
}

TApiAnswer TViewApi::Plot(const TQuery& q) {
  const TProfileRequest r = ReadProfileRequest(q, store_);
  TSampledProfile s = Sample(store_, r);
  // A picture whose colours are all grey is plotted as grey, its channel not named, as the
  // command line plots it.
  const int channels = s.format.greyColours ? 1 : s.format.channels;
  std::optional<TStripes> stripes;
  // Has to come before the content is built, which moves the samples away.
  if (r.stripes) stripes = StripesOf(store_, r, s.samples);
  TNativePlotContent c{store_.Name(r.picture), r.where,      channels, s.format.maxValue,
                       std::move(s.samples),   std::nullopt, {},       std::move(stripes)};
  return {200, "image/svg+xml", PlotNativeSvg(c), {}};
}

// Gives every step-th pixel of every step-th row as it is, without averaging, channels
// interleaved, rows top to bottom as the source numbers them.
TApiAnswer TViewApi::Pixels(const TQuery& q) {
  CheckNames(q, {"picture", "step"});
  const std::size_t n = PictureOf(q, store_);
  std::int64_t step = 1;
  if (const std::string* s = Find(q, "step")) {
    step = Count("step", *s, "a step: a whole number, 1 or more");
    // Count lets 0 through, and the sizes below are divided by the step.
    if (step < 1)
      throw EBadRequest(400, "step=" + *s + " is not a step: a whole number, 1 or more");
  }
  std::shared_ptr<const TSampleSource> source;
  try {
    source = store_.Source(n);
  } catch (const std::exception& e) {
    throw EBadRequest(422, NamedReport(store_.Name(n), ErrorReportOf(e)));
  }
  const TSampleFormat f = source->Format();
  // Rounded up, so that the last partial step counts: width 10 with step 4 gives 3 columns, 0, 4
  // and 8. The last one taken, (w - 1) * step, is thus inside the picture.
  const std::int64_t w = (f.width + step - 1) / step, h = (f.height + step - 1) / step;
  // Checked before anything is allocated. For 12000 x 9000 in three channels, step 2 gives 81
  // million samples and is refused, step 3 gives 36 million and passes. The limit counts samples,
  // so 16-bit answers may take twice as many bytes.
  if (w * h * f.channels > kMostShownSamples)
    throw EBadRequest(400, "step=" + std::to_string(step) + " gives " + std::to_string(w) + " x " +
                               std::to_string(h) + " pixels, more than one answer holds");
  const bool wide = f.maxValue > 255;
  std::string body(static_cast<std::size_t>(w * h * f.channels * (wide ? 2 : 1)), '\0');
  std::vector<std::uint16_t> row(static_cast<std::size_t>(f.width * f.channels));
  char* out = body.data();
  try {
    for (std::int64_t y = 0; y < h; ++y) {
      // Rows are read whole, one a call, and those between steps are not asked for.
      const TRowSpan span{y * step, 0, f.width};
      source->ReadSpans({&span, 1}, row.data());
      for (std::int64_t x = 0; x < w; ++x)
        for (int c = 0; c < f.channels; ++c) {
          // With step 4 and three channels, x = 2 and c = 1 take sample 2 * 4 * 3 + 1 = 25 of the
          // row.
          const std::uint16_t v = row[static_cast<std::size_t>(x * step * f.channels + c)];
          *out++ = static_cast<char>(v & 0xff);
          // Low byte first, whatever the machine: 0x1234 goes out as 0x34, 0x12.
          if (wide) *out++ = static_cast<char>(v >> 8);
        }
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    throw EBadRequest(422, NamedReport(store_.Name(n), ErrorReportOf(e)));
  }
  store_.Keep(n, f);
  // The body has no header of its own: the page needs these to split it, and X-Max-Value above 255
  // means two bytes a sample.
  return {200,
          "application/octet-stream",
          std::move(body),
          {{"X-Width", std::to_string(w)},
           {"X-Height", std::to_string(h)},
           {"X-Channels", std::to_string(f.channels)},
           {"X-Max-Value", std::to_string(f.maxValue)}}};
}

}  // namespace rp
