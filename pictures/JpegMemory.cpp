#include "JpegMemory.h"

#include <algorithm>
#include <cstring>
#include <new>
// clang-format off
#include <jerror.h>
// clang-format on

namespace rp {

// One component's coefficients. Each block row is packed on its own: blocks whose coefficients
// are all zero but the DC, and whose DC equals the block's before it, are counted in runs; any
// other block is its count of entries, each entry a coefficient's index and its value (the DC as
// its difference from the block before), so that a blank row takes a byte or two. libjpeg works
// on at most `maxAccess` rows at a time: those are expanded into the window, and packed again
// when they leave it if they were asked for to be written. Window slots that hold no row are
// all zero, so that expanding a row writes only its entries.
//
// libjpeg's block smoothing (for a picture whose scans leave coefficients unknown) reads rows
// past those it asked for, as far as `maxAccess` rows from the first, which its own memory
// manager happens to hold: the window therefore holds every row from the first asked for up to
// `maxAccess` of them, and rows past the array's end read as zeros.
struct TJpegMemory::TArray {
  JDIMENSION blocksPerRow = 0, rows = 0, maxAccess = 0;
  std::vector<std::vector<std::uint8_t>> packed;
  std::vector<JCOEF> window;  // maxAccess rows of blocks
  std::vector<JBLOCKROW> pointers;
  std::vector<std::int64_t> slotRow;  // the block row each slot holds, -1 for none
  std::vector<char> slotWritten;      // the slot was handed out to be written
  std::vector<JCOEF> zeros;           // a row of zero blocks, for rows past the end

  JBLOCKROW Slot(std::size_t s) {
    return reinterpret_cast<JBLOCKROW>(window.data() + s * blocksPerRow * DCTSIZE2);
  }
};

namespace {

void PutVarint(std::vector<std::uint8_t>& out, std::uint32_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

std::uint32_t GetVarint(const std::uint8_t*& p) {
  std::uint32_t v = 0;
  for (int shift = 0;; shift += 7) {
    const std::uint8_t b = *p++;
    v |= std::uint32_t{b & 0x7Fu} << shift;
    if (b < 0x80) return v;
  }
}

std::uint32_t Zigzag(std::int32_t v) {
  return (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31);
}

std::int32_t Unzigzag(std::uint32_t v) {
  return static_cast<std::int32_t>(v >> 1) ^ -static_cast<std::int32_t>(v & 1);
}

// Whether every coefficient of the block but the DC is zero: sixteen words, not 63 samples.
bool AcZero(const JCOEF* block) {
  static_assert(sizeof(JBLOCK) == 16 * sizeof(std::uint64_t));
  std::uint64_t words[16];
  std::memcpy(words, block, sizeof words);
  JCOEF first[4];
  std::memcpy(first, block, sizeof first);
  first[0] = 0;
  std::memcpy(&words[0], first, sizeof first);
  std::uint64_t any = 0;
  for (const std::uint64_t w : words) any |= w;
  return any == 0;
}

// The first of blocks [from, to) of `row` with a coefficient that is not zero, or `to`: a
// blank row is passed over at the speed of memory.
JDIMENSION NextNonzero(JBLOCKROW row, JDIMENSION from, JDIMENSION to) {
  const auto* begin = reinterpret_cast<const unsigned char*>(row[from]);
  const auto* end = begin + std::size_t{to - from} * sizeof(JBLOCK);
  const unsigned char* p = begin;
  for (; p < end; p += 64) {
    std::uint64_t w[8];
    std::memcpy(w, p, sizeof w);
    if ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) != 0) break;
  }
  return from + static_cast<JDIMENSION>(static_cast<std::size_t>(p - begin) / sizeof(JBLOCK));
}

// Walks a packed block row over `row`: with `fill`, writes its coefficients into zeroed blocks;
// without, zeroes what writing them set.
void Unpack(const std::vector<std::uint8_t>& packed, JBLOCKROW row, JDIMENSION blocks, bool fill) {
  const std::uint8_t* p = packed.data();
  const std::uint8_t* const end = p + packed.size();
  JCOEF dc = 0;
  JDIMENSION i = 0;
  const auto runOf = [&](JDIMENSION to) {
    if (dc != 0)
      for (; i < to; ++i) row[i][0] = fill ? dc : 0;
    i = to;
  };
  while (p < end) {
    runOf(i + GetVarint(p));
    JCOEF* block = row[i++];
    const int n = *p++;
    JCOEF blockDc = dc;
    for (int e = 0; e < n; ++e) {
      const int k = *p++;
      const std::int32_t v = Unzigzag(GetVarint(p));
      if (k == 0)
        blockDc = static_cast<JCOEF>(dc + v);
      else
        block[k] = fill ? static_cast<JCOEF>(v) : 0;
    }
    dc = blockDc;
    block[0] = fill ? dc : 0;
  }
  runOf(blocks);
}

}  // namespace

