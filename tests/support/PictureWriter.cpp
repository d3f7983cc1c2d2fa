/*
 * Makes PNG, TIFF and JPEG bytes for tests, both ordinary pictures and ones with unusual
 * structure. A computed grid of samples is packed into rows and handed to libpng, libtiff or
 * libjpeg, with options choosing the layout. A second group works on bytes directly: it writes
 * TIFF directories and PNG chunks by hand, or takes a finished TIFF or JPEG apart and puts it
 * together with other offsets, sizes or scan data. TIFF data passes through a temporary file named
 * after the process, so calls that use the same name must not overlap.
 */
#include "PictureWriter.h"

#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace rp::test {
namespace {

void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
// PNG stores its integers high byte first, unlike the little-endian TIFFs written by hand below.
void Put32Be(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back((v >> (8 * i)) & 0xFF);
}

// Samples are interleaved by pixel: with width 4 and 3 channels, channel 0 of x = 1, y = 2 is at
// (2 * 4 + 1) * 3 = 27.
std::uint16_t At(const Samples& s, int x, int y, int c) {
  return s.values[(static_cast<std::size_t>(y) * s.width + x) * s.channels + c];
}

// Packs one row of samples of `bits` bits, most significant bit first, big-endian for 16 bits.
Bytes PackRow(const Samples& s, int y, int extra) {
  // Each pixel contributes its own channels and then `extra` generated samples, which callers use
  // for alpha.
  Bytes row;
  int acc = 0, filled = 0;
  const auto put = [&](std::uint32_t v) {
    if (s.bits == 8) {
      row.push_back(static_cast<std::uint8_t>(v));
    } else if (s.bits == 16) {
      row.push_back(static_cast<std::uint8_t>(v >> 8));
      row.push_back(static_cast<std::uint8_t>(v));
    } else {
      // Depths of 1, 2 and 4 divide 8, so `filled` reaches exactly 8 and no sample straddles two
      // bytes. At 4 bits, 0xA then 0x3 gives 0xA3.
      acc = acc << s.bits | static_cast<int>(v);
      filled += s.bits;
      if (filled == 8) row.push_back(static_cast<std::uint8_t>(acc)), acc = 0, filled = 0;
    }
  };
  for (int x = 0; x < s.width; ++x) {
    for (int c = 0; c < s.channels; ++c) put(At(s, x, y, c));
    // The extra samples are computed from the position, since Samples does not hold them. The
    // modulus keeps them within the depth: at 8 bits, x = 7, y = 0 gives 259 % 256 = 3.
    for (int e = 0; e < extra; ++e) put(static_cast<std::uint32_t>((x * 37 + y) % (1 << s.bits)));
  }
  // A partly filled last byte is moved to the high end: the 1-bit samples 1, 0, 1 leave acc = 5,
  // stored as 0xA0. The next row then starts on a fresh byte.
  if (filled > 0) row.push_back(static_cast<std::uint8_t>(acc << (8 - filled)));
  return row;
}

}  // namespace

Samples Pattern(int width, int height, int channels, int bits) {
  Samples s{width, height, channels, bits, {}};
  const std::uint32_t modulus = 1u << bits;
  s.values.reserve(static_cast<std::size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        // The values depend on position and channel alone, so the same arguments give the same
        // picture. At 8 bits, x = 10, y = 2, c = 1 gives 70 + 6 + 101 + 0 = 177; at 4 bits that is
        // cut to 177 % 16 = 1. The larger factors for 16 bits make both bytes of a sample vary.
        const std::uint32_t v = bits == 16 ? (x * 4099u + y * 257u + c * 12289u + x * y * 31u)
                                           : (x * 7u + y * 3u + c * 101u + (x * y) % 5u);
        s.values.push_back(static_cast<std::uint16_t>(v % modulus));
      }
  return s;
}

