// A picture file held open for reading for as long as any bitmap shares it, read by offset
// (pread; ReadFile with an offset). Nothing is mapped: a file that another program cuts short
// while it is read simply ends sooner, and a 32-bit process reads a file of any size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ByteSource.h"

namespace rp {

class TPictureFile final : public TByteSource {
 public:
  // Opens a regular file for reading; on Windows without sharing, so that no other program can
  // change it while it is held. Throws EFOpenError when that cannot be done, a file that another
  // program holds open without sharing included. Elsewhere "-" names standard input, and a pipe,
  // a terminal or a socket is read as a stream: its bytes are copied, as far as reads reach, to
  // an unnamed temporary file that is read by offset (a failure to copy them throws
  // EStreamError from ReadAt); EFOpenError then carries the system's reason.
  static std::shared_ptr<const TPictureFile> Open(const std::string& path);

  TPictureFile(const TPictureFile&) = delete;
  TPictureFile& operator=(const TPictureFile&) = delete;
  ~TPictureFile() override;

  // The file's length now; 0 when it cannot be told. Readers bound what a header declares by it.
  std::uint64_t Size() const;

  // Reads up to `size` bytes from `offset`. A read that fails (an I/O error) ends the data there
  // as the end of the file does; `failed` tells the two apart for a caller that must know.
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
                     bool& failed) const;
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) const override {
    bool failed = false;
    return ReadAt(offset, buffer, size, failed);
  }

 private:
#ifdef _WIN32
  using Handle = void*;
#else
  using Handle = int;
#endif
  explicit TPictureFile(Handle handle) : handle_(handle) {}
  static std::shared_ptr<TPictureFile> Hold(Handle handle);
  static void Close(Handle handle);
  Handle handle_;
#ifndef _WIN32
  struct TStream;
  static std::shared_ptr<const TPictureFile> OpenStream(int from, const std::string& path);
  void Fill(std::uint64_t end) const;
  TStream* stream_ = nullptr;  // owned; where the bytes come from when they are not a file's
#endif
};

}  // namespace rp
