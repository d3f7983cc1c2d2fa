// libjpeg's memory for one decode: the whole-image coefficient arrays of a picture in several
// scans held compactly, block row by block row, and a count of the bytes libjpeg asks for.
// libjpeg keeps every coefficient of such a picture, 128 bytes an 8 x 8 block, although the
// blocks of a smooth or blank picture are nearly all zero; here a block row is expanded to
// libjpeg's layout only while libjpeg works on it, so memory follows the image data rather than
// the size the header declares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace rp {

class TJpegMemory;

// What libjpeg's client_data points to for the callbacks of TJpegMemory: a decoder's state
// derives from it.
struct TJpegClient {
  TJpegMemory* memory = nullptr;
};

class TJpegMemory {
 public:
  TJpegMemory();
  ~TJpegMemory();
  TJpegMemory(const TJpegMemory&) = delete;
  TJpegMemory& operator=(const TJpegMemory&) = delete;

  // Takes over the coefficient arrays of `c`, whose client_data is a TJpegClient pointing here,
  // and counts what its memory manager hands out. Call after jpeg_create_decompress.
  void Install(jpeg_decompress_struct& c);

  // The most bytes held at once: libjpeg's allocations (which it frees only at the end of a
  // picture) and the coefficients, packed and expanded.
  std::uint64_t PeakBytes() const { return libraryBytes_ + peakCoefficientBytes_; }

  struct TArray;  // one component's coefficients

 private:
  static void* AllocSmall(j_common_ptr c, int pool, std::size_t bytes);
  static void* AllocLarge(j_common_ptr c, int pool, std::size_t bytes);
  static JSAMPARRAY AllocSamples(j_common_ptr c, int pool, JDIMENSION width, JDIMENSION rows);
  static JBLOCKARRAY AllocBlocks(j_common_ptr c, int pool, JDIMENSION width, JDIMENSION rows);
  static jvirt_barray_ptr RequestBlocks(j_common_ptr c, int pool, boolean preZero,
                                        JDIMENSION blocksPerRow, JDIMENSION rows,
                                        JDIMENSION maxAccess);
  static JBLOCKARRAY AccessBlocks(j_common_ptr c, jvirt_barray_ptr array, JDIMENSION start,
                                  JDIMENSION rows, boolean writable);
  static TJpegMemory& Of(j_common_ptr c);
  void Held(std::int64_t change);

  jpeg_memory_mgr library_{};  // libjpeg's own methods, called for everything but coefficients
  std::vector<std::unique_ptr<TArray>> arrays_;
  std::vector<std::uint8_t> scratch_;  // a block row being packed
  std::uint64_t libraryBytes_ = 0;
  std::uint64_t coefficientBytes_ = 0, peakCoefficientBytes_ = 0;
};

}  // namespace rp
