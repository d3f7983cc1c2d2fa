/*
 * Turns the text of option values into numbers, pairs and channel names. The whole text must
 * match: a reader returns nothing when anything is left over, out of range or missing, and leaves
 * the wording of the fault to its caller. Ranges and segments are split at their separators, and
 * the parts go to the readers of single numbers, so they follow the same rules.
 */
#include "Values.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "profile/Surfaces.h"

namespace rp {
namespace {

// Needed before from_chars, which would take a minus sign. Empty text is refused too, so a missing
// part, as in ":5", is not read as 0.
bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Both limits are included. Leading zeros are allowed, so "007" is 7; a number too large for int
// sets ec and gives nothing.
std::optional<int> ReadWhole(std::string_view s, int low, int high) {
  if (!AllDigits(s)) return std::nullopt;
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < low || v > high) return std::nullopt;
  return v;
}

std::optional<std::int64_t> ReadCount(std::string_view s) {
  if (!AllDigits(s)) return std::nullopt;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Splits at the first colon, so "1:2:3" leaves "2:3" as the second part, which is not all digits
// and is refused. Equal ends are allowed: "3:3" is one position.
std::optional<std::pair<std::int64_t, std::int64_t>> ReadPositions(std::string_view s) {
  const auto colon = s.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto a = ReadCount(s.substr(0, colon)), b = ReadCount(s.substr(colon + 1));
  if (!a || !b || *a > *b) return std::nullopt;
  return std::pair{*a, *b};
}

std::optional<std::pair<int, int>> ReadColumns(std::string_view s) {
  const auto colon = s.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto a = ReadWhole(s.substr(0, colon), 0, kLastColumn);
  const auto b = ReadWhole(s.substr(colon + 1), 0, kLastColumn);
  if (!a || !b || *a > *b) return std::nullopt;
  return std::pair{*a, *b};
}

std::optional<std::array<std::int64_t, 4>> ReadSegment(std::string_view s) {
  std::array<std::int64_t, 4> v{};
  for (std::size_t k = 0; k < 4; ++k) {
    // The last number takes all that is left. With 1,2,3,4,5 that is "4,5", which ReadCount
    // refuses, so a fifth number is not dropped unnoticed.
    const auto comma = k < 3 ? s.find(',') : s.size();
    if (comma == std::string_view::npos) return std::nullopt;
    const auto n = ReadCount(s.substr(0, comma));
    if (!n) return std::nullopt;
    v[k] = *n;
    // After the first three numbers the comma goes as well; after the last there is none, and
    // removing one more character would run past the end.
    s.remove_prefix(k < 3 ? comma + 1 : comma);
  }
  return v;
}

std::optional<double> ReadDecimal(std::string_view s) {
  // from_chars alone would take "inf" and "nan": a number starts with a digit or a point, after
  // its minus sign.
  const std::string_view unsigned_ = !s.empty() && s[0] == '-' ? s.substr(1) : s;
  if (unsigned_.empty() || !((unsigned_[0] >= '0' && unsigned_[0] <= '9') || unsigned_[0] == '.'))
    return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // "1.5x" stops before the end of the text and "1e999" is out of range, so both give nothing.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::pair<double, double>> ReadLimits(std::string_view s) {
  const auto colon = s.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto a = ReadDecimal(s.substr(0, colon)), b = ReadDecimal(s.substr(colon + 1));
  // Equal limits are refused, unlike the equal ends of a range of columns or positions.
  if (!a || !b || !(*a < *b)) return std::nullopt;
  return std::pair{*a, *b};
}

std::optional<TSampleChannel> ReadChannel(std::string_view s) {
  if (s == "red") return TSampleChannel::Red;
  if (s == "green") return TSampleChannel::Green;
  if (s == "blue") return TSampleChannel::Blue;
  if (s == "mean") return TSampleChannel::Mean;
  return std::nullopt;
}

std::optional<double> ReadPositive(std::string_view s) {
  // The sign is refused before ReadDecimal, which would accept it; "0" is read and then fails the
  // test below.
  const auto v = s.empty() || s[0] == '-' ? std::nullopt : ReadDecimal(s);
  if (!v || !(*v > 0)) return std::nullopt;
  return v;
}

}  // namespace rp
