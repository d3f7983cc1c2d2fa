/*
 * Maps a regular file into memory read-only, once for Windows and once for POSIX systems. Open
 * checks the file, maps it and returns a shared object whose destructor unmaps the view; the file
 * handle is closed on the way out, as the mapping outlives it. Release gathers ranges across calls
 * and drops their pages together; on Windows it does nothing.
 */
#include "MappedFile.h"

#include <algorithm>

#include "Exceptions.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace rp {

#ifdef _WIN32

namespace {
struct Handle {
  HANDLE h;
  ~Handle() {
    // CreateFileA reports failure with INVALID_HANDLE_VALUE, CreateFileMappingA with null, so
    // neither may be closed.
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
}  // namespace

std::shared_ptr<const TMappedFile> TMappedFile::Open(const std::string& path) {
  Handle file{CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) throw EFOpenError(path);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.h, &size) || GetFileType(file.h) != FILE_TYPE_DISK)
    throw EFOpenError(path);
  std::shared_ptr<TMappedFile> m(new TMappedFile);
  // An empty file cannot be mapped, so it yields null data and size 0, which the destructor leaves
  // alone.
  if (size.QuadPart == 0) return m;
  if (static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX) throw EFOpenError(path);
  Handle mapping{CreateFileMappingA(file.h, nullptr, PAGE_READONLY, 0, 0, nullptr)};
  if (mapping.h == nullptr) throw EFOpenError(path);
  void* view = MapViewOfFile(mapping.h, FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) throw EFOpenError(path);
  m->data_ = static_cast<const std::uint8_t*>(view);
  m->size_ = static_cast<std::size_t>(size.QuadPart);
  return m;
}

TMappedFile::~TMappedFile() {
  if (data_ != nullptr) UnmapViewOfFile(data_);
}

void TMappedFile::Release(std::uint64_t, std::uint64_t) const {}

#else

std::shared_ptr<const TMappedFile> TMappedFile::Open(const std::string& path) {
  // Non-blocking, so that a FIFO given as the path is refused rather than waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw EFOpenError(path);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw EFOpenError(path);
  std::shared_ptr<TMappedFile> m(new TMappedFile);
  if (st.st_size == 0) return m;
  void* view = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (view == MAP_FAILED) throw EFOpenError(path);
  m->data_ = static_cast<const std::uint8_t*>(view);
  m->size_ = static_cast<std::size_t>(st.st_size);
  return m;
}

TMappedFile::~TMappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

void TMappedFile::Release(std::uint64_t begin, std::uint64_t end) const {
  constexpr std::uint64_t kSmallFile = 4 << 20;  // kept whole: it costs no more than its size
  constexpr std::uint64_t kBatchBytes = 256 << 10;
  constexpr int kBatchCalls = 16;
  constexpr std::uint64_t kAround = 64 * 1024;  // Linux maps up to 64 KiB around a page read
  if (data_ == nullptr || size_ <= kSmallFile || begin >= end) return;
  if (pendingCount_ == 0) {
    pendingBegin_ = begin;
    pendingEnd_ = end;
  } else {
    // The pending range is one span over the gathered ranges, gaps between them included.
    pendingBegin_ = std::min(pendingBegin_, begin);
    pendingEnd_ = std::max(pendingEnd_, end);
  }
  // Pages are kept until the 16th call or until the span reaches 256 KiB, whichever comes first.
  if (++pendingCount_ < kBatchCalls && pendingEnd_ - pendingBegin_ < kBatchBytes) return;
  static const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // madvise needs a page-aligned start, so it is rounded down: with 4096-byte pages, a begin of
  // 100000 gives 34464, then 32768.
  const std::uint64_t from = (pendingBegin_ > kAround ? pendingBegin_ - kAround : 0) / page * page;
  const std::uint64_t to = std::min<std::uint64_t>(pendingEnd_ + kAround, size_);
  pendingCount_ = 0;
  // A range far past the file's end leaves nothing to drop. Dropped pages stay readable, since the
  // next access brings them in from the file again.
  if (to > from)
    ::madvise(const_cast<std::uint8_t*>(data_) + from, static_cast<std::size_t>(to - from),
              MADV_DONTNEED);
}

#endif

}  // namespace rp
