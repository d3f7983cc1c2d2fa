#include "FitInput.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "graphics/Exceptions.h"

namespace rp {
namespace {

constexpr const char* kNotAPair = "expected two numbers, x and y";

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

void SkipSpaces(std::string_view& s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
}

// The value as it appears in a message: long numbers are cut short.
std::string Quoted(std::string_view token) {
  constexpr std::size_t kLongest = 40;
  if (token.size() <= kLongest) return std::string(token);
  return std::string(token.substr(0, kLongest)) + "...";
}

// Reads one number off the front of `s`. Returns the problem, or an empty string.
std::string ReadNumber(std::string_view& s, double& v) {
  const char* begin = s.data();
  // from_chars takes a minus sign but no plus sign: a plus sign before the digits is skipped.
  const char* digits = begin;
  if (s.size() > 1 && s[0] == '+' && s[1] != '+' && s[1] != '-') ++digits;
  auto [end, ec] = std::from_chars(digits, begin + s.size(), v);
  if (end == digits) return kNotAPair;
  if (end != begin + s.size() && !IsSpace(*end) && *end != ',') return kNotAPair;
  // from_chars also takes "inf", "infinity" and "nan": only decimal numbers are points.
  const char first = *digits == '-' ? digits[1] : *digits;
  if (first != '.' && (first < '0' || first > '9'))
    return Quoted(std::string_view(begin, static_cast<std::size_t>(end - begin))) +
           " is not a decimal number";
  if (ec == std::errc::result_out_of_range) {
    // from_chars refuses an underflow as it refuses an overflow; strtod rounds both as IEEE
    // does, to 0 or a subnormal, or to infinity. The token is what from_chars matched, a plain
    // decimal (with its plus sign), which strtod reads the same way in the C locale this program
    // runs in.
    const std::string token(begin, end);
    char* tokenEnd = nullptr;
    v = std::strtod(token.c_str(), &tokenEnd);
    if (tokenEnd != token.c_str() + token.size()) return kNotAPair;
    if (std::isinf(v)) return Quoted(token) + " is outside the range of a double";
  } else if (ec != std::errc()) {
    return kNotAPair;
  }
  s.remove_prefix(static_cast<std::size_t>(end - begin));
  return {};
}

}  // namespace

std::string ParseFitLine(std::string_view line, FitPoints& points) {
  if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  SkipSpaces(line);
  if (line.empty()) return {};
  double x, y;
  if (auto problem = ReadNumber(line, x); !problem.empty()) return problem;
  SkipSpaces(line);
  if (!line.empty() && line.front() == ',') line.remove_prefix(1);
  SkipSpaces(line);
  if (auto problem = ReadNumber(line, y); !problem.empty()) return problem;
  SkipSpaces(line);
  if (!line.empty()) return kNotAPair;
  points.X.push_back(x);
  points.Y.push_back(y);
  return {};
}

void TFitReader::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (c == '\n') {
      EndLine();
    } else if (inComment_) {
    } else if (c == '#') {
      inComment_ = true;
    } else if (IsSpace(c)) {
      if (line_.empty() || line_.back() != ' ') line_ += ' ';  // a run of them separates as one
    } else {
      if (line_.size() >= kLongestPair)
        throw Exception("line " + std::to_string(number_) + ": too long to be two numbers");
      line_ += c;
    }
  }
}

void TFitReader::EndLine() {
  if (const auto problem = ParseFitLine(line_, points_); !problem.empty())
    throw Exception("line " + std::to_string(number_) + ": " + problem);
  line_.clear();
  inComment_ = false;
  ++number_;
  if (take_ && points_.X.size() >= kBlock) HandOn();
}

void TFitReader::HandOn() {
  take_(points_);
  points_.X.clear();
  points_.Y.clear();
}

FitPoints TFitReader::Finish() {
  EndLine();
  if (take_ && !points_.X.empty()) HandOn();
  return std::move(points_);
}

FitPoints ReadFitPoints(std::istream& in) {
  TFitReader reader;
  std::string buffer(1 << 16, '\0');
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    reader.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
  }
  if (in.bad()) throw EReadError();
  return reader.Finish();
}

}  // namespace rp
