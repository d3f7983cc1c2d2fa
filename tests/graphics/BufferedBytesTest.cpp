#include "graphics/BufferedBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace rp {
namespace {

// A file whose byte at offset i is a function of i, that counts the reads made of it.
class TCountedBytes final : public TByteSource {
 public:
  explicit TCountedBytes(std::size_t size) : bytes_(size) {
    for (std::size_t i = 0; i < size; ++i) bytes_[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  }
  // Whether the `n` bytes at `data` are those of the file at `offset`.
  bool Match(const std::uint8_t* data, std::uint64_t offset, std::size_t n) const {
    return n == 0 || std::memcmp(data, bytes_.data() + offset, n) == 0;
  }
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) const override {
    ++reads;
    return TMemoryBytes(nullptr, bytes_.data(), bytes_.size()).ReadAt(offset, buffer, size);
  }
  std::uint64_t HeldBytes(std::uint64_t upTo) const override {
    return std::min<std::uint64_t>(upTo, bytes_.size());
  }
  std::uint8_t At(std::uint64_t i) const { return bytes_[i]; }
  mutable int reads = 0;

 private:
  std::vector<std::uint8_t> bytes_;
};

// Reads through `file` from `from` asking `step` bytes at a time, as a decoder does, and checks
// each byte where it stands; returns where the reading ended.
std::uint64_t ReadThrough(const TCountedBytes& file, TBufferedBytes& in, std::size_t step) {
  while (in.Have(step)) {
    if (!file.Match(in.Data(), in.Offset(), step)) {
      ADD_FAILURE() << "bytes from " << in.Offset();
      return in.Offset();
    }
    in.Skip(step);
  }
  // At the end: what is left is available and right.
  EXPECT_TRUE(file.Match(in.Data(), in.Offset(), in.Available()));
  return in.Offset() + in.Available();
}

TEST(BufferedBytes, GiveEveryByteInPlaceAcrossChunks) {
  struct Case {
    const char* name;
    std::size_t size, from, step;
  };
  const std::vector<Case> cases = {
      {"steps that do not divide a chunk", 200000, 0, 7},
      {"a start inside the file", 200000, 12345, 256},
      {"a file shorter than a chunk", 1000, 10, 3},
      {"a file of a chunk exactly", TBufferedBytes::kChunk, 0, 2},
      {"an empty file", 0, 0, 1},
      {"a start past the end", 100, 500, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TCountedBytes file(c.size);
    TBufferedBytes in(file, c.from);
    EXPECT_EQ(ReadThrough(file, in, c.step), std::max(c.size, c.from));
    EXPECT_FALSE(in.Have(in.Available() + 1));
  }
}

TEST(BufferedBytes, SeekGoesOnFromTheNewPlace) {
  const TCountedBytes file(300000);
  TBufferedBytes in(file, 0);
  ASSERT_TRUE(in.Have(10));
  in.Seek(250000);  // past the buffer
  ASSERT_TRUE(in.Have(4));
  EXPECT_EQ(in.Offset(), 250000u);
  EXPECT_EQ(in.Data()[3], file.At(250003));
  in.Seek(5);  // back before it
  ASSERT_TRUE(in.Have(1));
  EXPECT_EQ(in.Data()[0], file.At(5));
  in.Seek(400000);  // past the end, then back: the end found there does not stay
  EXPECT_FALSE(in.Have(1));
  in.Seek(0);
  EXPECT_EQ(ReadThrough(file, in, 100), 300000u);
}

TEST(BufferedBytes, ChunksGrowOnALongReadOnlyWhenAllowed) {
  // 24 MiB read through: chunks of 64 KiB throughout, or doubling to 1 MiB after the first
  // 16 MiB. The bytes are the same either way.
  const std::size_t size = std::size_t{24} << 20;
  const TCountedBytes file(size);
  const int chunks = static_cast<int>(size / TBufferedBytes::kChunk);
  for (const std::size_t largest : {TBufferedBytes::kChunk, std::size_t{1} << 20}) {
    SCOPED_TRACE(largest);
    file.reads = 0;
    TBufferedBytes in(file, 0, largest);
    EXPECT_EQ(ReadThrough(file, in, 4000), size);
    if (largest == TBufferedBytes::kChunk)
      EXPECT_GE(file.reads, chunks);
    else
      EXPECT_LT(file.reads, chunks * 3 / 4);
  }
}

}  // namespace
}  // namespace rp
