// Writes the benchmark pictures of other formats, row by row through their libraries, into DIR:
// rgb8.png (8-bit RGB), grey16.png (16-bit grey), strips.tif (8-bit RGB, LZW, 16-row strips),
// tiles.tif (8-bit RGB, LZW, 256 x 256 tiles) and baseline.jpg (colour, quality 90), each named
// with -WIDTHxHEIGHT.
// With "bombs" it writes instead pictures built to exhaust a reader into DIR (see Bombs below).
// Usage: make_format_pictures DIR WIDTH HEIGHT | make_format_pictures DIR bombs
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/PictureWriter.h"
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace {

// A level that changes along and across rows, with some texture, so that the files compress
// as photographs of a bench do rather than as flat colour.
// Gradients with noise of an eighth of the range in every sample: the files compress little, as
// a noisy camera's pictures do (PNG about 1.4 times, LZW hardly at all).
std::uint16_t Level(int x, int y, int c) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 2654435761u ^
                    static_cast<std::uint32_t>(y) * 40503u ^ static_cast<std::uint32_t>(c) * 97u;
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  const unsigned base = (x / 47 + y / 35 + c * 85) % 224;
  return static_cast<std::uint16_t>((base + (h & 31)) * 256 + (h >> 8 & 255));
}

void RgbRow(std::vector<std::uint8_t>& row, int width, int y) {
  for (int x = 0; x < width; ++x)
    for (int c = 0; c < 3; ++c) row[x * 3 + c] = static_cast<std::uint8_t>(Level(x, y, c) >> 8);
}

bool WritePng(const std::string& path, int width, int height, bool grey16) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, grey16 ? 16 : 8,
               grey16 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * (grey16 ? 2 : 3));
  for (int y = 0; y < height; ++y) {
    if (grey16) {
      for (int x = 0; x < width; ++x) {
        const std::uint16_t v = Level(x, y, 0);
        row[x * 2] = v >> 8, row[x * 2 + 1] = v & 0xFF;
      }
    } else {
      RgbRow(row, width, y);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// A grey 8-bit PNG of one level, compressed as hard as zlib can: a few kilobytes for millions of
// pixels. Interlaced or not.
bool WriteFlatPng(const std::string& path, int width, int height, bool interlaced) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::vector<std::uint8_t> row(static_cast<std::size_t>(width), 100);
  const int passes = png_set_interlace_handling(png);
  for (int p = 0; p < passes; ++p)
    for (int y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

bool WriteTiff(const std::string& path, int width, int height, bool tiled) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (t == nullptr) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  if (!tiled) {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    for (int y = 0; y < height; ++y) {
      RgbRow(row, width, y);
      if (TIFFWriteScanline(t, row.data(), y, 0) < 0) return false;
    }
  } else {
    constexpr int kTile = 256;
    TIFFSetField(t, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, kTile);
    std::vector<std::uint8_t> band(static_cast<std::size_t>(width) * 3 * kTile);
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(kTile) * kTile * 3);
    for (int ty = 0; ty < height; ty += kTile) {
      for (int y = 0; y < kTile && ty + y < height; ++y) {
        RgbRow(row, width, ty + y);
        std::copy(row.begin(), row.end(), band.begin() + static_cast<std::size_t>(y) * width * 3);
      }
      for (int tx = 0; tx < width; tx += kTile) {
        std::fill(tile.begin(), tile.end(), 0);
        for (int y = 0; y < kTile && ty + y < height; ++y)
          for (int x = 0; x < kTile * 3 && tx * 3 + x < width * 3; ++x)
            tile[y * kTile * 3 + x] = band[static_cast<std::size_t>(y) * width * 3 + tx * 3 + x];
        if (TIFFWriteTile(t, tile.data(), tx, ty, 0, 0) < 0) return false;
      }
    }
  }
  TIFFClose(t);
  return true;
}

bool WriteJpeg(const std::string& path, int width, int height) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = width;
  c.image_height = height;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    RgbRow(row, width, y);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(f) == 0;
}

