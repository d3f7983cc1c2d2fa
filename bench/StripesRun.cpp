// What finding the stripes of a row costs beside printing the row: both load the picture and
// sample the row as rowprofile --native does, then one writes the profile's CSV (column,intensity)
// and the other finds the stripes and writes theirs. Prints the median processor time of each
// over seven runs and their ratio.
//
//   stripes_run PICTURE [ROW]
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "CpuTime.h"
#include "graphics/Exceptions.h"
#include "pictures/LoadPicture.h"
#include "profile/NativeProfile.h"
#include "profile/Stripes.h"

namespace {

// to_chars writes no terminator, so the pointer it returns marks where the text ends. 64
// characters are enough for a 64-bit integer or for the shortest form of a double that reads back
// to the same value.
template <class T>
void Append(std::string& out, T v) {
  char buf[64];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Empties the string after writing it, so that the caller can go on filling the same one.
void Write(FILE* out, std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
  text.clear();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: stripes_run PICTURE [ROW]\n");
    return 2;
  }
  const std::string picture = argv[1];
  // atoll gives 0 for text that is not a number, so such a ROW samples row 0, just as leaving it
  // out does.
  rp::TNativeWhere where;
  where.y0 = argc > 2 ? std::atoll(argv[2]) : 0;
  FILE* sink = std::fopen("/dev/null", "w");
  std::size_t features = 0;
  try {
    // Loading the picture is inside both timed bodies, so the ratio compares whole runs and not
    // only the work that follows the sampling.
    const double profile = MedianSeconds([&] {
      const rp::TBitmap bitmap = rp::LoadPicture(picture);
      std::string text = "column,intensity\n";
      rp::SampleNativeProfile(*bitmap.Samples(), where,
                              [&](std::span<const rp::TNativeSample> block) {
                                for (const rp::TNativeSample& s : block) {
                                  Append(text, s.index);
                                  text += ',';
                                  Append(text, s.value);
                                  text += '\n';
                                }
                                // Sends the text on once it reaches 64 KiB, so that it does not
                                // grow with the length of the row; what remains after the last
                                // block is written below.
                                if (text.size() >= 1 << 16) Write(sink, text);
                              });
      Write(sink, text);
    });
    const double stripes = MedianSeconds([&] {
      const rp::TBitmap bitmap = rp::LoadPicture(picture);
      std::vector<double> values;
      // The stripes are found over the whole row at once, so its values are collected first;
      // reserving avoids copying them as the vector grows.
      values.reserve(
          static_cast<std::size_t>(rp::NativeProfileLength(where, bitmap.Samples()->Format())));
      rp::SampleNativeProfile(*bitmap.Samples(), where,
                              [&](std::span<const rp::TNativeSample> block) {
                                for (const rp::TNativeSample& s : block) values.push_back(s.value);
                              });
      const rp::TStripes found = rp::FindStripes(values);
      std::string text = "kind,index,position,intensity,prominence,width\n";
      for (const rp::TStripe& f : found.Features) {
        text += f.Kind == rp::TStripeKind::Max    ? "max,"
                : f.Kind == rp::TStripeKind::Min  ? "min,"
                : f.Kind == rp::TStripeKind::Rise ? "rise,"
                                                  : "fall,";
        Append(text, f.Index);
        for (const double v : {f.Position, f.Intensity, f.Prominence, f.Width}) {
          text += ',';
          Append(text, v);
        }
        text += '\n';
      }
      Write(sink, text);
      // Set outside the timed body's own variables, so the count of the last run is still there to
      // print.
      features = found.Features.size();
    });
    // A ratio of 1.50 means that finding the stripes took half as much time again as printing the
    // profile.
    std::printf("features,profile_s,stripes_s,ratio\n%zu,%.4f,%.4f,%.2f\n", features, profile,
                stripes, stripes / profile);
  } catch (const rp::Exception& e) {
    std::fprintf(stderr, "stripes_run: %s\n", e.Message().c_str());
    return 1;
  }
  return 0;
}
