// The file of one fuzz input on disk, for targets that go through the file path.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace rp::fuzz {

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
inline std::size_t CutLength(const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = 14695981039346656037u;  // FNV-1a
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211u;
  return static_cast<std::size_t>(h % (size + 1));
}

}  // namespace rp::fuzz
