// A read-only view of a whole file's bytes. The file is opened for reading without sharing, mapped,
// and its handle closed before Open returns; the operating system then brings in only the pages
// that are read, so a large picture costs what is drawn of it, not its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace rp {

class TMappedFile {
 public:
  // Throws EFOpenError when the path does not name a regular file that can be opened for reading.
  static std::shared_ptr<const TMappedFile> Open(const std::string& path);

  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;
  ~TMappedFile();

  const std::uint8_t* Data() const { return data_; }
  std::size_t Size() const { return size_; }

  // Tells that bytes [begin, end) have been read for now. Their pages, and the neighbours the
  // system maps along with each page read, are let go in batches (a call costs tens of
  // microseconds); a small file is kept whole.
  void Release(std::uint64_t begin, std::uint64_t end) const;

 private:
  TMappedFile() = default;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  mutable std::uint64_t pendingBegin_ = 0, pendingEnd_ = 0;
  mutable int pendingCount_ = 0;
};

}  // namespace rp
