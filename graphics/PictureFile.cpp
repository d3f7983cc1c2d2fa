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
#include <cstdlib>
#include <cstring>
#include <vector>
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

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// A pipe, a terminal or a socket cannot be read by offset: its bytes are copied as they come to
// an unnamed temporary file, which is then read like any picture file. Memory stays a buffer's
// worth whatever the stream holds.
std::shared_ptr<TPictureFile> TPictureFile::Spool(int from, const std::string& path) {
  std::string folder;
  const int to = MakeUnnamedFile(folder);
  if (to < 0)
    throw EFOpenError(path, std::string(std::strerror(errno)) + " (making a temporary file in " +
                                folder + " to hold its data)");
  auto file = Hold(to);
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EFOpenError(path, errno);
    if (n == 0) break;
    if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(n)))
      throw EFOpenError(path, std::string(std::strerror(errno)) +
                                  " (copying its data to a temporary file in " + folder + ")");
  }
  return file;
}

std::shared_ptr<const TPictureFile> TPictureFile::Open(const std::string& path) {
  if (path.empty()) throw EFOpenError(path, std::string("the name is empty"));
  if (path == "-") {
    // Standard input: read in place where it is a file read from its start, else as a stream.
    struct stat st;
    if (::fstat(STDIN_FILENO, &st) != 0) throw EFOpenError(path, errno);
    if (S_ISREG(st.st_mode) && ::lseek(STDIN_FILENO, 0, SEEK_CUR) == 0) {
      const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
      if (fd < 0) throw EFOpenError(path, errno);
      return Hold(fd);
    }
    if (S_ISDIR(st.st_mode)) throw EFOpenError(path, EISDIR);
    return Spool(STDIN_FILENO, path);
  }
  // A named pipe waits here for its writer, as any reader of it does.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EFOpenError(path, errno);
  const auto file = Hold(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) throw EFOpenError(path, errno);
  if (S_ISDIR(st.st_mode)) throw EFOpenError(path, EISDIR);
  if (!S_ISREG(st.st_mode)) return Spool(fd, path);  // `file` closes the stream after
  return file;
}

void TPictureFile::Close(Handle handle) {
  ::close(handle);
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
