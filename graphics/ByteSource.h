// Where a picture's bytes come from: read by offset, as many as are asked for or fewer where the
// data ends. Decoders read only the bytes they need through this, so memory follows what is
// drawn, whatever size the data has.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace rp {

class TByteSource {
 public:
  virtual ~TByteSource() = default;

  // Copies up to `size` bytes from `offset` into `buffer` and returns how many it copied. Fewer
  // than `size` means the data ends there: there is nothing to read past it.
  virtual std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer,
                             std::size_t size) const = 0;

  // How many bytes the data holds, counted up to `upTo` at most: a reader that must know where
  // the data ends asks once rather than finding out read by read.
  virtual std::uint64_t HeldBytes(std::uint64_t upTo) const = 0;
};

// Bytes held in memory, kept alive by their owner.
class TMemoryBytes final : public TByteSource {
 public:
  TMemoryBytes(std::shared_ptr<const void> owner, const std::uint8_t* data, std::size_t size)
      : owner_(std::move(owner)), data_(data), size_(size) {}

  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) const override {
    if (offset >= size_) return 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset));
    std::memcpy(buffer, data_ + offset, n);
    return n;
  }
  std::uint64_t HeldBytes(std::uint64_t upTo) const override {
    return std::min<std::uint64_t>(upTo, size_);
  }

 private:
  std::shared_ptr<const void> owner_;
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace rp
