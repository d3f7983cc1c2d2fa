// Writes the program's icon: a picture card of grey stripes with the sampled row marked in red
// and the row's profile drawn over it as a black line, at 16, 24, 32 and 48 pixels.
// Usage: make_icon OUT.ico
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

struct Rgba {
  double r = 0, g = 0, b = 0, a = 0;
};

// The stripes' shades from left to right, as fractions of the card's width.
constexpr double kStripeEdges[] = {0.0, 0.22, 0.38, 0.62, 0.78, 1.0};
constexpr double kStripeShades[] = {0.30, 0.85, 0.15, 0.65, 0.45};

double StripeShade(double u) {
  for (int i = 0; i < 5; ++i)
    if (u < kStripeEdges[i + 1]) return kStripeShades[i];
  return kStripeShades[4];
}

// Distance from p to the segment a-b.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

Rgba Over(Rgba top, Rgba under) {
  const double a = top.a + under.a * (1 - top.a);
  if (a == 0) return {};
  auto mix = [&](double t, double u) { return (t * top.a + u * under.a * (1 - top.a)) / a; };
  return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), a};
}

// The icon at a point of the unit square (y downwards).
Rgba Shade(double x, double y, double pixel) {
  constexpr double kCard0 = 0.06, kCard1 = 0.94;
  Rgba c;
  if (x >= kCard0 && x <= kCard1 && y >= kCard0 && y <= kCard1) {
    const bool border =
        x < kCard0 + pixel || x > kCard1 - pixel || y < kCard0 + pixel || y > kCard1 - pixel;
    const double s = border ? 0.2 : StripeShade((x - kCard0) / (kCard1 - kCard0));
    c = {s, s, s, 1};
  }
  // The sampled row.
  constexpr double kRow = 0.62;
  if (c.a > 0 && std::abs(y - kRow) < std::max(pixel, 0.035)) c = Over({0.85, 0.1, 0.1, 0.9}, c);
  // The profile of that row: a step line following the stripes' shades, high shades up.
  double distance = 1e9;
  double prevX = kCard0 + 0.04, prevY = 0;
  for (int i = 0; i < 5; ++i) {
    const double level = 0.14 + (1 - kStripeShades[i]) * 0.36;
    const double x0 = kCard0 + kStripeEdges[i] * (kCard1 - kCard0);
    const double x1 = kCard0 + kStripeEdges[i + 1] * (kCard1 - kCard0);
    if (i == 0) prevY = level;
    distance = std::min(distance, SegmentDistance(x, y, prevX, prevY, x0, level));
    distance = std::min(distance, SegmentDistance(x, y, x0, level, x1, level));
    prevX = x1;
    prevY = level;
  }
  const double halfWidth = std::max(pixel * 0.9, 0.03);
  if (distance < halfWidth + pixel) {
    const double cover = std::clamp((halfWidth + pixel - distance) / pixel, 0.0, 1.0);
    c = Over({1, 1, 1, cover * 0.9}, c);  // a light halo keeps the line clear of dark stripes
  }
  if (distance < halfWidth) c = Over({0, 0, 0, 1}, c);
  return c;
}

void Put(std::vector<std::uint8_t>& b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

// One image of the icon: a 32-bit bottom-up DIB with its AND mask, 4 x 4 samples a pixel.
std::vector<std::uint8_t> Image(int size) {
  std::vector<std::uint8_t> b;
  Put(b, 40, 4);
  Put(b, size, 4);
  Put(b, 2 * size, 4);  // the colour rows and the mask rows
  Put(b, 1, 2);
  Put(b, 32, 2);
  for (int i = 0; i < 6; ++i) Put(b, 0, 4);
  const int maskStride = (size + 31) / 32 * 4;
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(maskStride) * size, 0);
  for (int row = size - 1; row >= 0; --row) {
    for (int x = 0; x < size; ++x) {
      Rgba sum;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          const Rgba c =
              Shade((x + (sx + 0.5) / 4) / size, (row + (sy + 0.5) / 4) / size, 1.0 / size);
          sum.r += c.r * c.a;
          sum.g += c.g * c.a;
          sum.b += c.b * c.a;
          sum.a += c.a;
        }
      const double a = sum.a / 16;
      auto channel = [&](double v) {
        return static_cast<std::uint8_t>(std::lround(sum.a > 0 ? v / sum.a * 255 : 0));
      };
      b.push_back(channel(sum.b));
      b.push_back(channel(sum.g));
      b.push_back(channel(sum.r));
      b.push_back(static_cast<std::uint8_t>(std::lround(a * 255)));
      if (a < 0.5)
        mask[static_cast<std::size_t>(size - 1 - row) * maskStride + x / 8] |= 0x80 >> (x % 8);
    }
  }
  b.insert(b.end(), mask.begin(), mask.end());
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon OUT.ico\n");
    return 2;
  }
  const int sizes[] = {16, 24, 32, 48};
  std::vector<std::vector<std::uint8_t>> images;
  for (int s : sizes) images.push_back(Image(s));
  std::vector<std::uint8_t> file;
  Put(file, 0, 2);
  Put(file, 1, 2);  // an icon
  Put(file, static_cast<std::uint32_t>(images.size()), 2);
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    file.push_back(static_cast<std::uint8_t>(sizes[i]));
    file.push_back(static_cast<std::uint8_t>(sizes[i]));
    file.push_back(0);
    file.push_back(0);
    Put(file, 1, 2);
    Put(file, 32, 2);
    Put(file, static_cast<std::uint32_t>(images[i].size()), 4);
    Put(file, offset, 4);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
