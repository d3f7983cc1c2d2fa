#include "PictureFile.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>

#include "Exceptions.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>
#endif

namespace rp {

// Reads are done in pieces of at most this size, which every platform's read call takes whole.
constexpr std::size_t kLargestRead = 1 << 30;

namespace {
std::atomic<std::uint64_t> streamLimitForTests{0};
}  // namespace

std::uint64_t SaturatingMulAdd(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  if (b != 0 && a > (kMost - c) / b) return kMost;
  return a * b + c;
}

std::uint64_t CompressedPictureBytes(std::uint64_t width, std::uint64_t height,
                                     std::uint64_t bytesPerPixel) {
  return SaturatingMulAdd(SaturatingMulAdd(width, height, 0),
                          SaturatingMulAdd(bytesPerPixel, 16, 0), std::uint64_t{16} << 20);
}

void TPictureFile::SetStreamLimitForTests(std::uint64_t bytes) {
  streamLimitForTests = bytes;
}

#ifndef _WIN32
// A stream's bytes, copied to the picture's (temporary) file as reads reach them, so that what
// is never read is never copied: a stream that is not a picture is refused after its first
// bytes, however long it would go on.
struct TPictureFile::TStream {
  explicit TStream(int fd, std::string path, std::string folder)
      : from(fd), path(std::move(path)), folder(std::move(folder)) {}
  ~TStream() { ::close(from); }
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  int from;
  std::string path, folder;  // for messages
  std::mutex lock;
  std::uint64_t copied = 0;
  bool ended = false;
  // How far the stream may be read, and the picture that set it (empty: the fixed limit).
  std::uint64_t limit = kMaxStreamBytes;
  std::string picture;
  std::string failure;  // why copying failed; reported by every read from then on
  std::vector<char> buffer;
};
#endif

// The picture file that owns `handle` from here on; the handle is closed if even that cannot be
// made.
std::shared_ptr<TPictureFile> TPictureFile::Hold(Handle handle) {
  TPictureFile* file = nullptr;
  try {
    file = new TPictureFile(handle);
  } catch (...) {
    Close(handle);
    throw;
  }
  return std::shared_ptr<TPictureFile>(file);  // which deletes the file if it throws
}

TPictureFile::~TPictureFile() {
#ifndef _WIN32
  delete stream_;
#endif
  Close(handle_);
}

#ifdef _WIN32

std::shared_ptr<const TPictureFile> TPictureFile::Open(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw EFOpenError(path);
  const auto file = Hold(h);
  if (GetFileType(h) != FILE_TYPE_DISK) throw EFOpenError(path);
  return file;
}

void TPictureFile::Close(Handle handle) {
  CloseHandle(handle);
}

std::uint64_t TPictureFile::Size() const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle_, &size) || size.QuadPart < 0) return 0;
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::uint64_t TPictureFile::HeldBytes(std::uint64_t upTo) const {
  return std::min(upTo, Size());
}

void TPictureFile::LimitStream(std::uint64_t, std::uint64_t, std::uint64_t) const {}