Bytes BuildPng(const Samples& s, const PngOptions& o) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point, where the structures are released
  // before the exception is thrown.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng could not write the test picture");
  }
  // libpng hands over its output in pieces of varying length, which are appended to `out` in
  // order.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, std::size_t n) {
        auto& b = *static_cast<Bytes*>(png_get_io_ptr(p));
        b.insert(b.end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, s.width, s.height, s.bits, o.colorType,
               o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  // TColor has red in the low byte, so 0x0000FF becomes the entry {255, 0, 0}.
  for (const TColor c : o.palette)
    palette.push_back({static_cast<png_byte>(c & 0xFF), static_cast<png_byte>((c >> 8) & 0xFF),
                       static_cast<png_byte>((c >> 16) & 0xFF)});
  // The palette has to be set before png_write_info, which writes the chunks that precede the
  // image data.
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_write_info(png, info);
  // Alpha is not part of the samples: for a colour type with alpha, `s.channels` counts the colour
  // channels alone and PackRow adds the rest.
  const int extra = (o.colorType & PNG_COLOR_MASK_ALPHA) != 0 ? 1 : 0;
  std::vector<Bytes> rows;
  for (int y = 0; y < s.height; ++y) rows.push_back(PackRow(s, y, extra));
  std::vector<png_bytep> pointers;
  for (Bytes& r : rows) pointers.push_back(r.data());
  // This call takes full rows and makes the Adam7 passes itself, so interlaced pictures need no
  // separate handling.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes BuildTiff(const Samples& s, const TiffOptions& o) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("rp-test-" + std::to_string(::getpid()) + ".tif");
  // The letter after "w" sets the byte order of the file: b for big-endian, l for little-endian.
  TIFF* t = TIFFOpen(path.c_str(), o.bigEndian ? "wb" : "wl");
  if (t == nullptr) throw std::runtime_error("libtiff could not write the test picture");
  const int extra = o.alpha ? 1 : 0;
  for (int page = 0; page < o.pages; ++page) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.channels + extra);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, o.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, o.compression);
    // The rows are still supplied high bit first; libtiff reverses the bits as it writes.
    if (o.lowBitFirst) TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    // The predictor tag belongs to the codec, so it can be set only after the compression has been
    // chosen.
    if (o.predictor != 1) TIFFSetField(t, TIFFTAG_PREDICTOR, o.predictor);
    if (o.alpha) {
      const std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    std::vector<std::uint16_t> map[3];
    if (!o.palette.empty()) {
      // libtiff reads 1 << bits entries from each of the three arrays, so a shorter palette is
      // filled up with black. Multiplying by 257 spreads 8 bits over 16: 0xAB becomes 0xABAB and
      // 255 becomes 65535.
      for (int i = 0; i < (1 << s.bits); ++i) {
        const TColor c = i < static_cast<int>(o.palette.size()) ? o.palette[i] : 0;
        for (int k = 0; k < 3; ++k)
          map[k].push_back(static_cast<std::uint16_t>(((c >> (8 * k)) & 0xFF) * 257));
      }
      TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    }
    // Rows as libtiff takes them: samples in the machine's order for 16 bits.
    std::vector<Bytes> rows;
    for (int y = 0; y < s.height; ++y) {
      Bytes r = PackRow(s, y, extra);
      // Pages after the first carry the inverted picture, so a reader that takes the first page
      // instead of a later one gets different pixels.
      if (page > 0)
        for (auto& b : r) b = static_cast<std::uint8_t>(~b);
      // PackRow puts the high byte first; swapping each pair gives the order of a little-endian
      // machine.
      if (s.bits == 16)
        for (std::size_t i = 0; i + 1 < r.size(); i += 2) std::swap(r[i], r[i + 1]);
      rows.push_back(std::move(r));
    }
    if (o.tileWidth > 0) {
      TIFFSetField(t, TIFFTAG_TILEWIDTH, o.tileWidth);
      TIFFSetField(t, TIFFTAG_TILELENGTH, o.tileHeight);
      const std::size_t pixelBits = static_cast<std::size_t>(s.channels + extra) * s.bits;
      // The tile size is worked out from the tags, so the tile dimensions must be set before this
      // call.
      Bytes tile(static_cast<std::size_t>(TIFFTileSize(t)));
      for (int ty = 0; ty < s.height; ty += o.tileHeight)
        for (int tx = 0; tx < s.width; tx += o.tileWidth) {
          // The buffer is reused, so it is cleared for each tile; the part of an edge tile outside
          // the picture stays zero.
          std::fill(tile.begin(), tile.end(), 0);
          const std::size_t tileRow = static_cast<std::size_t>(TIFFTileRowSize(t));
          for (int y = 0; y < o.tileHeight && ty + y < s.height; ++y)
            for (int x = 0; x < o.tileWidth && tx + x < s.width; ++x)
              for (std::size_t b = 0; b < pixelBits; ++b) {  // bit by bit: any depth
                // Bit positions count from the start of the row. With 12-bit pixels, tx = 16 and x
                // = 1, the source starts at bit 204 (byte 25, bit 4) and the target at bit 12
                // (byte 1, bit 4).
                const std::size_t from = (tx + x) * pixelBits + b, to = x * pixelBits + b;
                const int bit = rows[ty + y][from / 8] >> (7 - from % 8) & 1;
                tile[y * tileRow + to / 8] |= static_cast<std::uint8_t>(bit << (7 - to % 8));
              }
          TIFFWriteTile(t, tile.data(), tx, ty, 0, 0);
        }
    } else {
      // Zero rows per strip means one strip for the whole picture.
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, o.rowsPerStrip > 0 ? o.rowsPerStrip : s.height);
      for (int y = 0; y < s.height; ++y) TIFFWriteScanline(t, rows[y].data(), y, 0);
    }
    // Closes the current page. The next one starts with an empty directory, which is why the tags
    // are set inside the loop.
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  Bytes bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
  }
  std::filesystem::remove(path);
  return bytes;
}

