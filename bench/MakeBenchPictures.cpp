// Writes the benchmark pictures: vertical stripes whose shades change every 100 rows (so a picture
// read upside down shows), as 24-bit, 8-bit palette, 32-bit bitfields and RLE8 files.
// Usage: make_bench_pictures DIR WIDTH HEIGHT
// writes DIR/rgb24-WxH.bmp, DIR/pal8-WxH.bmp, DIR/bf32-WxH.bmp and DIR/rle8-WxH.bmp.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The shade of a pixel: stripes 37 pixels wide, shifted every 100 rows.
std::uint8_t Level(std::int64_t x, std::int64_t y) {
  // Integer division makes the steps: at x = 80, y = 250 the level is 2 * 53 + 2 * 101 = 308,
  // which wraps to 52. Neighbouring stripes in a row always differ, by 53 modulo 256.
  return static_cast<std::uint8_t>(((x / 37) * 53 + (y / 100) * 101) % 256);
}
std::uint8_t Red(std::uint8_t l) {
  return l;
}
std::uint8_t Green(std::uint8_t l) {
  // Flipping some bits here and all of them in Blue keeps the three channels different at every
  // level, so swapped channels show. Level 0 gives red 0, green 85, blue 255.
  return l ^ 0x55;
}
std::uint8_t Blue(std::uint8_t l) {
  return static_cast<std::uint8_t>(255 - l);
}

// Stores v low byte first over bytes already in b, which must reach at + bytes; nothing is
// appended.
void Put(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

std::vector<std::uint8_t> Header(std::int64_t w, std::int64_t h, int bits, int compression,
                                 std::uint64_t imageSize) {
  const bool palette = bits == 8;
  const bool masks = compression == 3;
  // Pixel data follows the header directly: at 54 for 24-bit, 66 with masks, 1078 with a palette.
  const std::size_t offset = 14 + 40 + (masks ? 12 : 0) + (palette ? 1024 : 0);
  std::vector<std::uint8_t> b(offset, 0);
  b[0] = 'B', b[1] = 'M';
  const std::uint64_t total = offset + imageSize;
  // A size beyond 32 bits is stored as 0 rather than cut to its low bits.
  Put(b, 2, total > 0xFFFFFFFFu ? 0 : total, 4);
  Put(b, 10, offset, 4);
  Put(b, 14, 40, 4);
  Put(b, 18, static_cast<std::uint64_t>(w), 4);
  // A positive height means the bottom row comes first, which is why both writers count y down
  // from h - 1.
  Put(b, 22, static_cast<std::uint64_t>(h), 4);
  Put(b, 26, 1, 2);
  Put(b, 28, bits, 2);
  Put(b, 30, compression, 4);
  Put(b, 34, imageSize > 0xFFFFFFFFu ? 0 : imageSize, 4);
  if (masks) {
    Put(b, 54, 0x00FF0000, 4);
    Put(b, 58, 0x0000FF00, 4);
    Put(b, 62, 0x000000FF, 4);
  }
  if (palette)
    for (int i = 0; i < 256; ++i) {
      const auto l = static_cast<std::uint8_t>(i);
      // Entry i holds the colours of level i, so the 8-bit pictures can store the level itself as
      // the index and look the same as the others.
      b[54 + 4 * i] = Blue(l), b[55 + 4 * i] = Green(l), b[56 + 4 * i] = Red(l);
    }
  return b;
}

void WriteUncompressed(const std::string& path, std::int64_t w, std::int64_t h, int bits) {
  // Rows are padded to a multiple of 4 bytes: 37 pixels of 24 bits take 111 bytes and get 112.
  const std::int64_t stride = (w * bits + 31) / 32 * 4;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const auto header =
      Header(w, h, bits, bits == 32 ? 3 : 0, static_cast<std::uint64_t>(stride * h));
  out.write(reinterpret_cast<const char*>(header.data()),
            static_cast<std::streamsize>(header.size()));
  std::vector<std::uint8_t> row(static_cast<std::size_t>(stride), 0);
  for (std::int64_t y = h - 1; y >= 0; --y) {
    for (std::int64_t x = 0; x < w; ++x) {
      const std::uint8_t l = Level(x, y);
      std::uint8_t* p = row.data() + x * bits / 8;
      if (bits == 8) {
        p[0] = l;
      } else {
        p[0] = Blue(l), p[1] = Green(l), p[2] = Red(l);
        if (bits == 32) p[3] = 0;
      }
    }
    out.write(reinterpret_cast<const char*>(row.data()), stride);
  }
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteRle8(const std::string& path, std::int64_t w, std::int64_t h) {
  // The data is encoded in memory first because the header, written before it, needs its size.
  std::vector<std::uint8_t> data;
  for (std::int64_t y = h - 1; y >= 0; --y) {
    for (std::int64_t x = 0; x < w;) {
      const std::uint8_t l = Level(x, y);
      // The count must fit a byte and never be 0, which would begin an escape. A row of 100 pixels
      // gives runs of 37, 37 and 26.
      std::int64_t run = 1;
      while (x + run < w && run < 255 && Level(x + run, y) == l) ++run;
      data.push_back(static_cast<std::uint8_t>(run));
      data.push_back(l);
      x += run;
    }
    data.push_back(0), data.push_back(0);  // end of line
  }
  data.push_back(0), data.push_back(1);  // end of bitmap
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const auto header = Header(w, h, 8, 1, data.size());
  out.write(reinterpret_cast<const char*>(header.data()),
            static_cast<std::streamsize>(header.size()));
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_bench_pictures DIR WIDTH HEIGHT\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::int64_t w = std::atoll(argv[2]), h = std::atoll(argv[3]);
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  // The first failure skips the remaining pictures; those already written stay.
  try {
    WriteUncompressed(dir + "/rgb24-" + size + ".bmp", w, h, 24);
    WriteUncompressed(dir + "/pal8-" + size + ".bmp", w, h, 8);
    WriteUncompressed(dir + "/bf32-" + size + ".bmp", w, h, 32);
    WriteRle8(dir + "/rle8-" + size + ".bmp", w, h);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_bench_pictures: %s\n", e.what());
    return 1;
  }
  return 0;
}