TJpegMemory::TJpegMemory() = default;
TJpegMemory::~TJpegMemory() = default;

void TJpegMemory::Install(jpeg_decompress_struct& c) {
  library_ = *c.mem;
  c.mem->alloc_small = AllocSmall;
  c.mem->alloc_large = AllocLarge;
  c.mem->alloc_sarray = AllocSamples;
  c.mem->alloc_barray = AllocBlocks;
  c.mem->request_virt_barray = RequestBlocks;
  c.mem->access_virt_barray = AccessBlocks;
}

TJpegMemory& TJpegMemory::Of(j_common_ptr c) {
  return *static_cast<TJpegClient*>(c->client_data)->memory;
}

void TJpegMemory::Held(std::int64_t change) {
  coefficientBytes_ =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(coefficientBytes_) + change);
  peakCoefficientBytes_ = std::max(peakCoefficientBytes_, coefficientBytes_);
}

void* TJpegMemory::AllocSmall(j_common_ptr c, int pool, std::size_t bytes) {
  TJpegMemory& m = Of(c);
  m.libraryBytes_ += bytes;
  return m.library_.alloc_small(c, pool, bytes);
}

void* TJpegMemory::AllocLarge(j_common_ptr c, int pool, std::size_t bytes) {
  TJpegMemory& m = Of(c);
  m.libraryBytes_ += bytes;
  return m.library_.alloc_large(c, pool, bytes);
}

JSAMPARRAY TJpegMemory::AllocSamples(j_common_ptr c, int pool, JDIMENSION width, JDIMENSION rows) {
  TJpegMemory& m = Of(c);
  m.libraryBytes_ += std::uint64_t{rows} * (width * sizeof(JSAMPLE) + sizeof(JSAMPROW));
  return m.library_.alloc_sarray(c, pool, width, rows);
}

JBLOCKARRAY TJpegMemory::AllocBlocks(j_common_ptr c, int pool, JDIMENSION width, JDIMENSION rows) {
  TJpegMemory& m = Of(c);
  m.libraryBytes_ += std::uint64_t{rows} * (width * sizeof(JBLOCK) + sizeof(JBLOCKROW));
  return m.library_.alloc_barray(c, pool, width, rows);
}

// Allocation failures inside these callbacks become libjpeg errors, raised once nothing of ours
// needs destroying: they leave through libjpeg's error_exit.
jvirt_barray_ptr TJpegMemory::RequestBlocks(j_common_ptr c, int, boolean, JDIMENSION blocksPerRow,
                                            JDIMENSION rows, JDIMENSION maxAccess) {
  TJpegMemory& m = Of(c);
  TArray* array = nullptr;
  try {
    auto owned = std::make_unique<TArray>();
    owned->blocksPerRow = blocksPerRow;
    owned->rows = rows;
    owned->maxAccess = std::min(maxAccess, rows);
    owned->packed.resize(rows);
    m.arrays_.push_back(std::move(owned));
    array = m.arrays_.back().get();
    m.Held(static_cast<std::int64_t>(rows * sizeof(std::vector<std::uint8_t>)));
  } catch (const std::bad_alloc&) {
  }
  if (array == nullptr) ERREXIT1(c, JERR_OUT_OF_MEMORY, 10);
  return reinterpret_cast<jvirt_barray_ptr>(array);
}

