// The baseline: the least a program can do to print the row profile of the benchmark pictures.
// It reads the headers and, for uncompressed pictures, only the bytes of row 150 that the picture
// surface shows; an RLE8 picture is read once, start to end. It knows only the benchmark formats
// (24-bit, 8-bit palette, 32-bit with 8-bit masks, bottom-up RLE8), refuses any other with exit
// status 1, never reads past the bytes the file holds, and prints what rowprofile prints.
// With a native profile's option it prints what `rowprofile --native` prints for it (width 1,
// red): a whole row, read with one pread; a column, one pread of one pixel a row; a segment, one
// pread a point; for RLE8, one pass over the file up to the top row needed.
// Usage: minimal_row_reader [--row Y | --column X | --line X0,Y0,X1,Y1] PICTURE
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSurfaceWidth = 361, kSurfaceHeight = 249, kRow = 150, kColumns = 378;

std::uint32_t U32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

bool ReadAt(int fd, void* buffer, std::size_t size, off_t at) {
  return pread(fd, buffer, size, at) == static_cast<ssize_t>(size);
}

std::string Shortest(double v) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

// NumPy's linspace, as rowprofile places a segment's points.
double Linspace(double start, double stop, std::int64_t num, std::int64_t i) {
  if (num == 1) return start;
  if (i == num - 1) return stop;
  const double step = (stop - start) / static_cast<double>(num - 1);
  return step == 0 ? start : static_cast<double>(i) * step + start;
}

// The headers and palette of a picture of the benchmark's formats, bottom-up: 24-bit, 8-bit
// (uncompressed or RLE8) and 32-bit bitfields; anything else is refused rather than misread.
struct TBmp {
  std::uint8_t header[54 + 1024];
  std::uint32_t offset;
  std::int64_t width, height;
  int bits;
  std::uint32_t compression;
};

bool ReadBmp(int fd, TBmp& b) {
  if (!ReadAt(fd, b.header, 54, 0)) return false;
  b.offset = U32(b.header + 10);
  b.width = static_cast<std::int32_t>(U32(b.header + 18));
  b.height = static_cast<std::int32_t>(U32(b.header + 22));
  b.bits = b.header[28] | b.header[29] << 8;
  b.compression = U32(b.header + 30);
  const bool known = (b.bits == 24 && b.compression == 0) || (b.bits == 8 && b.compression <= 1) ||
                     (b.bits == 32 && b.compression == 3);
  if (!known || b.width <= 0 || b.height <= 0) return false;
  return b.bits != 8 || ReadAt(fd, b.header + 54, 1024, 54);
}

