// The stripes of a profile given as numbers, as CSV: what bench/stripes_vs_scipy.py and
// bench/stripes_accuracy.py check and time.
//
//   find_stripes [--prominence P] [--time] [FILE]
//
// Reads numbers one a line from FILE (standard input without it); a line of CSV gives its last
// field, so a profile printed by rowprofile can be piped in. Prints
// kind,index,position,intensity,prominence,width,fell_back. With --time it prints instead, on
// standard output, the median processor time of seven runs of finding the stripes and of writing
// their CSV beside writing the profile's own CSV (index,value), in seconds.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "CpuTime.h"
#include "graphics/Exceptions.h"
#include "profile/Stripes.h"

namespace {

const char* KindName(rp::TStripeKind k) {
  switch (k) {
    case rp::TStripeKind::Max:
      return "max";
    case rp::TStripeKind::Min:
      return "min";
    case rp::TStripeKind::Rise:
      return "rise";
    case rp::TStripeKind::Fall:
      break;
  }
  return "fall";
}

template <class T>
void Append(std::string& out, T v) {
  char buf[64];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string FeaturesCsv(const rp::TStripes& s) {
  std::string out = "kind,index,position,intensity,prominence,width,fell_back\n";
  for (const rp::TStripe& f : s.Features) {
    out += KindName(f.Kind);
    out += ',';
    Append(out, f.Index);
    out += ',';
    Append(out, f.Position);
    out += ',';
    Append(out, f.Intensity);
    out += ',';
    Append(out, f.Prominence);
    out += ',';
    Append(out, f.Width);
    out += f.FellBack ? ",1\n" : ",0\n";
  }
  return out;
}

std::string ValuesCsv(const std::vector<double>& v) {
  std::string out = "index,intensity\n";
  for (std::size_t i = 0; i < v.size(); ++i) {
    Append(out, i);
    out += ',';
    Append(out, v[i]);
    out += '\n';
  }
  return out;
}

std::vector<double> ReadValues(std::istream& in) {
  std::vector<double> values;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t comma = line.rfind(',');
    const std::string field = comma == std::string::npos ? line : line.substr(comma + 1);
    const char* begin = field.data();
    while (*begin == ' ') ++begin;
    if (!*begin) continue;
    double v;
    const auto [end, ec] = std::from_chars(begin, field.data() + field.size(), v);
    if (ec == std::errc()) values.push_back(v);  // a heading is skipped
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<double> prominence;
  bool time = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--prominence" && i + 1 < argc) {
      prominence = std::strtod(argv[++i], nullptr);
    } else if (a == "--time") {
      time = true;
    } else {
      path = argv[i];
    }
  }
  std::vector<double> values;
  if (path) {
    std::ifstream in(path);
    if (!in) {
      std::fprintf(stderr, "find_stripes: cannot open %s\n", path);
      return 1;
    }
    values = ReadValues(in);
  } else {
    values = ReadValues(std::cin);
  }
  try {
    if (!time) {
      const rp::TStripes s = rp::FindStripes(values, prominence);
      std::fputs(FeaturesCsv(s).c_str(), stdout);
      std::fprintf(stderr, "find_stripes: %zu features, prominence %g, %zu fell back\n",
                   s.Features.size(), s.Prominence, s.FellBack);
      return 0;
    }
    std::size_t sink = 0;
    const double find =
        MedianSeconds([&] { sink += rp::FindStripes(values, prominence).FellBack; });
    const rp::TStripes s = rp::FindStripes(values, prominence);
    const double features = MedianSeconds([&] { sink += FeaturesCsv(s).size(); });
    const double profile = MedianSeconds([&] { sink += ValuesCsv(values).size(); });
    std::printf("samples,features,find_s,features_csv_s,profile_csv_s\n%zu,%zu,%.6f,%.6f,%.6f\n",
                values.size(), s.Features.size(), find, features, profile);
    return sink == 0 ? 0 : 0;
  } catch (const rp::Exception& e) {
    std::fprintf(stderr, "find_stripes: %s\n", e.Message().c_str());
    return 1;
  }
}