// JPEG pictures in several scans, which libjpeg holds whole as coefficients (128 bytes an 8 x 8
// block) and passes over once a scan: a 65500 x 8000 header (8 MB of blocks, 1 GB of
// coefficients) padded to 1 MB by a comment and by APP1 segments; a blank grey 11584 x 11584
// picture (2.1 million blocks at a bit each: 262 KB) in 100 scans; a blank grey 2048 x 2048
// picture in libjpeg's own scans (17 KB), which a --native profile of a wide band reads in
// many pieces; a 23000 x 23000 grey progressive header (8.3 million blocks, 1 GB of
// coefficients) whose scans are 1 MB of zero bytes, about a bit a block.
template <class Save>
void JpegBombs(const Save& save) {
  using namespace rp::test;
  const Bytes declared =
      RedeclaredJpeg(BuildJpeg(Pattern(16, 16, 1, 8), {.progressive = true}), 65500, 8000);
  save("jpeg-comment-1mb-progressive.jpg", PaddedJpeg(declared, 0xFE, 1 << 20));
  save("jpeg-app1-1mb-progressive.jpg", PaddedJpeg(declared, 0xE1, 1 << 20));
  const auto blank = [](int side) {
    return Samples{side, side, 1, 8,
                   std::vector<std::uint16_t>(static_cast<std::size_t>(side) * side, 128)};
  };
  save("jpeg-100-scans-blank.jpg", BuildJpeg(blank(11584), {.scans = 100}));
  save("jpeg-progressive-blank-2048.jpg", BuildJpeg(blank(2048), {.progressive = true}));
  save("jpeg-zero-scans-23000.jpg",
       ZeroFilledJpeg(
           RedeclaredJpeg(BuildJpeg(Pattern(16, 16, 1, 8), {.progressive = true}), 23000, 23000),
           1 << 20));
}

// Deflate data (zlib's format, as TIFF takes it) of `bytes` zero bytes: about a thousandth of it.
// A grey 8-bit TIFF of `width` x 4096 zeros in tiles of 1024 x 1024, written by libtiff with
// `compression` (each tile's data its own).
bool WriteZeroTiles(const std::string& path, std::uint32_t width, int compression) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (t == nullptr) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 4096);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_TILEWIDTH, 1024);
  TIFFSetField(t, TIFFTAG_TILELENGTH, 1024);
  std::vector<std::uint8_t> tile(std::size_t{1024} * 1024);
  bool ok = true;
  for (std::uint32_t i = 0; ok && i < TIFFNumberOfTiles(t); ++i)
    ok = TIFFWriteEncodedTile(t, i, tile.data(), static_cast<tmsize_t>(tile.size())) >= 0;
  TIFFClose(t);
  return ok;
}

rp::test::Bytes DeflatedZeros(std::size_t bytes) {
  const std::vector<std::uint8_t> zeros(bytes);
  uLongf size = compressBound(static_cast<uLong>(bytes));
  rp::test::Bytes out(size);
  compress2(out.data(), &size, zeros.data(), static_cast<uLong>(bytes), 9);
  out.resize(size);
  return out;
}

// A grey 8-bit Deflate TIFF of `width` x `height` in strips of `rows` rows (or, with `tile`, in
// tiles of tile x tile pixels) whose data is `data`: strile i lies at shifts[i] into it, with
// `count` bytes.
rp::test::Bytes LaidOut(std::uint32_t width, std::uint32_t height, std::uint32_t rows,
                        std::uint32_t tile, const std::vector<std::uint32_t>& shifts,
                        std::uint32_t count, const rp::test::Bytes& data) {
  using namespace rp::test;
  const auto n = static_cast<std::uint32_t>(shifts.size());
  const auto build = [&](std::uint32_t base) {
    std::vector<std::uint32_t> offsets = shifts;
    for (auto& o : offsets) o += base;
    std::vector<TiffTag> tags = {{256, 4, {width}}, {257, 4, {height}}, {258, 3, {8}},
                                 {259, 3, {8}},     {262, 3, {1}},      {277, 3, {1}}};
    if (tile == 0)
      tags.insert(
          tags.end(),
          {{273, 4, offsets}, {278, 4, {rows}}, {279, 4, std::vector<std::uint32_t>(n, count)}});
    else
      tags.insert(tags.end(), {{322, 4, {tile}},
                               {323, 4, {tile}},
                               {324, 4, offsets},
                               {325, 4, std::vector<std::uint32_t>(n, count)}});
    return BuildRawTiff(tags, data);
  };
  const Bytes first = build(0);
  return build(static_cast<std::uint32_t>(first.size() - data.size()));
}