Bytes BuildJpeg(const Samples& s, const JpegOptions& o) {
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates one and enlarges it as needed; the caller has to free
  // it.
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = s.width;
  c.image_height = s.height;
  c.input_components = s.channels;
  // The input colour space must be known before jpeg_set_defaults, which derives the stored colour
  // space and the components from it.
  c.in_color_space = s.channels == 1 ? JCS_GRAYSCALE : s.channels == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, o.quality, TRUE);
  // The defaults store chroma at half resolution for colour pictures; factors of 1 for all three
  // components keep it at full size.
  if (s.channels == 3 && !o.subsample)
    for (int i = 0; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  // Explicit factors come last and win over `subsample`. The list must not be longer than the
  // number of components.
  for (std::size_t i = 0; i < o.sampling.size(); ++i) {
    c.comp_info[i].h_samp_factor = o.sampling[i].first;
    c.comp_info[i].v_samp_factor = o.sampling[i].second;
  }
  if (o.progressive) jpeg_simple_progression(&c);
  std::vector<jpeg_scan_info> script;
  if (o.manyScans || o.scans > 0) {
    // One DC scan, then two scans for each of the 63 AC coefficients: the first leaves out the
    // lowest bit, the second adds it. That makes 1 + 63 * 2 = 127 scans. They name component 0
    // alone, so the picture must have one channel.
    script.push_back({1, {0}, 0, 0, 0, 0});
    for (int k = 1; k < 64; ++k) {
      script.push_back({1, {0}, k, k, 0, 1});
      script.push_back({1, {0}, k, k, 1, 0});
    }
    // Keeps the first scans of the script: 3 leaves the DC scan and both passes of coefficient 1.
    // The count must not exceed 127, as resize would add empty scans.
    if (o.scans > 0) script.resize(static_cast<std::size_t>(o.scans));
    // libjpeg keeps this pointer, so `script` has to live until compression ends. It replaces a
    // progression set above.
    c.scan_info = script.data();
    c.num_scans = static_cast<int>(script.size());
  }
  jpeg_start_compress(&c, TRUE);
  Bytes row(static_cast<std::size_t>(s.width) * s.channels);
  for (int y = 0; y < s.height; ++y) {
    // Samples are cut to their low 8 bits, so the input should have a depth of 8 or less.
    for (std::size_t i = 0; i < row.size(); ++i)
      row[i] = static_cast<std::uint8_t>(s.values[y * row.size() + i]);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  // The size is final only after jpeg_finish_compress, and the bytes must be copied before the
  // buffer is freed.
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return out;
}

Samples DecodeJpeg(const Bytes& jpeg) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr errors{};
  d.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), jpeg.size());
  jpeg_read_header(&d, TRUE);
  // Suits pictures of one or three components; libjpeg has no conversion from CMYK to RGB.
  d.out_color_space = d.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&d);
  // The output dimensions and component count are read after jpeg_start_decompress, which settles
  // them.
  Samples s{static_cast<int>(d.output_width),
            static_cast<int>(d.output_height),
            d.output_components,
            8,
            {}};
  Bytes row(static_cast<std::size_t>(d.output_width) * d.output_components);
  // jpeg_read_scanlines advances output_scanline, which is what ends this loop.
  while (d.output_scanline < d.output_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&d, rows, 1);
    s.values.insert(s.values.end(), row.begin(), row.end());
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return s;
}

