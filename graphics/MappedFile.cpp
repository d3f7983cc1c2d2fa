#include "MappedFile.h"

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

#endif

}  // namespace rp
