// Numbers as rowprofile writes them: in the CSV and on standard output the shortest decimal
// text that reads back as the same value; in the charts, as a printf format shapes them.
#pragma once

#include <charconv>
#include <concepts>
#include <string>

namespace rp {

// Appends the shortest decimal text of `v` that reads back as the same value; a whole number
// as it is.
template <typename T>
requires std::integral<T> || std::floating_point<T>
void AppendShortest(std::string& out, T v) {
  char buf[32];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

inline std::string Shortest(double v) {
  std::string s;
  AppendShortest(s, v);
  return s;
}

// `v` as printf writes it with `format`, which takes one double ("%.2f").
std::string Printed(const char* format, double v);

}  // namespace rp