Bytes BuildRawTiff(const std::vector<TiffTag>& tags, const Bytes& data) {
  // Little-endian mark and the number 42, followed by the offset of the first directory, right
  // behind this 8-byte header.
  Bytes b = {'I', 'I', 42, 0};
  Put32(b, 8);
  // Entry count, 12 bytes for each tag, and the offset of the next directory. Two tags take 2 + 24
  // + 4 = 30 bytes, so values stored outside the directory start at 38.
  const std::uint32_t ifdSize = 2 + 12 * static_cast<std::uint32_t>(tags.size()) + 4;
  std::uint32_t extraAt = 8 + ifdSize;
  Bytes extra;
  Put16(b, static_cast<std::uint32_t>(tags.size()));
  for (const TiffTag& t : tags) {
    // A nonzero count overrides the number of values, so a tag can declare more or fewer than it
    // holds.
    const std::uint32_t count =
        t.count != 0 ? t.count : static_cast<std::uint32_t>(t.values.size());
    // Type 3 is a 16-bit value; other types are written as 32-bit ones.
    const std::uint32_t unit = t.type == 3 ? 2 : 4;
    Put16(b, t.tag);
    Put16(b, t.type);
    Put32(b, count);
    // Values of up to 4 bytes sit in the entry itself: two 16-bit values fit, three go to `extra`.
    // The product is taken in 64 bits, as a count of 0x40000001 times 4 would otherwise wrap to 4.
    if (std::uint64_t{count} * unit <= 4) {
      Bytes v;
      for (const std::uint32_t x : t.values) unit == 2 ? Put16(v, x) : Put32(v, x);
      v.resize(4, 0);
      b.insert(b.end(), v.begin(), v.end());
    } else {
      Put32(b, extraAt + static_cast<std::uint32_t>(extra.size()));
      for (const std::uint32_t x : t.values) unit == 2 ? Put16(extra, x) : Put32(extra, x);
    }
  }
  // A next-directory offset of 0 marks this directory as the last.
  Put32(b, 0);
  b.insert(b.end(), extra.begin(), extra.end());
  // `data` ends the file, so a caller can find its start by subtracting its size from the total.
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes DataLastTiff(const Bytes& tiff) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("rp-test-" + std::to_string(::getpid()) + "-relaid.tif");
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(tiff.data(), 1, tiff.size(), f);
    std::fclose(f);
  }
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (t == nullptr) throw std::runtime_error("libtiff could not read the test picture");
  std::uint32_t width = 0, height = 0, rows = 0, tileWidth = 0, tileHeight = 0;
  // TIFFGetField leaves a variable alone when the tag is absent, so these values stand in for
  // missing tags.
  std::uint16_t bits = 8, samples = 1, photometric = 1, compression = 1, predictor = 1;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(t, TIFFTAG_PREDICTOR, &predictor);
  const bool tiled = TIFFIsTiled(t) != 0;
  if (tiled) {
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &tileHeight);
  } else {
    // The defaulted form also gives a value when the file does not state the rows per strip.
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rows);
  }
  Bytes data;
  std::vector<std::uint32_t> offsets, counts;
  const std::uint32_t n = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  for (std::uint32_t i = 0; i < n; ++i) {
    // The strips or tiles are copied as stored, still compressed, so the compression and predictor
    // tags must go along with them.
    Bytes raw(static_cast<std::size_t>(TIFFGetStrileByteCount(t, i)));
    const auto size = static_cast<tmsize_t>(raw.size());
    if ((tiled ? TIFFReadRawTile(t, i, raw.data(), size)
               : TIFFReadRawStrip(t, i, raw.data(), size)) != size)
      throw std::runtime_error("libtiff could not read a strip of the test picture");
    // Offsets count from the start of `data` for now, because the size of what precedes it is not
    // yet known.
    offsets.push_back(static_cast<std::uint32_t>(data.size()));
    counts.push_back(static_cast<std::uint32_t>(raw.size()));
    data.insert(data.end(), raw.begin(), raw.end());
  }
  TIFFClose(t);
  std::filesystem::remove(path);
  const auto build = [&](std::uint32_t base) {
    std::vector<std::uint32_t> at = offsets;
    for (auto& o : at) o += base;
    std::vector<TiffTag> tags = {{256, 4, {width}},
                                 {257, 4, {height}},
                                 {258, 3, std::vector<std::uint32_t>(samples, bits)},
                                 {259, 3, {compression}},
                                 {262, 3, {photometric}},
                                 {277, 3, {samples}}};
    if (predictor != 1) tags.push_back({317, 3, {predictor}});
    if (tiled) {
      tags.insert(tags.end(),
                  {{322, 4, {tileWidth}}, {323, 4, {tileHeight}}, {324, 4, at}, {325, 4, counts}});
    } else {
      tags.insert(tags.end(), {{273, 4, at}, {278, 4, {rows}}, {279, 4, counts}});
    }
    // TIFF wants directory entries in ascending tag order, while the tags above were gathered by
    // topic.
    std::sort(tags.begin(), tags.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
    return BuildRawTiff(tags, data);
  };
  // The first build serves to measure what precedes the data; its length does not depend on
  // `base`. One strip with 3 samples and no predictor has 9 tags: 8 + 114 bytes and 6 for the
  // sample depths, so the data starts at 128.
  const Bytes first = build(0);
  return build(static_cast<std::uint32_t>(first.size() - data.size()));
}

