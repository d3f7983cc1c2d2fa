/*
 * Appends profiles, native samples and fit coefficients as CSV text to strings the caller owns.
 * The prefix is written as given at the start of each row, so it must bring its own comma.
 * PositionHeading and AppendNative both choose the columns by the kind of profile and have to be
 * changed together.
 */
#include "Csv.h"

#include "Numbers.h"

namespace rp {

std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  // The text a"b becomes "a""b" with the outer quotes.
  for (char c : s) q += c == '"' ? "\"\"" : std::string(1, c);
  return q + "\"";
}

void AppendProfile(std::string& out, const std::string& prefix, const TRowProfile& p) {
  for (int x = 0; x < kProfileLength; ++x) {
    out += prefix;
    AppendShortest(out, x);
    out += ',';
    AppendShortest(out, static_cast<int>(p.intensity[x]));
    out += '\n';
  }
}

std::string Coefficients(const TParabola& f, const char* separator) {
  return Shortest(f.A0) + separator + Shortest(f.A1) + separator + Shortest(f.A2);
}

const char* PositionHeading(const TNativeWhere& w) {
  switch (w.kind) {
    case TProfileKind::Row:
      return "column,intensity";
    case TProfileKind::Column:
      return "row,intensity";
    case TProfileKind::Segment:
      break;
  }
  // A segment needs x and y, as its index alone does not name a pixel.
  return "index,x,y,intensity";
}

void AppendNative(std::string& out, const std::string& prefix, const TNativeWhere& w,
                  std::span<const TNativeSample> samples) {
  for (const TNativeSample& s : samples) {
    out += prefix;
    AppendShortest(out, s.index);
    out += ',';
    // Gives four columns for a segment and two otherwise, matching PositionHeading.
    if (w.kind == TProfileKind::Segment) {
      AppendShortest(out, s.x);
      out += ',';
      AppendShortest(out, s.y);
      out += ',';
    }
    AppendShortest(out, s.value);
    out += '\n';
  }
}

}  // namespace rp
