// The baseline: the least a program can do to print the row profile of the benchmark pictures.
// It reads the headers and, for uncompressed pictures, only the bytes of row 150 that the picture
// surface shows; an RLE8 picture is read once, start to end. It knows only the benchmark formats
// (24-bit, 8-bit palette, 32-bit with 8-bit masks, bottom-up RLE8), refuses any other with exit
// status 1, never reads past the bytes the file holds, and prints what rowprofile prints.
// Usage: minimal_row_reader PICTURE
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = open(argv[1], O_RDONLY);
  std::uint8_t header[54 + 1024];
  if (fd < 0 || !ReadAt(fd, header, 54, 0)) return 1;
  const std::uint32_t offset = U32(header + 10);
  const std::int32_t width = static_cast<std::int32_t>(U32(header + 18));
  const std::int32_t height = static_cast<std::int32_t>(U32(header + 22));
  const int bits = header[28] | header[29] << 8;
  const std::uint32_t compression = U32(header + 30);
  // Only the benchmark formats, bottom-up; anything else is refused rather than misread.
  const bool known = (bits == 24 && compression == 0) || (bits == 8 && compression <= 1) ||
                     (bits == 32 && compression == 3);
  if (!known || width <= 0 || height <= 0) return 1;
  if (bits == 8 && !ReadAt(fd, header + 54, 1024, 54)) return 1;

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