Bytes PngSignature() {
  return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
}

Bytes PngChunk(const char type[4], const Bytes& data) {
  Bytes b;
  Put32Be(b, static_cast<std::uint32_t>(data.size()));
  // The checksum covers the type and the data but not the length, so its start is noted after the
  // length is written.
  const std::size_t start = b.size();
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), data.begin(), data.end());
  Put32Be(b, static_cast<std::uint32_t>(
                 crc32(0, b.data() + start, static_cast<uInt>(b.size() - start))));
  return b;
}

Bytes PngHeader(std::uint32_t width, std::uint32_t height, int bits, int colorType, int interlace) {
  Bytes b;
  Put32Be(b, width);
  Put32Be(b, height);
  b.push_back(static_cast<std::uint8_t>(bits));
  b.push_back(static_cast<std::uint8_t>(colorType));
  // This byte and the next are the compression and filter methods, for which PNG defines the value
  // 0.
  b.push_back(0);
  b.push_back(0);
  b.push_back(static_cast<std::uint8_t>(interlace));
  return b;
}

Bytes InflatingPng(std::uint32_t width, std::uint32_t height) {
  z_stream z{};
  deflateInit(&z, 9);
  // A row is one filter byte and `width` grey pixels of 8 bits, all zero. `piece` has spare room
  // so that one call can take in the whole row.
  Bytes row(width + 1, 0), piece(width + 1024);
  const auto compress = [&] {
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row.size());
    z.next_out = piece.data();
    z.avail_out = static_cast<uInt>(piece.size());
    // A full flush ends on a byte boundary and drops the history, so the output for one row can be
    // repeated without referring to earlier data.
    deflate(&z, Z_FULL_FLUSH);
    return Bytes(piece.begin(), piece.end() - z.avail_out);
  };
  // The first piece also carries the zlib header, so the second one is the piece to repeat. Only
  // two rows are ever compressed, however tall the picture is.
  Bytes idat = compress();
  const Bytes next = compress();
  deflateEnd(&z);
  for (std::uint32_t y = 1; y < height; ++y) idat.insert(idat.end(), next.begin(), next.end());
  Bytes b = PngSignature();
  for (const Bytes& chunk : {PngChunk("IHDR", PngHeader(width, height, 8, 0, 0)),
                             PngChunk("IDAT", idat), PngChunk("IEND", {})})
    b.insert(b.end(), chunk.begin(), chunk.end());
  return b;
}

