// Load, draw, capture and graph, as rowprofile does them, for every benchmark picture, and for
// headers that declare enormous pictures in tiny files.
// Pictures come from $RP_BENCH_PICTURES (made by make_bench_pictures); the BMP suite from
// $RP_BMPSUITE.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "graphics/MemoryCanvas.h"
#include "profile/ProfileCapture.h"
#include "profile/ProfileGraph.h"

namespace {

// The canvases are built anew in each iteration, so the measured time covers their construction as
// well as the load, the capture and the graph.
void Analyse(benchmark::State& state, std::string path) {
  for (auto _ : state) {
    rp::TMemoryCanvas picture(361, 249), graph(353, 273), form(751, 348);
    rp::CaptureProfileFrom(path, picture, form);
    rp::DrawProfileGraph(graph, 759, 375);
    benchmark::DoNotOptimize(rp::Profile.data());
  }
}

// A 24-bit header declaring `width` x `height` pixels, followed by `pixelBytes` bytes.
std::string WriteHugeHeader(const std::filesystem::path& dir, std::uint32_t width,
                            std::uint32_t height, std::size_t pixelBytes) {
  // Header bytes not set below keep the 0x5A filler as well: 2 to 9 and 34 to 53.
  std::vector<unsigned char> b(54 + pixelBytes, 0x5A);
  auto put = [&](std::size_t at, std::uint32_t v) {
    // Lowest byte first, as BMP stores its numbers: 54 becomes 36 00 00 00 in hex.
    for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
  };
  b[0] = 'B', b[1] = 'M';
  // The pixels start at 54, right after the 14-byte file header and the 40-byte info header.
  put(10, 54), put(14, 40), put(18, width), put(22, height);
  b[26] = 1, b[27] = 0, b[28] = 24, b[29] = 0;
  put(30, 0);
  const auto path = dir / ("huge-" + std::to_string(width) + "x" + std::to_string(height) + ".bmp");
  // The temporary stream closes at the end of this statement, so the file is flushed before its
  // path is returned.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  return path.string();
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("RP_BENCH_PICTURES");
  if (dir != nullptr && std::filesystem::is_directory(dir)) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().extension() == ".bmp") files.push_back(e.path());
    // Directory iteration has no specified order; sorting keeps the benchmarks in the same order
    // from run to run.
    std::sort(files.begin(), files.end());
    for (const auto& f : files)
      benchmark::RegisterBenchmark(("analyse/" + f.filename().string()).c_str(), Analyse,
                                   f.string())
          ->Unit(benchmark::kMillisecond);
  }
  const auto temp = std::filesystem::temp_directory_path();
  // The largest signed 32-bit size: one padded row would take 6442450944 bytes, so the 24 KiB that
  // follow the header hold only a sliver of the first. The file is written here, at registration,
  // outside the timed loop.
  benchmark::RegisterBenchmark("analyse/huge-header-2147483647x2147483647", Analyse,
                               WriteHugeHeader(temp, 2147483647u, 2147483647u, 24 * 1024))
      ->Unit(benchmark::kMillisecond);
  if (const char* suite = std::getenv("RP_BMPSUITE"))
    benchmark::RegisterBenchmark("analyse/bmpsuite-reallybig", Analyse,
                                 std::string(suite) + "/b/reallybig.bmp")
        ->Unit(benchmark::kMillisecond);
  // Benchmarks must be registered before RunSpecifiedBenchmarks, which runs only those it finds
  // then.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
