// Writes the demo picture: 400 x 300, 8-bit grey, vertical stripes of several widths and shades
// with a gentle ramp and a little noise, so that a row profile shows steps, slopes and grain.
// Usage: make_demo_picture OUT.bmp
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

void Put(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

std::uint8_t Shade(int x, int y, std::uint32_t& seed) {
  static const int kStripes[][2] = {{40, 30},  {25, 200}, {60, 90},  {15, 240}, {35, 60},
                                    {50, 170}, {20, 20},  {45, 140}, {30, 220}, {80, 110}};
  int left = 0, level = 0;
  for (const auto& s : kStripes) {
    if (x < left + s[0]) {
      level = s[1];
      break;
    }
    left += s[0];
  }
  if (x >= left && level == 0) level = 110;
  level += (y - 150) / 10;                    // a gentle top-to-bottom ramp
  seed = seed * 1664525u + 1013904223u;       // a fixed generator, so the file never changes
  level += static_cast<int>(seed >> 29) - 4;  // noise of -4 .. +3
  return static_cast<std::uint8_t>(level < 0 ? 0 : level > 255 ? 255 : level);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_picture OUT.bmp\n");
    return 2;
  }
  constexpr int kWidth = 400, kHeight = 300, kStride = (kWidth + 3) / 4 * 4;
  constexpr int kHeader = 14 + 40 + 256 * 4;
  std::vector<std::uint8_t> b(kHeader + static_cast<std::size_t>(kStride) * kHeight, 0);
  b[0] = 'B', b[1] = 'M';
  Put(b, 2, static_cast<std::uint32_t>(b.size()), 4);
  Put(b, 10, kHeader, 4);
  Put(b, 14, 40, 4);
  Put(b, 18, kWidth, 4);
  Put(b, 22, kHeight, 4);
  Put(b, 26, 1, 2);
  Put(b, 28, 8, 2);
  Put(b, 34, kStride * kHeight, 4);
  Put(b, 38, 3780, 4);  // 96 dots per inch
  Put(b, 42, 3780, 4);
  for (int i = 0; i < 256; ++i) Put(b, 54 + 4 * i, i * 0x010101u, 4);
  std::uint32_t seed = 20261215;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      b[kHeader + static_cast<std::size_t>(kHeight - 1 - y) * kStride + x] = Shade(x, y, seed);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  if (!out) {
    std::fprintf(stderr, "make_demo_picture: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
