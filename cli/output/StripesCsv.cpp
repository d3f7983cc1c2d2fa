/*
 * Formats stripe features as CSV text appended to the caller's string, and the heading's columns
 * must stay in the order the rows are written.
 */
#include "StripesCsv.h"

#include <charconv>

namespace rp {

namespace {

const char* KindName(TStripeKind kind) {
  switch (kind) {
    case TStripeKind::Max:
      return "max";
    case TStripeKind::Min:
      return "min";
    case TStripeKind::Rise:
      return "rise";
    case TStripeKind::Fall:
      break;
  }
  return "fall";
}

}  // namespace

std::string StripesCsvHeading(bool series) {
  return std::string(series ? "file," : "") + "kind,index,position,intensity,prominence,width\n";
}

void AppendStripesCsv(std::string& out, std::string_view prefix,
                      std::span<const TStripe> features) {
  // Room for one row's numbers: at most 20 characters of a 64-bit index, four doubles of 24, five
  // commas and the newline, 122 in all.
  char buf[160];
  for (const TStripe& s : features) {
    out += prefix;
    out += KindName(s.Kind);
    char* p = buf;
    *p++ = ',';
    p = std::to_chars(p, buf + sizeof buf, s.Index).ptr;
    for (const double v : {s.Position, s.Intensity, s.Prominence, s.Width}) {
      *p++ = ',';
      p = std::to_chars(p, buf + sizeof buf, v).ptr;
    }
    *p++ = '\n';
    out.append(buf, p);
  }
}

}  // namespace rp
