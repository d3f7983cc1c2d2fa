/*
 * Formats native profile samples as CSV, with a heading and rows whose columns both depend on the
 * kind of profile: a segment also gives x and y.
 */
#include "NativeCsv.h"

#include <charconv>

namespace rp {

const char* PositionHeading(const TNativeWhere& w) {
  switch (w.kind) {
    case TProfileKind::Row:
      return "column,intensity";
    case TProfileKind::Column:
      return "row,intensity";
    case TProfileKind::Segment:
      break;
  }
  return "index,x,y,intensity";
}

void AppendNative(std::string& out, const std::string& prefix, const TNativeWhere& w,
                  std::span<const TNativeSample> samples) {
  // Room for the longest row: a 64-bit index takes up to 20 characters, three doubles up to 24
  // each, and the separators 4, 96 in all.
  char buf[128];
  for (const TNativeSample& s : samples) {
    char* p = std::to_chars(buf, buf + sizeof buf, s.index).ptr;
    *p++ = ',';
    if (w.kind == TProfileKind::Segment) {
      p = std::to_chars(p, buf + sizeof buf, s.x).ptr;
      *p++ = ',';
      p = std::to_chars(p, buf + sizeof buf, s.y).ptr;
      *p++ = ',';
    }
    p = std::to_chars(p, buf + sizeof buf, s.value).ptr;
    *p++ = '\n';
    out += prefix;
    out.append(buf, p);
  }
}

}  // namespace rp
