// A picture file held open for reading for as long as any bitmap shares it, read by offset
// (pread; ReadFile with an offset). Nothing is mapped: a file that another program cuts short
// while it is read simply ends sooner, and a 32-bit process reads a file of any size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ByteSource.h"

namespace rp {

// The most of a stream that is copied for one picture, whatever its header says: 1 GiB. A
// header is read before the picture's needs are known (a TIFF's may come after its pixels), and
// a header may declare a picture far larger than any that comes through a pipe.
inline constexpr std::uint64_t kMaxStreamBytes = std::uint64_t{1} << 30;

// The most bytes a compressed picture of `width` x `height` pixels, `bytesPerPixel` raw bytes
// each, can take in its file, generously: 16 times its raw bytes, and 16 MiB for what may come
// with it (colour profiles, text, thumbnails). Saturates instead of overflowing.
std::uint64_t CompressedPictureBytes(std::uint64_t width, std::uint64_t height,
                                     std::uint64_t bytesPerPixel);
// a * b + c, or the largest value where that does not fit.
std::uint64_t SaturatingMulAdd(std::uint64_t a, std::uint64_t b, std::uint64_t c);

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

  // The file's length now; 0 when it cannot be told. A stream's length is what has been copied
  // of it so far: only once it has ended is that its length.
  std::uint64_t Size() const;

  // Whether the file holds at least `bytes` bytes: readers bound what a header declares by it.
  // A stream is copied until it holds that many or ends. Whether a stream holds more than it may
  // be read (see LimitStream) cannot be told: that throws the EStreamError that reading there
  // does.
  bool Holds(std::uint64_t bytes) const { return HeldBytes(bytes) >= bytes; }
  std::uint64_t HeldBytes(std::uint64_t upTo) const override;

  // Tells a stream the most bytes that its picture, of `width` x `height` pixels, can take, as
  // its reader finds from the header; nothing for a file. The stream is never copied much past
  // that nor past kMaxStreamBytes: a read that starts past it, where the stream goes on, throws
  // EStreamError ("stopped reading standard input after N bytes, more than a W x H picture can
  // hold"), and one that starts before it ends there. Bytes already copied stay readable.
  void LimitStream(std::uint64_t bytes, std::uint64_t width, std::uint64_t height) const;

  // For tests: the most of a stream opened from now on that is copied, in place of
  // kMaxStreamBytes; 0 restores that.
  static void SetStreamLimitForTests(std::uint64_t bytes);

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
  std::uint64_t Reach(std::uint64_t from, std::uint64_t end) const;
  TStream* stream_ = nullptr;  // owned; where the bytes come from when they are not a file's
#endif
};

}  // namespace rp
