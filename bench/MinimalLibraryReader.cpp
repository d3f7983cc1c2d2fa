// The baseline for PNG, TIFF and JPEG: the least a program can do with the same library to print
// what rowprofile prints. On the surface (the default) it decodes the rows rowprofile reads back,
// ROW to 160 (150 and the probe's 160 are read too), in columns 0 to 360, and prints the profile
// of row ROW as rowprofile does; with "native" it decodes row ROW alone, whole, and prints
// "column,value" of its first sample, as the sample_row program does. Grey or RGB, 8 or 16 bits, no
// error handling beyond the library's own. Usage: minimal_library_reader PICTURE ROW [native]
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace {

constexpr int kSurfaceWidth = 361, kColumns = 378, kProfileRow = 150, kProbeRow = 160;

// The rows decoded on the surface: from the first of ROW, 150 and 160 to the last in the picture.
int FirstRow(int y) {
  return std::min(y, kProfileRow);
}
int LastRow(int y, int height) {
  return std::min(std::max(y, kProbeRow), height - 1);
}

// The row as first samples, 8-bit on the surface, and how many columns it has.
std::vector<unsigned> row;

void Print(bool native, int width) {
  std::string out = native ? "column,value\n" : "column,intensity\n";
  char line[32];
  const int n = native ? width : kColumns;
  for (int x = 0; x < n; ++x) {
    const unsigned v = native || (x < width && x < kSurfaceWidth) ? row[x] : 255;
    out.append(line, std::snprintf(line, sizeof line, "%d,%u\n", x, v));
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

unsigned To8(unsigned v, int bits) {
  return bits == 16 ? (v * 255 + 32767) / 65535 : v;
}

int Png(FILE* f, int y, bool native) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) return 1;
  png_init_io(png, f);
  png_read_info(png, info);
  png_set_palette_to_rgb(png);
  png_set_expand_gray_1_2_4_to_8(png);
  png_set_strip_alpha(png);
  png_read_update_info(png, info);
  const int width = static_cast<int>(png_get_image_width(png, info));
  const int height = static_cast<int>(png_get_image_height(png, info));
  const int bits = png_get_bit_depth(png, info), channels = png_get_channels(png, info);
  std::vector<png_byte> buffer(png_get_rowbytes(png, info));
  const int last = native ? y : LastRow(y, height);
  for (int r = 0; r <= last; ++r) {
    png_read_row(png, buffer.data(), nullptr);
    if (r != y) continue;
    row.resize(width);
    for (int x = 0; x < width; ++x) {
      const png_byte* p = buffer.data() + static_cast<std::size_t>(x) * channels * (bits / 8);
      const unsigned v = bits == 16 ? p[0] << 8 | p[1] : p[0];
      row[x] = native ? v : To8(v, bits);
    }
  }
  Print(native, width);
  return 0;
}

int Tiff(const char* path, int y, bool native) {
  TIFF* t = TIFFOpen(path, "r");
  if (t == nullptr) return 1;
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 8, spp = 1;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  const auto sample = [&](const std::uint8_t* p, std::size_t pixel) -> unsigned {
    if (bits == 16) {
      std::uint16_t v;
      std::memcpy(&v, p + pixel * spp * 2, 2);
      return v;
    }
    return p[pixel * spp];
  };
  row.resize(width);
  const std::uint32_t columns = native ? width : std::min<std::uint32_t>(width, kSurfaceWidth);
  if (TIFFIsTiled(t)) {
    std::uint32_t tw = 0, th = 0;
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
    std::vector<std::uint8_t> tile(TIFFTileSize(t));
    const std::uint32_t first = (native ? y : FirstRow(y)) / th * th;
    const std::uint32_t last = native ? y : LastRow(y, static_cast<int>(height));
    for (std::uint32_t ty = first; ty <= last; ty += th)
      for (std::uint32_t tx = 0; tx < columns; tx += tw) {
        TIFFReadTile(t, tile.data(), tx, ty, 0, 0);
        if (static_cast<std::uint32_t>(y) < ty || static_cast<std::uint32_t>(y) >= ty + th)
          continue;
        const std::uint8_t* r = tile.data() + (y - ty) * TIFFTileRowSize(t);
        for (std::uint32_t x = tx; x < tx + tw && x < columns; ++x)
          row[x] = native ? sample(r, x - tx) : To8(sample(r, x - tx), bits);
      }
  } else {
    std::uint32_t rps = height;
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rps);
    std::vector<std::uint8_t> line(TIFFScanlineSize(t));
    const std::uint32_t first = (native ? y : FirstRow(y)) / rps * rps;
    const std::uint32_t last = native ? y : LastRow(y, static_cast<int>(height));
    for (std::uint32_t r = first; r <= last; ++r) {
      TIFFReadScanline(t, line.data(), r, 0);
      if (r != static_cast<std::uint32_t>(y)) continue;
      for (std::uint32_t x = 0; x < columns; ++x)
        row[x] = native ? sample(line.data(), x) : To8(sample(line.data(), x), bits);
    }
  }
  TIFFClose(t);
  Print(native, static_cast<int>(width));
  return 0;
}

int Jpeg(FILE* f, int y, bool native) {
  jpeg_decompress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&c);
  jpeg_stdio_src(&c, f);
  jpeg_read_header(&c, TRUE);
  c.out_color_space = c.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&c);
  const int width = static_cast<int>(c.output_width);
  const int height = static_cast<int>(c.output_height);
  JDIMENSION left = 0, columns = c.output_width;
  if (!native && width > kSurfaceWidth) {
    columns = kSurfaceWidth + 16;  // and a margin, so that the last columns' colour is whole
    jpeg_crop_scanline(&c, &left, &columns);
  }
  std::vector<JSAMPLE> buffer(static_cast<std::size_t>(c.output_width) * c.output_components);
  JSAMPROW rows[1] = {buffer.data()};
  const int first = native ? y : FirstRow(y);
  const int last = native ? y : LastRow(y, height);
  if (first > 0) jpeg_skip_scanlines(&c, first);
  row.resize(width);
  for (int r = first; r <= last; ++r) {
    jpeg_read_scanlines(&c, rows, 1);
    if (r != y) continue;
    for (JDIMENSION x = 0; x < c.output_width; ++x) row[x] = buffer[x * c.output_components];
  }
  jpeg_abort_decompress(&c);
  jpeg_destroy_decompress(&c);
  Print(native, width);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return 2;
  const int y = std::atoi(argv[2]);
  const bool native = argc == 4 && std::strcmp(argv[3], "native") == 0;
  FILE* f = std::fopen(argv[1], "rb");
  if (f == nullptr) return 1;
  unsigned char head[4] = {};
  if (std::fread(head, 1, 4, f) != 4) return 1;
  std::rewind(f);
  if (head[0] == 0x89 && head[1] == 'P') return Png(f, y, native);
  if (head[0] == 0xFF && head[1] == 0xD8) return Jpeg(f, y, native);
  std::fclose(f);
  return Tiff(argv[1], y, native);
}