// Headers of 2^31-1 x 2^31-1 pixels (JPEG: 65500 x 65500, its largest) in small files, a PNG
// that inflates to 2 GB, PNGs of rows of 66 and 60 MB in 65 KB, 16 MB of one level in a 16 KB
// PNG and 200 MB in an interlaced one, a TIFF of 5,000,000 strips and one whose strip lies far
// past its end, a 4000 x 4000 JPEG in 127 progressive scans, and the TIFFs of strips and tiles
// below.
bool Bombs(const std::string& dir) {
  using namespace rp::test;
  constexpr std::uint32_t kHuge = 0x7FFFFFFF;
  const auto save = [&](const char* name, const Bytes& b) { WriteFile(dir + "/" + name, b); };
  Bytes png = PngSignature();
  for (const Bytes& chunk : {PngChunk("IHDR", PngHeader(kHuge, kHuge, 8, 2, 0)),
                             PngChunk("IDAT", Bytes(4096, 0)), PngChunk("IEND", {})})
    png.insert(png.end(), chunk.begin(), chunk.end());
  save("png-huge-header.png", png);
  save("png-inflates-2gb.png", InflatingPng(100000, 20000));
  // 65 KB whose rows, 22,000,000 RGB pixels, would be 66 MB: a tiny IDAT and 64 KB of text.
  Bytes wide = PngSignature();
  for (const Bytes& chunk :
       {PngChunk("IHDR", PngHeader(22000000, 4, 8, 2, 0)), PngChunk("tEXt", Bytes(65536, 'a')),
        PngChunk("IDAT", Bytes(64, 0)), PngChunk("IEND", {})})
    wide.insert(wide.end(), chunk.begin(), chunk.end());
  save("png-wide-rows-65kb.png", wide);
  // The same rows made by 65 KB of real image data (one grey row of 60,000,000 pixels).
  save("png-wide-rows-real-data.png", InflatingPng(60000000, 1));
  // 16 KB of one grey level, 4000 x 4000 (for --row 0 --width 65535 --fit), and interlaced,
  // 200 x 1000000 (for --column 100) and 8000 x 8000 (for a band of every column, more of the
  // passes than the reader keeps).
  if (!WriteFlatPng(dir + "/png-flat-4000x4000.png", 4000, 4000, false) ||
      !WriteFlatPng(dir + "/png-interlaced-200x1000000.png", 200, 1000000, true) ||
      !WriteFlatPng(dir + "/png-interlaced-8000x8000.png", 8000, 8000, true))
    return false;
  const auto tiff = [](std::uint32_t w, std::uint32_t h, std::uint32_t rows, std::uint32_t count,
                       std::uint32_t offset) {
    return BuildRawTiff({{256, 4, {w}},
                         {257, 4, {h}},
                         {258, 3, {8}},
                         {259, 3, {1}},
                         {262, 3, {1}},
                         {273, 4, {offset}, count},
                         {277, 3, {1}},
                         {278, 4, {rows}},
                         {279, 4, {4096}, count}},
                        Bytes(4096, 0));
  };
  save("tiff-huge-header.tif", tiff(kHuge, kHuge, kHuge, 1, 200));
  save("tiff-5000000-strips.tif", tiff(361, 5000000, 1, 5000000, 200));
  save("tiff-strip-past-end.tif", tiff(12000, 9000, 9000, 1, 0xFFFFFF00u));
  // A tile of 4096 x 4096 made from 16 KB (zeros: it could be, but a tile is at most 8 MiB); one
  // of 2048 x 2048 from 4 KB (it is read), and the same from its first 3 KB (it cannot be).
  const Bytes zeros16m = DeflatedZeros(std::size_t{4096} * 4096);
  save("tiff-tile-16mib-from-16kb.tif",
       LaidOut(4096, 4096, 0, 4096, {0}, static_cast<std::uint32_t>(zeros16m.size()), zeros16m));
  const Bytes zeros4m = DeflatedZeros(std::size_t{2048} * 2048);
  save("tiff-tile-4mib-from-4kb.tif",
       LaidOut(2048, 2048, 0, 2048, {0}, static_cast<std::uint32_t>(zeros4m.size()), zeros4m));
  save("tiff-tile-4mib-from-3kb.tif",
       LaidOut(2048, 2048, 0, 2048, {0}, 3000, Bytes(zeros4m.begin(), zeros4m.begin() + 3000)));
  {
    // 3500 strips of one row of 4,000,000 pixels, all at one place (32 KB); the same with
    // rows of 16,000,000 pixels (too much to keep decoded); and strips whose data overlaps,
    // each a byte further on.
    const Bytes row = DeflatedZeros(4000000);
    const auto n = static_cast<std::uint32_t>(row.size());
    save("tiff-3500-strips-share-data.tif",
         LaidOut(4000000, 3500, 1, 0, std::vector<std::uint32_t>(3500, 0), n, row));
    const Bytes wide = DeflatedZeros(16000000);
    save("tiff-2000-strips-share-16mb-rows.tif",
         LaidOut(16000000, 2000, 1, 0, std::vector<std::uint32_t>(2000, 0),
                 static_cast<std::uint32_t>(wide.size()), wide));
    std::vector<std::uint32_t> shifts(3000);
    for (std::uint32_t i = 0; i < 3000; ++i) shifts[i] = i;
    Bytes padded = row;
    padded.resize(row.size() + 3000, 0);
    save("tiff-3000-strips-overlap.tif", LaidOut(4000000, 3000, 1, 0, shifts, n, padded));
  }
  {
    // 16384 x 4096 (64 MB of zeros) in 65 KB: in strips of 64 rows, and in tiles of 1024 x 1024,
    // for a band 4096 rows wide, which a profile reads in many pieces.
    const Bytes strip = DeflatedZeros(std::size_t{16384} * 64);
    const auto n = static_cast<std::uint32_t>(strip.size());
    Bytes data;
    std::vector<std::uint32_t> shifts;
    for (int i = 0; i < 64; ++i) {
      shifts.push_back(static_cast<std::uint32_t>(data.size()));
      data.insert(data.end(), strip.begin(), strip.end());
    }
    save("tiff-4096-rows-65kb-strips.tif", LaidOut(16384, 4096, 64, 0, shifts, n, data));
    const Bytes tile = DeflatedZeros(std::size_t{1024} * 1024);
    const auto t = static_cast<std::uint32_t>(tile.size());
    data.clear();
    shifts.clear();
    for (int i = 0; i < 64; ++i) {
      shifts.push_back(static_cast<std::uint32_t>(data.size()));
      data.insert(data.end(), tile.begin(), tile.end());
    }
    save("tiff-4096-rows-65kb-tiles.tif", LaidOut(16384, 4096, 0, 1024, shifts, t, data));
    // The same tiles 32768 and 65536 pixels across: a row of tiles decodes to 32 and 64 MiB,
    // more than a reader keeps.
    for (const std::uint32_t width : {32768u, 65536u}) {
      const std::uint32_t tiles = width / 1024 * 4;
      while (shifts.size() < tiles) {
        shifts.push_back(static_cast<std::uint32_t>(data.size()));
        data.insert(data.end(), tile.begin(), tile.end());
      }
      save(("tiff-4096-rows-" + std::to_string(width / 1024) + "k-wide-tiles.tif").c_str(),
           LaidOut(width, 4096, 0, 1024, shifts, t, data));
    }
    // 65536 across in LZW (480 KB), PackBits (4 MB) and uncompressed (256 MB) tiles.
    for (const auto& [name, compression] :
         {std::pair{"lzw", COMPRESSION_LZW}, std::pair{"packbits", COMPRESSION_PACKBITS},
          std::pair{"stored", COMPRESSION_NONE}})
      if (!WriteZeroTiles(dir + "/tiff-4096-rows-64k-wide-" + name + "-tiles.tif", 65536,
                          compression))
        return false;
  }
  const Samples small = Pattern(16, 16, 3, 8);
  save("jpeg-65500-baseline.jpg", RedeclaredJpeg(BuildJpeg(small, {}), 65500, 65500));
  save("jpeg-65500-progressive.jpg",
       RedeclaredJpeg(BuildJpeg(small, {.progressive = true}), 65500, 65500));
  save("jpeg-127-scans.jpg", BuildJpeg(Pattern(4000, 4000, 1, 8), {.manyScans = true}));
  JpegBombs(save);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[2], "bombs") == 0) return Bombs(argv[1]) ? 0 : 1;
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_format_pictures DIR WIDTH HEIGHT | DIR bombs\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
  char size[48];
  std::snprintf(size, sizeof size, "-%dx%d", w, h);
  const bool ok = WritePng(dir + "/rgb8" + size + ".png", w, h, false) &&
                  WritePng(dir + "/grey16" + size + ".png", w, h, true) &&
                  WriteTiff(dir + "/strips" + size + ".tif", w, h, false) &&
                  WriteTiff(dir + "/tiles" + size + ".tif", w, h, true) &&
                  WriteJpeg(dir + "/baseline" + size + ".jpg", w, h);
  return ok ? 0 : 1;
}
