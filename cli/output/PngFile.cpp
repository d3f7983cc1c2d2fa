#include "PngFile.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cli/system/Terminal.h"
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

void Flush(png_structp) {}

// What libpng says, kept rather than printed: an error ends the encoding, and the report of it
// gives libpng's words, with its warnings before it.
struct TPngWords {
  std::string error, warnings;
};

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  std::string& error = static_cast<TPngWords*>(png_get_error_ptr(png))->error;
  error.assign(message, std::min(std::strlen(message), error.capacity()));
  png_longjmp(png, 1);
}

void OnWarning(png_structp png, png_const_charp message) {
  auto* words = static_cast<TPngWords*>(png_get_error_ptr(png));
  // Both have room reserved: appending within it cannot throw, and nothing may throw here.
  if (words->warnings.size() + std::strlen(message) + 2 > words->warnings.capacity()) return;
  if (!words->warnings.empty()) words->warnings += "; ";
  words->warnings += message;
}

}  // namespace

std::string EncodePng(const TMemoryCanvas& canvas) {
  TPngWords words;
  words.error.reserve(256);
  words.warnings.reserve(256);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &words, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    throw Exception("Out of memory while encoding a PNG picture");
  }
  std::string bytes;
  std::vector<png_byte> row(static_cast<std::size_t>(canvas.Width()) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::string reason = words.error;
    if (!words.warnings.empty()) reason += " (" + words.warnings + ")";
    throw Exception("PNG encoding failed", reason);
  }
  png_set_write_fn(png, &bytes, Append, Flush);
  png_set_IHDR(png, info, canvas.Width(), canvas.Height(), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const TColor* pixels = canvas.Pixels().data();
  for (int y = 0; y < canvas.Height(); ++y) {
    for (int x = 0; x < canvas.Width(); ++x) {
      const TColor c = pixels[static_cast<std::size_t>(y) * canvas.Width() + x];
      row[3 * x] = c & 0xFF;
      row[3 * x + 1] = (c >> 8) & 0xFF;
      row[3 * x + 2] = (c >> 16) & 0xFF;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  if (!words.warnings.empty()) ReportError("PNG encoding: " + words.warnings);
  return bytes;
}

}  // namespace rp