// A native profile: the pixels (x, y) it reads, in order.
int Native(int fd, const std::string& mode, const std::string& where) {
  TBmp bmp;
  if (!ReadBmp(fd, bmp)) return 1;
  const auto& [header, offset, width, height, bits, compression] = bmp;

  std::vector<std::int64_t> xs, ys;
  std::vector<double> px, py;
  std::string heading;
  if (mode == "--row") {
    const std::int64_t y = std::atoll(where.c_str());
    if (y < 0 || y >= height) return 1;
    for (std::int64_t x = 0; x < width; ++x) xs.push_back(x), ys.push_back(y);
    heading = "column,intensity\n";
  } else if (mode == "--column") {
    const std::int64_t x = std::atoll(where.c_str());
    if (x < 0 || x >= width) return 1;
    for (std::int64_t y = 0; y < height; ++y) xs.push_back(x), ys.push_back(y);
    heading = "row,intensity\n";
  } else {
    long long v[4];
    if (std::sscanf(where.c_str(), "%lld,%lld,%lld,%lld", &v[0], &v[1], &v[2], &v[3]) != 4)
      return 2;
    const std::int64_t n = static_cast<std::int64_t>(
        std::ceil(std::hypot(double(v[3] - v[1]), double(v[2] - v[0])) + 1));
    for (std::int64_t i = 0; i < n; ++i) {
      px.push_back(Linspace(double(v[0]), double(v[2]), n, i));
      py.push_back(Linspace(double(v[1]), double(v[3]), n, i));
      xs.push_back(static_cast<std::int64_t>(std::floor(px.back() + 0.5)));
      ys.push_back(static_cast<std::int64_t>(std::floor(py.back() + 0.5)));
      if (xs.back() < 0 || xs.back() >= width || ys.back() < 0 || ys.back() >= height) return 1;
    }
    heading = "index,x,y,intensity\n";
  }
  std::vector<int> values(xs.size(), 0);
  if (compression == 1) {  // RLE8: one pass, up to the top row needed
    std::int64_t top = height;
    for (const std::int64_t y : ys) top = y < top ? y : top;
    const std::int64_t lastStored = height - 1 - top;
    // The values wanted on each stored row: (x, index) pairs, found by a table of rows.
    std::vector<std::vector<std::pair<std::int64_t, std::size_t>>> wanted(
        static_cast<std::size_t>(lastStored + 1));
    for (std::size_t i = 0; i < xs.size(); ++i)
      wanted[static_cast<std::size_t>(height - 1 - ys[i])].push_back({xs[i], i});
    std::vector<std::uint8_t> data(1 << 16);
    std::size_t have = 0, p = 0;
    std::uint64_t next = offset;
    auto need = [&](std::size_t n) {
      if (have - p >= n) return true;
      std::memmove(data.data(), data.data() + p, have - p);
      have -= p, p = 0;
      const ssize_t got =
          pread(fd, data.data() + have, data.size() - have, static_cast<off_t>(next));
      if (got > 0) have += static_cast<std::size_t>(got), next += static_cast<std::uint64_t>(got);
      return have - p >= n;
    };
    std::int64_t x = 0, y = 0;
    // The wanted pixels of the current row that a run of `count` pixels from x covers.
    const auto take = [&](int count, auto index) {
      for (const auto& [wx, i] : wanted[static_cast<std::size_t>(y)])
        if (wx >= x && wx < x + count) values[i] = header[56 + 4 * index(wx - x)];
    };
    while (y <= lastStored && need(2)) {
      const int count = data[p], value = data[p + 1];
      p += 2;
      if (count > 0) {
        take(count, [&](std::int64_t) { return value; });
        x += count;
      } else if (value == 0) {
        x = 0, ++y;
      } else if (value == 1) {
        break;
      } else if (value == 2) {
        if (!need(2)) break;
        x += data[p], y += data[p + 1], p += 2;
      } else {
        const std::size_t padded = (value + 1) / 2 * 2;
        if (!need(padded)) break;
        take(value, [&](std::int64_t k) { return data[p + static_cast<std::size_t>(k)]; });
        x += value, p += padded;
      }
    }
  } else {
    const std::int64_t stride = (width * bits + 31) / 32 * 4;
    const int bytes = bits / 8;
    if (mode == "--row") {
      std::vector<std::uint8_t> row(static_cast<std::size_t>(width * bytes));
      if (!ReadAt(fd, row.data(), row.size(), offset + (height - 1 - ys[0]) * stride)) return 1;
      for (std::size_t x = 0; x < xs.size(); ++x)
        values[x] = bits == 8 ? header[56 + 4 * row[x]] : row[x * bytes + 2];
    } else {
      for (std::size_t i = 0; i < xs.size(); ++i) {
        std::uint8_t pixel[4];
        if (!ReadAt(fd, pixel, bytes, offset + (height - 1 - ys[i]) * stride + xs[i] * bytes))
          return 1;
        values[i] = bits == 8 ? header[56 + 4 * pixel[0]] : pixel[2];
      }
    }
  }
  std::string out = heading;
  for (std::size_t i = 0; i < values.size(); ++i) {
    out += std::to_string(mode == "--column" ? ys[i] : mode == "--row" ? xs[i] : std::int64_t(i));
    if (mode == "--line") out += "," + Shortest(px[i]) + "," + Shortest(py[i]);
    out += "," + std::to_string(values[i]) + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4) {
    const int fd = open(argv[3], O_RDONLY);
    if (fd < 0) return 1;
    const int status = Native(fd, argv[1], argv[2]);
    close(fd);
    return status;
  }
  if (argc != 2) return 2;
  const int fd = open(argv[1], O_RDONLY);
  TBmp bmp;
  if (fd < 0 || !ReadBmp(fd, bmp)) return 1;
  const auto& [header, offset, width, height, bits, compression] = bmp;

  int values[kColumns];
  for (int& v : values) v = 255;
  const int visible = width < kSurfaceWidth ? width : kSurfaceWidth;
  if (height > kRow && kRow < kSurfaceHeight) {
    const std::int64_t stored = height - 1 - kRow;
    if (compression == 1) {  // RLE8: one pass over the whole file
      std::vector<std::uint8_t> data;
      std::uint8_t chunk[1 << 16];
      ssize_t n;
      lseek(fd, 0, SEEK_SET);
      while ((n = read(fd, chunk, sizeof chunk)) > 0) data.insert(data.end(), chunk, chunk + n);
      const std::size_t size = data.size();
      std::int64_t x = 0, y = 0;
      for (std::size_t p = offset; p + 1 < size && y <= stored;) {
        const int count = data[p], value = data[p + 1];
        p += 2;
        if (count > 0) {
          for (int i = 0; i < count; ++i, ++x)
            if (y == stored && x < visible) values[x] = header[56 + 4 * value];
        } else if (value == 0) {
          x = 0, ++y;
        } else if (value == 1) {
          break;
        } else if (value == 2) {
          if (p + 1 >= size) break;
          x += data[p], y += data[p + 1], p += 2;
        } else {
          for (int i = 0; i < value && p + i < size; ++i, ++x)
            if (y == stored && x < visible) values[x] = header[56 + 4 * data[p + i]];
          p += (value + 1) / 2 * 2;
        }
      }
    } else {
      const std::int64_t stride = (std::int64_t{width} * bits + 31) / 32 * 4;
      std::vector<std::uint8_t> row(static_cast<std::size_t>(visible) * bits / 8);
      if (!ReadAt(fd, row.data(), row.size(), offset + stored * stride)) return 1;
      for (int x = 0; x < visible; ++x)
        values[x] = bits == 8 ? header[56 + 4 * row[x]] : row[x * bits / 8 + 2];
    }
  }
  close(fd);
  std::string out = "column,intensity\n";
  for (int x = 0; x < kColumns; ++x)
    out += std::to_string(x) + "," + std::to_string(values[x]) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
