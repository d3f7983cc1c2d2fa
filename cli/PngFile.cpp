/*
 * Encodes a canvas as an 8-bit RGB PNG held in a string. libpng is given callbacks that append to
 * the string instead of writing a file, and receives the picture row by row; its errors jump back
 * into the encoder, which frees libpng's structures and throws.
 */
#include "PngFile.h"

#include <png.h>

#include <vector>

#include "graphics/Exceptions.h"

namespace rp {
namespace {

void Append(png_structp png, png_bytep data, png_size_t length) {
  // No C++ exception may cross libpng's frames: a failure goes back by libpng's own jump.
  try {
    static_cast<std::string*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::exception&) {
    png_error(png, "out of memory");
  }
}

// Nothing to do for a string, but it must be passed: given a null flush function, libpng would use
// its default, which expects a FILE.
void Flush(png_structp) {}

}  // namespace

std::string EncodePng(const TMemoryCanvas& canvas) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    throw Exception("Out of memory while encoding a PNG picture");
  }
  std::string bytes;
  // The row and the string are made before setjmp, so a jump back skips no constructor or
  // destructor of theirs.
  std::vector<png_byte> row(static_cast<std::size_t>(canvas.Width()) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw Exception("PNG encoding failed");
  }
  png_set_write_fn(png, &bytes, Append, Flush);
  png_set_IHDR(png, info, canvas.Width(), canvas.Height(), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const TColor* pixels = canvas.Pixels().data();
  for (int y = 0; y < canvas.Height(); ++y) {
    for (int x = 0; x < canvas.Width(); ++x) {
      const TColor c = pixels[static_cast<std::size_t>(y) * canvas.Width() + x];
      // The lowest byte of a colour is red: 0x0000FF becomes 255, 0, 0.
      row[3 * x] = c & 0xFF;
      row[3 * x + 1] = (c >> 8) & 0xFF;
      row[3 * x + 2] = (c >> 16) & 0xFF;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

}  // namespace rp
