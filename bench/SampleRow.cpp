// One row of a picture's own samples, through the readers rowprofile uses: prints "column,value"
// of the row's first sample, every column, as minimal_library_reader does with "native". What a
// profile of a row past the picture surface costs, for the benchmarks.
// Usage: sample_row PICTURE ROW
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/Exceptions.h"
#include "pictures/LoadPicture.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  try {
    const auto source = rp::OpenPicture(argv[1]);
    const rp::TSampleFormat& f = source->Format();
    const rp::TRowSpan span{std::atoll(argv[2]), 0, f.width};
    if (span.row < 0 || span.row >= f.height) return 1;
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(f.width) * f.channels);
    source->ReadSpans({&span, 1}, samples.data());
    std::string out = "column,value\n";
    char line[32];
    for (std::int64_t x = 0; x < f.width; ++x)
      out.append(line, std::snprintf(line, sizeof line, "%lld,%u\n", static_cast<long long>(x),
                                     unsigned{samples[x * f.channels]}));
    std::fwrite(out.data(), 1, out.size(), stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sample_row: %s\n", rp::MessageOf(e).c_str());
    return 1;
  }
  return 0;
}
