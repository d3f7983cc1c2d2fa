#include "PictureFile.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "Exceptions.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace rp {

// Reads are done in pieces of at most this size, which every platform's read call takes whole.
constexpr std::size_t kLargestRead = 1 << 30;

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

std::shared_ptr<const TPictureFile> TPictureFile::Open(const std::string& path) {
  // Non-blocking, so that a FIFO given as the path is refused rather than waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw EFOpenError(path);
  const auto file = Hold(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw EFOpenError(path);
  return file;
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
