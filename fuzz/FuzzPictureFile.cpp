// Fuzz target: any bytes as a picture file on disk, through the loader that holds the file open
// and reads it by offset: load, draw, then cut the file to a length chosen from the bytes and
// draw again from the same bitmap, as when another program truncates the file while it is read.
// A load error is a normal outcome; anything else that escapes is a finding.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "graphics/Bitmap.h"
#include "graphics/Exceptions.h"
#include "graphics/MemoryCanvas.h"
#include "profile/ProfileCapture.h"

namespace {

// The file of one input: written, named while it is loaded, then known only by its descriptors,
// so that nothing is left behind however the fuzzer ends.
class InputFile {
 public:
  InputFile(const std::uint8_t* data, std::size_t size)
      : path_((std::filesystem::temp_directory_path() /
               ("rp-fuzz-picture-" + std::to_string(::getpid()) + ".bmp"))
                  .string()),
        fd_(::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {
    if (fd_ < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
      const ssize_t n = ::write(fd_, data + done, size - done);
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
  }
  ~InputFile() {
    Unlink();
    ::close(fd_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& Path() const { return path_; }
  void Unlink() { ::unlink(path_.c_str()); }
  void Cut(std::size_t length) {
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) std::abort();
  }

 private:
  std::string path_;
  int fd_;
};

// Where to cut the file: any length from 0 to the whole, the same for the same input.
std::size_t CutLength(const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = 14695981039346656037u;  // FNV-1a
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211u;
  return static_cast<std::size_t>(h % (size + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputFile file(data, size);
  rp::TBitmap loading, working;
  try {
    loading.LoadFromFile(file.Path());
    file.Unlink();
  } catch (const rp::EReadError&) {
    return 0;
  } catch (const rp::EInvalidGraphic&) {
    return 0;
  }
  working.Assign(loading);
  loading = rp::TBitmap();
  // The surfaces are made once and cleared for every input: making them anew costs more than
  // the rest of a run.
  static rp::TMemoryCanvas picture(361, 249);
  picture.SetPenColor(rp::clWhite);
  picture.SetBrushColor(rp::clWhite);
  picture.Rectangle(0, 0, 361, 249);
  rp::TMemoryCanvas form(751, 348);
  rp::ShowAndSample(working, picture, form);

  file.Cut(CutLength(data, size));
  picture.Draw(0, 0, working);
  // The far corner too: the end of an uncompressed picture's data, the last of an RLE stream.
  if (working.Width() < (1 << 30) && working.Height() < (1 << 30)) {
    static rp::TMemoryCanvas corner(16, 16);
    corner.Draw(16 - static_cast<int>(working.Width()), 16 - static_cast<int>(working.Height()),
                working);
  }
  return 0;
}
