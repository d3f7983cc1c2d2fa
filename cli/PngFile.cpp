#include "PngFile.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/Exceptions.h"

namespace rp {
namespace {

[[noreturn]] void Fail(const std::string& path, const char* what) {
  throw Exception("Cannot write " + path + ": " + what);
}

void WritePng(const TMemoryCanvas& canvas, int fd, const std::string& path) {
  FILE* f = fdopen(fd, "wb");
  if (f == nullptr) {
    ::close(fd);
    Fail(path, std::strerror(errno));
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(f);
    Fail(path, "out of memory");
  }
  std::vector<png_byte> row(static_cast<std::size_t>(canvas.Width()) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    Fail(path, "PNG encoding failed");
  }
  png_init_io(png, f);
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
  const bool ok = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
  const int err = errno;
  if (std::fclose(f) != 0 || !ok) Fail(path, std::strerror(ok ? errno : err));
}

}  // namespace

TPendingPng::TPendingPng(const TMemoryCanvas& canvas, std::string path) : path_(std::move(path)) {
  const auto slash = path_.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  std::string pattern = dir + "." + base + ".XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) Fail(path_, std::strerror(errno));
  temp_ = pattern;
  // mkstemp makes the file private; give it the permissions a newly created file would get.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  try {
    WritePng(canvas, fd, path_);
  } catch (...) {
    std::remove(temp_.c_str());
    throw;
  }
}

TPendingPng::~TPendingPng() {
  if (!committed_) std::remove(temp_.c_str());
}

void TPendingPng::Commit() {
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) Fail(path_, std::strerror(errno));
  committed_ = true;
}

}  // namespace rp