std::size_t TPictureFile::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
                                 bool& failed) const {
  std::size_t done = 0;
  while (done < size) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset + done);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    const DWORD ask = static_cast<DWORD>(std::min(size - done, kLargestRead));
    DWORD got = 0;
    if (!ReadFile(handle_, buffer + done, ask, &got, &at)) {
      failed = GetLastError() != ERROR_HANDLE_EOF;
      break;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

#else

namespace {

// A file with no name in $TMPDIR (or /tmp), to read and write; it is gone once closed. Returns
// -1 and sets errno when none can be made.
int MakeUnnamedFile(std::string& folder) {
  const char* tmp = std::getenv("TMPDIR");
  folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // A file system without unnamed files: a named one, unlinked at once.
  std::string name = folder + "/.rowprofile.XXXXXX";
  const int named = mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(name.c_str());
  return named;
}

}  // namespace

std::shared_ptr<const TPictureFile> TPictureFile::OpenStream(int from, const std::string& path) {
  std::string folder;
  const int to = MakeUnnamedFile(folder);
  if (to < 0) {
    const int error = errno;
    ::close(from);
    throw EFOpenError(path, std::string(std::strerror(error)) + " (making a temporary file in " +
                                folder + " to hold its data)");
  }
  std::shared_ptr<TPictureFile> file;
  try {
    file = Hold(to);
  } catch (...) {
    ::close(from);
    throw;
  }
  try {
    file->stream_ = new TStream(from, path, folder);
  } catch (...) {
    ::close(from);
    throw;
  }
  if (const std::uint64_t forTests = streamLimitForTests; forTests != 0)
    file->stream_->limit = forTests;
  return file;
}

void TPictureFile::Fill(std::uint64_t end) const {
  TStream& s = *stream_;
  const std::lock_guard<std::mutex> hold(s.lock);
  while (s.failure.empty() && !s.ended && s.copied < end) {
    s.buffer.resize(1 << 16);
    const ssize_t n = ::read(s.from, s.buffer.data(), s.buffer.size());
    // A signal cuts a wait for a pipe's bytes short: the process handles only those that end
    // the run, so the run is ending, and a writer that sends nothing must not hold it up.
    if (n < 0) {
      s.failure = std::strerror(errno);
      break;
    }
    if (n == 0) {
      s.ended = true;
      break;
    }
    for (std::size_t done = 0; done < static_cast<std::size_t>(n);) {
      const ssize_t put =
          ::pwrite(handle_, s.buffer.data() + done, static_cast<std::size_t>(n) - done,
                   static_cast<off_t>(s.copied + done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        s.failure = std::string(std::strerror(put < 0 ? errno : EIO)) + " (copying " + s.path +
                    " to a temporary file in " + s.folder + ")";
        break;
      }
      done += static_cast<std::size_t>(put);
    }
    if (s.failure.empty()) s.copied += static_cast<std::uint64_t>(n);
  }
  if (!s.failure.empty() && s.copied < end) throw EStreamError("Stream read error", s.failure);
}

// Copies the stream as far as a read of [from, end) needs, and returns where the bytes that may
// be read end: `end`, or sooner where the stream ends or where it may no longer be read. A read
// that starts past the limit fails unless the stream ends first: one that starts where the
// copying stopped copies one read more to tell; one that jumps further fails at once, since
// all it could find is that the stream ends before (and it would have to copy up to the limit
// to find that out).
std::uint64_t TPictureFile::Reach(std::uint64_t from, std::uint64_t end) const {
  TStream& s = *stream_;
  std::uint64_t limit, copied;
  {
    const std::lock_guard<std::mutex> hold(s.lock);
    limit = s.limit, copied = s.copied;
  }
  if (end <= limit || from < limit) {
    Fill(std::min(end, limit));
    const std::lock_guard<std::mutex> hold(s.lock);
    return std::min({end, limit, s.copied});
  }
  if (copied >= limit) Fill(limit + 1);
  const std::lock_guard<std::mutex> hold(s.lock);
  if (s.ended && s.copied <= limit) return s.copied;
  const std::string name = s.path == "-" ? "standard input" : s.path;
  const std::string why =
      s.picture.empty() ? "the most read of a stream" : "more than " + s.picture + " can hold";
  if (s.copied > limit)
    throw EStreamError("Stream read error", "stopped reading " + name + " after " +
                                                std::to_string(limit) + " bytes, " + why);
  throw EStreamError("Stream read error", "stopped reading " + name +
                                              ": the picture's data reaches past its first " +
                                              std::to_string(limit) + " bytes, " + why);
}

std::uint64_t TPictureFile::HeldBytes(std::uint64_t upTo) const {
  if (stream_ == nullptr) return std::min(upTo, Size());
  return Reach(upTo, upTo);
}

void TPictureFile::LimitStream(std::uint64_t bytes, std::uint64_t width,
                               std::uint64_t height) const {
  if (stream_ == nullptr) return;
  TStream& s = *stream_;
  const std::lock_guard<std::mutex> hold(s.lock);
  const std::uint64_t limit = std::max(bytes, s.copied);
  if (limit >= s.limit) return;
  s.limit = limit;
  s.picture = "a " + std::to_string(width) + " x " + std::to_string(height) + " picture";
}

std::shared_ptr<const TPictureFile> TPictureFile::Open(const std::string& path) {
  if (path.empty()) throw EFOpenError(path, std::string("the name is empty"));
  int fd;
  if (path == "-") {
    fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  } else {
    // A named pipe waits here for its writer, as any reader of it does.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) throw EFOpenError(path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    throw EFOpenError(path, error);
  }
  // Standard input that is a file read from its start is read in place, as a named file is.
  if (S_ISREG(st.st_mode) && (path != "-" || ::lseek(fd, 0, SEEK_CUR) == 0)) return Hold(fd);
  return OpenStream(fd, path);
}

void TPictureFile::Close(Handle handle) {
  ::close(handle);
}

std::uint64_t TPictureFile::Size() const {
  struct stat st;
  if (::fstat(handle_, &st) != 0 || st.st_size < 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

std::size_t TPictureFile::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
                                 bool& failed) const {
  // No file reaches past the largest offset; reading there is reading past the end.
  constexpr std::uint64_t kLastOffset = std::numeric_limits<off_t>::max();
  if (offset >= kLastOffset) return 0;
  if (size > kLastOffset - offset) size = static_cast<std::size_t>(kLastOffset - offset);
  if (size == 0) return 0;
  if (stream_ != nullptr) {
    const std::uint64_t end = Reach(offset, offset + size);
    size = end > offset ? static_cast<std::size_t>(end - offset) : 0;
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(handle_, buffer + done, std::min(size - done, kLargestRead),
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

#endif

}  // namespace rp