Bytes RedeclaredJpeg(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
  // Looks for the first baseline or progressive frame header. Height and width follow the marker,
  // the 2-byte length and the 1-byte precision, hence i + 5 to i + 8. The bytes are scanned
  // without regard to segments, so no earlier segment may contain such a pair. Without a match the
  // picture comes back unchanged.
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = height >> 8, jpeg[i + 6] = height & 0xFF;
      jpeg[i + 7] = width >> 8, jpeg[i + 8] = width & 0xFF;
      break;
    }
  return jpeg;
}

Bytes PaddedJpeg(const Bytes& jpeg, std::uint8_t marker, std::size_t bytes) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  while (bytes > 0) {
    // The 16-bit segment length counts its own two bytes, which leaves 65533 for the filling.
    // 70000 bytes become segments of 65533 and 4467; the 4 bytes in front of each are not counted
    // in `bytes`.
    const std::size_t n = std::min<std::size_t>(bytes, 65533);
    out.insert(out.end(), {0xFF, marker, static_cast<std::uint8_t>((n + 2) >> 8),
                           static_cast<std::uint8_t>((n + 2) & 0xFF)});
    out.insert(out.end(), n, 'x');
    bytes -= n;
  }
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

Bytes ZeroFilledJpeg(const Bytes& jpeg, std::size_t bytes) {
  // The segments before each scan's data, and where that data ends (the next marker that is not
  // a stuffed byte or a restart).
  std::vector<Bytes> heads;
  Bytes tail;
  std::size_t i = 2;
  // The first head begins with the start marker, which has no length and so cannot go through the
  // loop.
  Bytes head(jpeg.begin(), jpeg.begin() + 2);
  while (i + 4 <= jpeg.size()) {
    const std::uint8_t marker = jpeg[i + 1];
    if (marker == 0xD9) break;
    const std::size_t length = std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
    head.insert(head.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(i),
                jpeg.begin() + static_cast<std::ptrdiff_t>(i + 2 + length));
    i += 2 + length;
    // Only a scan header is followed by data without a length; other segments gather in `head`
    // until one comes.
    if (marker != 0xDA) continue;
    heads.push_back(std::move(head));
    // Makes the moved-from vector empty again before the segments of the next scan are collected.
    head.clear();
    while (i + 1 < jpeg.size() &&
           !(jpeg[i] == 0xFF && jpeg[i + 1] != 0x00 && (jpeg[i + 1] < 0xD0 || jpeg[i + 1] > 0xD7)))
      ++i;
  }
  Bytes out;
  for (const Bytes& h : heads) {
    out.insert(out.end(), h.begin(), h.end());
    // The division rounds down: 100 bytes over 3 scans give 33 each, 99 in total. Without any scan
    // the loop does not run, so there is no division by zero.
    out.insert(out.end(), bytes / heads.size(), 0);
  }
  // Segments after the last scan have no data of their own and go in front of the end marker.
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

std::vector<std::uint16_t> ReadSpansOf(const TSampleSource& source,
                                       const std::vector<TRowSpan>& spans) {
  std::size_t n = 0;
  for (const TRowSpan& s : spans) n += static_cast<std::size_t>(s.width) * source.Format().channels;
  // Prefilled with a fixed nonzero value, so a sample that ReadSpans does not write shows up as
  // that value rather than as a plausible zero.
  std::vector<std::uint16_t> out(n, 0xDEAD);
  source.ReadSpans(spans, out.data());
  return out;
}

}  // namespace rp::test