JBLOCKARRAY TJpegMemory::AccessBlocks(j_common_ptr c, jvirt_barray_ptr handle, JDIMENSION start,
                                      JDIMENSION rows, boolean writable) {
  TJpegMemory& m = Of(c);
  TArray& a = *reinterpret_cast<TArray*>(handle);
  if (rows > a.maxAccess || start > a.rows || rows > a.rows - start)
    ERREXIT(c, JERR_BAD_VIRTUAL_ACCESS);
  bool failed = false;
  try {
    if (a.window.empty()) {
      a.window.resize(std::size_t{a.maxAccess} * a.blocksPerRow * DCTSIZE2);  // zeroed
      a.pointers.resize(a.maxAccess);
      a.slotRow.assign(a.maxAccess, -1);
      a.slotWritten.assign(a.maxAccess, 0);
      m.Held(static_cast<std::int64_t>(a.window.size() * sizeof(JCOEF)));
    }
    // The rows held from `start`: those asked for, and after them as many as the window takes.
    const JDIMENSION held = std::min(a.maxAccess, a.rows - start);
    const auto inRange = [&](std::int64_t r) {
      return r >= start && r < std::int64_t{start} + held;
    };
    // Rows leaving the window: packed again if they may have changed, else their entries cleared.
    for (std::size_t s = 0; s < a.maxAccess; ++s) {
      const std::int64_t r = a.slotRow[s];
      if (r < 0 || inRange(r)) continue;
      std::vector<std::uint8_t>& packed = a.packed[static_cast<std::size_t>(r)];
      if (!a.slotWritten[s]) {
        Unpack(packed, a.Slot(s), a.blocksPerRow, false);
      } else {
        std::vector<std::uint8_t>& out = m.scratch_;
        out.clear();
        JBLOCKROW row = a.Slot(s);
        JCOEF dc = 0;
        std::uint32_t run = 0;
        for (JDIMENSION i = 0; i < a.blocksPerRow; ++i) {
          if (dc == 0) {
            const JDIMENSION next = NextNonzero(row, i, a.blocksPerRow);
            run += next - i;
            if ((i = next) == a.blocksPerRow) break;
          }
          JCOEF* block = row[i];
          const JCOEF before = dc;
          dc = block[0];
          if (dc == before && AcZero(block)) {
            ++run;
            block[0] = 0;
            continue;
          }
          PutVarint(out, run);
          run = 0;
          const std::size_t countAt = out.size();
          out.push_back(0);
          int n = 0;
          if (dc != before) {
            out.push_back(0);
            PutVarint(out, Zigzag(std::int32_t{dc} - before));
            ++n;
          }
          for (int k = 1; k < DCTSIZE2; ++k)
            if (block[k] != 0) {
              out.push_back(static_cast<std::uint8_t>(k));
              PutVarint(out, Zigzag(block[k]));
              ++n;
            }
          out[countAt] = static_cast<std::uint8_t>(n);
          std::memset(block, 0, sizeof(JBLOCK));
        }
        const auto had = static_cast<std::int64_t>(packed.capacity());
        if (packed.capacity() > 2 * out.size() + 64) packed = std::vector<std::uint8_t>();
        packed.assign(out.begin(), out.end());
        m.Held(static_cast<std::int64_t>(packed.capacity()) - had);
      }
      a.slotRow[s] = -1;
      a.slotWritten[s] = 0;
    }
    for (JDIMENSION i = 0; i < held; ++i) {
      const std::int64_t r = std::int64_t{start} + i;
      std::size_t s = 0;
      while (s < a.maxAccess && a.slotRow[s] != r) ++s;
      if (s == a.maxAccess) {
        s = 0;
        while (a.slotRow[s] >= 0) ++s;
        Unpack(a.packed[static_cast<std::size_t>(r)], a.Slot(s), a.blocksPerRow, true);
        a.slotRow[s] = r;
      }
      if (writable && i < rows) a.slotWritten[s] = 1;
      a.pointers[i] = a.Slot(s);
    }
    if (held < a.maxAccess) {
      if (a.zeros.empty()) {
        a.zeros.resize(std::size_t{a.blocksPerRow} * DCTSIZE2);
        m.Held(static_cast<std::int64_t>(a.zeros.size() * sizeof(JCOEF)));
      }
      for (JDIMENSION i = held; i < a.maxAccess; ++i)
        a.pointers[i] = reinterpret_cast<JBLOCKROW>(a.zeros.data());
    }
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  if (failed) ERREXIT1(c, JERR_OUT_OF_MEMORY, 11);
  return a.pointers.data();
}

}  // namespace rp
