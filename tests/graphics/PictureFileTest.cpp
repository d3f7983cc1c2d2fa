// A picture holds its file open for as long as any bitmap shares it, and reads it by offset: a
// file cut short after the load draws as one that was short from the start; on Windows no other
// program can change it meanwhile; a file of several gigabytes draws in a 32-bit process.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "graphics/Bitmap.h"
#include "graphics/Exceptions.h"
#include "graphics/MemoryCanvas.h"
#include "support/BmpWriter.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "graphics/PictureFile.h"
#endif

namespace rp::test {
namespace {

constexpr TColor kRed = RGBColor(255, 0, 0), kGreen = RGBColor(0, 255, 0),
                 kBlue = RGBColor(0, 0, 255);

std::string Write(const TempDir& dir, const std::string& name, const Bytes& bytes) {
  WriteFile(dir / name, bytes);
  return (dir / name).string();
}

#ifndef _WIN32

// Pictures whose pixel data ends in every way a cut can end it: inside a row and its padding,
// inside a byte of sub-byte pixels, inside an encoded run, an absolute run or a delta.
std::vector<std::pair<std::string, Bytes>> CutPictures() {
  BmpFields rgb24;
  rgb24.width = 3, rgb24.height = 3;
  rgb24.pixels = StoreRows({{0, 0, 255, 0, 255, 0, 255, 0, 0},
                            {1, 2, 3, 4, 5, 6, 7, 8, 9},
                            {9, 8, 7, 6, 5, 4, 3, 2, 1}});
  BmpFields indexed4;
  indexed4.bitCount = 4, indexed4.width = 5, indexed4.height = -2;
  indexed4.palette = {kRed, kGreen, kBlue};
  indexed4.colorsUsed = 3;
  indexed4.pixels = StoreRows({{0x01, 0x21, 0x00}, {0x12, 0x00, 0x20}}, true);
  BmpFields rle8;
  rle8.bitCount = 8, rle8.width = 6, rle8.height = 3, rle8.compression = 1;
  rle8.palette = {kRed, kGreen, kBlue};
  rle8.colorsUsed = 3;
  // Bottom row: a run, an absolute run, end of line; a delta right, a run, end of line; a run
  // across the top row, end of bitmap.
  rle8.pixels = {3, 1, 0, 3, 2, 0, 1, 0, 0, 0, 0, 2, 1, 0, 2, 2, 0, 0, 6, 1, 0, 1};
  BmpFields rle4 = rle8;
  rle4.bitCount = 4, rle4.compression = 2;
  rle4.pixels = {4, 0x12, 0, 3, 0x21, 0x00, 0, 0, 0, 2, 1, 0, 3, 0x22, 0, 0, 6, 0x01, 0, 1};
  return {{"rgb24", BuildBmp(rgb24)},
          {"4-bit top-down", BuildBmp(indexed4)},
          {"RLE8", BuildBmp(rle8)},
          {"RLE4", BuildBmp(rle4)}};
}

TEST(PictureFile, CutAfterTheLoadDrawsAsAFileShortFromTheStart) {
  TempDir dir;
  for (const auto& [name, whole] : CutPictures()) {
    const std::uint32_t pixelOffset =
        whole[10] | whole[11] << 8 | whole[12] << 16 | std::uint32_t{whole[13]} << 24;
    for (std::size_t length = 0; length <= whole.size(); ++length) {
      SCOPED_TRACE(name + " cut to " + std::to_string(length) + " bytes");
      const auto path = Write(dir, "p.bmp", whole);
      TBitmap bitmap;
      bitmap.LoadFromFile(path);
      std::filesystem::resize_file(path, length);
      // Once the headers are gone there are no pixels left in the file: all black.
      const std::vector<TColor> expected =
          length <= pixelOffset
              ? std::vector<TColor>(bitmap.Width() * bitmap.Height(), clBlack)
              : DecodeAll(BitmapFrom(Bytes(whole.begin(), whole.begin() + length)));
      ASSERT_EQ(DecodeAll(bitmap), expected);
    }
  }
}

// The copy keeps the picture when the file's name is gone and the bitmap it came from is
// released; the file is closed with the last bitmap that shares it.
TEST(PictureFile, HeldWhileAnyBitmapSharesItAndClosedAfter) {
  TempDir dir;
  const auto path = Write(dir, "p.bmp", Rgb24Bmp({{kRed, kGreen}}));
  auto openCount = [&] {
    int n = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const auto target = std::filesystem::read_symlink(fd.path(), ec).string();
      n += !ec && target.rfind(path, 0) == 0;  // "PATH (deleted)" once removed
    }
    return n;
  };
  {
    auto bitmap = std::make_unique<TBitmap>();
    TBitmap copy;
    bitmap->LoadFromFile(path);
    copy.Assign(*bitmap);
    EXPECT_EQ(openCount(), 1);  // one file, shared
    std::filesystem::remove(path);
    bitmap.reset();
    EXPECT_EQ(openCount(), 1);
    EXPECT_EQ(DecodeAll(copy), (std::vector<TColor>{kRed, kGreen}));
  }
  EXPECT_EQ(openCount(), 0);
}

// /proc/self/mem is a regular file whose first page cannot be read: the read fails with an I/O
// error, which the load reports as it reports headers cut short.
TEST(PictureFile, HeadersThatCannotBeReadAreAStreamReadError) {
  TBitmap bitmap;
  try {
    bitmap.LoadFromFile("/proc/self/mem");
    FAIL() << "loaded";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
}

// A pipe is read as a stream: its bytes are copied to a temporary file only as far as reads
// reach, and then read by offset in any order. A stream that goes on for ever costs only what
// is read of it.
TEST(PictureFile, AStreamIsReadByOffsetAsFarAsReadsReach) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  Bytes data(300000);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  std::thread writer([&] {
    ASSERT_EQ(write(p[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(p[1]);
  });
  {
    const auto file = TPictureFile::Open("/dev/fd/" + std::to_string(p[0]));
    close(p[0]);
    std::uint8_t got[100];
    for (const std::uint64_t at : {250000u, 10u, 299950u, 0u}) {
      const std::size_t n = file->ReadAt(at, got, sizeof got);
      ASSERT_EQ(n, std::min<std::uint64_t>(sizeof got, data.size() - at)) << at;
      EXPECT_TRUE(std::equal(got, got + n, data.begin() + static_cast<std::ptrdiff_t>(at))) << at;
    }
    EXPECT_EQ(file->ReadAt(300000, got, sizeof got), 0u);
  }
  writer.join();
  const auto zeros = TPictureFile::Open("/dev/zero");
  std::uint8_t head[16] = {1};
  EXPECT_EQ(zeros->ReadAt(0, head, sizeof head), sizeof head);
  EXPECT_EQ(head[0], 0);
}

// Copying the stream fails (here at a file-size limit): the read says why, rather than the
// picture ending there as if the data had.
TEST(PictureFile, AStreamThatCannotBeCopiedIsAStreamError) {
  rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto oldSignal = signal(SIGXFSZ, SIG_IGN);
  const rlimit small{100000, before.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message, reason;
  try {
    const auto zeros = TPictureFile::Open("/dev/zero");
    std::uint8_t got[16];
    EXPECT_EQ(zeros->ReadAt(50000, got, sizeof got), sizeof got);
    zeros->ReadAt(200000, got, sizeof got);
  } catch (const EStreamError& e) {
    message = e.Message();
    reason = e.Reason();
  }
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, oldSignal);
  EXPECT_EQ(message, "Stream read error");
  EXPECT_EQ(reason.rfind("File too large (copying /dev/zero to a temporary file in ", 0), 0u)
      << reason;
}

// A pipe fed by a writer that pauses between pieces: how much it holds is known once it has sent
// that much or has ended, however little the first read brings.
TEST(PictureFile, AStreamHoldsWhatItsWriterSendsInTheEnd) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::thread writer([&] {
    const Bytes piece(3000, 7);
    for (int i = 0; i < 100; ++i) {
      if (write(p[1], piece.data(), piece.size()) != ssize_t(piece.size())) break;
      if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    close(p[1]);
  });
  {
    const auto file = TPictureFile::Open("/dev/fd/" + std::to_string(p[0]));
    close(p[0]);
    EXPECT_TRUE(file->Holds(250000));
    EXPECT_GE(file->Size(), 250000u);
    EXPECT_TRUE(file->Holds(300000));
    EXPECT_FALSE(file->Holds(300001));
    EXPECT_EQ(file->Size(), 300000u);
    EXPECT_EQ(file->HeldBytes(400000), 300000u);
  }
  writer.join();
}

// A stream is read no further than its picture can reach (or the fixed limit), whatever it holds
// after that: /dev/zero goes on for ever. What has been copied stays small and readable.
TEST(PictureFile, AStreamIsReadNoFurtherThanItsPictureReaches) {
  const std::string kAfter = "stopped reading /dev/zero after ";
  const struct {
    const char* name;
    std::uint64_t limit;      // told by LimitStream; 0: none
    std::uint64_t testLimit;  // the fixed limit for the test; 0: kMaxStreamBytes
    std::uint64_t at, size;   // the read, after one of everything before `at` when `whole`
    std::size_t got;          // what it gives when it does not fail
    std::string reason;       // why it fails
    std::uint64_t copied;     // copied at most: this and one read of 64 KiB
    bool whole = false;
  } cases[] = {
      {"inside", 100000, 0, 90000, 5000, 5000, "", 100000},
      {"across the limit: cut there", 100000, 0, 90000, 20000, 10000, "", 100000},
      {"across it by one byte", 100000, 0, 99999, 2, 1, "", 100000},
      {"at the limit", 100000, 0, 100000, 10, 0,
       kAfter + "100000 bytes, more than a 10 x 20 picture can hold", 100001, true},
      {"at the limit, jumping there: at once", 100000, 0, 100000, 10, 0,
       "stopped reading /dev/zero: the picture's data reaches past its first 100000 bytes, more "
       "than a 10 x 20 picture can hold",
       0},
      {"far past it: at once", 100000, 0, 5000000000, 10, 0,
       "stopped reading /dev/zero: the picture's data reaches past its first 100000 bytes, more "
       "than a 10 x 20 picture can hold",
       0},
      {"below what was copied: all that was copied stays", 100, 0, 40000, 100, 100, "", 0},
      {"the fixed limit", 0, 300000, 300000, 1, 0,
       kAfter + "300000 bytes, the most read of a stream", 300001, true},
      {"the fixed limit, lower than the picture's", 400000, 300000, 250000, 100000, 50000, "",
       300000},
      {"the fixed limit, far past it", 0, 300000, 1u << 30, 1, 0,
       "stopped reading /dev/zero: the picture's data reaches past its first 300000 bytes, the "
       "most read of a stream",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPictureFile::SetStreamLimitForTests(c.testLimit);
    const auto zeros = TPictureFile::Open("/dev/zero");
    TPictureFile::SetStreamLimitForTests(0);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(c.size));
    ASSERT_EQ(zeros->ReadAt(0, buffer.data(), 1), 1u);  // the header: 64 KiB are copied
    if (c.limit != 0) zeros->LimitStream(c.limit, 10, 20);
    std::string reason;
    std::size_t got = 0;
    try {
      if (c.whole) {
        std::vector<std::uint8_t> before(static_cast<std::size_t>(c.at));
        ASSERT_EQ(zeros->ReadAt(0, before.data(), before.size()), before.size());
      }
      got = zeros->ReadAt(c.at, buffer.data(), buffer.size());
    } catch (const EStreamError& e) {
      EXPECT_EQ(e.Message(), "Stream read error");
      reason = e.Reason();
    }
    EXPECT_EQ(reason, c.reason);
    if (c.reason.empty()) {
      EXPECT_EQ(got, c.got);
    }
    EXPECT_LE(zeros->Size(), c.copied + 65536);
  }
}

// Whether a stream holds N bytes, past where it may be read: that cannot be told, and says why;
// a stream that ends before is short as a file is.
TEST(PictureFile, HoldsPastTheLimitOfAStream) {
  const auto zeros = TPictureFile::Open("/dev/zero");
  zeros->LimitStream(200000, 3, 4);
  EXPECT_TRUE(zeros->Holds(200000));
  try {
    zeros->Holds(200001);
    ADD_FAILURE() << "told";
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Reason(),
              "stopped reading /dev/zero after 200000 bytes, more than a 3 x 4 picture can hold");
  }
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const Bytes data(1000, 1);
  ASSERT_EQ(write(p[1], data.data(), data.size()), ssize_t(data.size()));
  close(p[1]);
  const auto file = TPictureFile::Open("/dev/fd/" + std::to_string(p[0]));
  close(p[0]);
  file->LimitStream(1000, 1, 1);
  EXPECT_TRUE(file->Holds(1000));
  EXPECT_FALSE(file->Holds(1001));  // it ends at the limit: no failure
  std::uint8_t b[10];
  EXPECT_EQ(file->ReadAt(1000, b, sizeof b), 0u);
}

TEST(PictureFile, NamesThatCannotBeOpenedSayWhy) {
  TempDir dir;
  const struct {
    std::string path, reason;
  } cases[] = {
      {"", "the name is empty"},
      {(dir / "missing.bmp").string(), "No such file or directory"},
      {dir.Path().string(), "Is a directory"},
  };
  for (const auto& c : cases) {
    try {
      TPictureFile::Open(c.path);
      ADD_FAILURE() << c.path;
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.Message(), "Cannot open file " + c.path);  // as the window shows it
      EXPECT_EQ(e.Reason(), c.reason);
    }
  }
}

#else

HANDLE OpenForWriting(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// No other program can write, cut or delete the file while a bitmap holds it, so it cannot
// change between the load and the draw; once the last bitmap sharing it goes, it is free.
TEST(PictureFile, HeldWithoutSharingWhileAnyBitmapSharesIt) {
  TempDir dir;
  const auto path = Write(dir, "p.bmp", Rgb24Bmp({{kRed, kGreen}}));
  {
    auto bitmap = std::make_unique<TBitmap>();
    TBitmap copy;
    bitmap->LoadFromFile(path);
    copy.Assign(*bitmap);
    bitmap.reset();
    const HANDLE writer = OpenForWriting(path);
    const DWORD error = GetLastError();
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    EXPECT_EQ(DecodeAll(copy), (std::vector<TColor>{kRed, kGreen}));
  }
  const HANDLE h = OpenForWriting(path);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

TEST(PictureFile, HeldOpenElsewhereWithoutSharingCannotBeOpened) {
  TempDir dir;
  const auto path = Write(dir, "p.bmp", Rgb24Bmp({{kRed}}));
  const HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  TBitmap bitmap;
  try {
    bitmap.LoadFromFile(path);
    ADD_FAILURE() << "loaded";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + path);
  }
  CloseHandle(other);
  bitmap.LoadFromFile(path);
  EXPECT_EQ(DecodeAll(bitmap), std::vector<TColor>{kRed});
}

#endif

// A picture's own samples where the file does not hold all of the rows asked for: what it holds
// is given, the rest is zero, and the read fails as the other formats' readers do, naming the
// first row that is not whole. Rows it holds read as ever, and a surface draws the same file
// with black where it ends.
TEST(BmpSamples, AFileThatEndsBeforeTheRowsAskedForFailsTheRead) {
  std::vector<std::vector<TColor>> rows(4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) rows[y].push_back(RGBColor(10 * x + 1, 50 * y + 2, 3));
  const Bytes bottomUp = Rgb24Bmp(rows);  // 12 bytes a row, the top row stored last
  BmpFields topDown;
  topDown.width = 4, topDown.height = -4;
  for (const auto& row : rows)
    for (const TColor c : row)
      topDown.pixels.insert(
          topDown.pixels.end(),
          {std::uint8_t(c >> 16 & 0xFF), std::uint8_t(c >> 8 & 0xFF), std::uint8_t(c & 0xFF)});
  BmpFields rle;
  rle.bitCount = 8, rle.width = 4, rle.height = 2, rle.compression = 1;
  rle.palette = {kRed, kGreen, kBlue};
  rle.colorsUsed = 3;
  rle.pixels = {4, 1, 0, 0, 4, 2};  // no end of line or of bitmap after the top row
  const auto cut = [](Bytes b, std::size_t n) {
    b.resize(b.size() - n);
    return b;
  };
  const struct {
    const char* name;
    Bytes file;
    std::vector<TRowSpan> spans;
    std::string error;
  } cases[] = {
      {"whole", bottomUp, {{0, 0, 4}, {1, 0, 4}, {3, 0, 4}}, ""},
      {"bottom-up, the top row and a half gone",
       cut(bottomUp, 14),
       {{0, 0, 4}, {1, 0, 4}, {3, 0, 4}},
       "BMP: the file ends before row 0 is complete"},
      {"bottom-up, the rows asked for held", cut(bottomUp, 14), {{2, 0, 4}, {3, 1, 3}}, ""},
      {"bottom-up, the part of a row asked for held", cut(bottomUp, 14), {{1, 0, 3}}, ""},
      {"bottom-up, a row one byte short",
       cut(bottomUp, 14),
       {{1, 1, 3}, {2, 0, 4}},
       "BMP: the file ends before row 1 is complete"},
      {"top-down, the bottom row and a half gone",
       cut(BuildBmp(topDown), 14),
       {{0, 0, 4}, {2, 0, 4}, {3, 0, 4}},
       "BMP: the file ends before row 2 is complete"},
      {"top-down, the rows asked for held", cut(BuildBmp(topDown), 14), {{0, 0, 4}, {1, 0, 4}}, ""},
      {"pixel data gone",
       cut(bottomUp, 48),
       {{3, 0, 1}},
       "BMP: the file ends before row 3 is complete"},
      {"RLE, ending after the top row's last pixel", BuildBmp(rle), {{0, 0, 4}, {1, 0, 4}}, ""},
      {"RLE, ending inside the top row",
       cut(BuildBmp(rle), 2),
       {{0, 0, 4}, {1, 0, 4}},
       "BMP: the file ends before row 0 is complete"},
      {"RLE, ending above the rows asked for", cut(BuildBmp(rle), 2), {{1, 0, 4}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TBitmap bitmap = BitmapFrom(c.file);
    const std::vector<TColor> drawn = DecodeAll(bitmap);
    std::size_t n = 0;
    for (const TRowSpan& s : c.spans) n += static_cast<std::size_t>(s.width);
    std::vector<std::uint16_t> got(3 * n, 0xFFFF), want;
    std::string error;
    try {
      bitmap.Samples()->ReadSpans(c.spans, got.data());
    } catch (const EPictureCutShort& e) {
      error = e.Message();
    }
    EXPECT_EQ(error, c.error);
    for (const TRowSpan& s : c.spans)
      for (std::int64_t x = s.left; x < s.left + s.width; ++x) {
        const TColor p = drawn[static_cast<std::size_t>(s.row * bitmap.Width() + x)];
        want.insert(want.end(), {std::uint16_t(p & 0xFF), std::uint16_t(p >> 8 & 0xFF),
                                 std::uint16_t(p >> 16 & 0xFF)});
      }
    EXPECT_EQ(got, want);
  }
}

// A file of `size` bytes that holds `head` at its start and `tail` at `tailOffset`, and nothing
// stored between: a sparse file where the file system has them. Removed with the object.
class SparseFile {
 public:
  SparseFile(std::filesystem::path path, const Bytes& head, std::uint64_t tailOffset,
             const Bytes& tail, std::uint64_t size)
      : path_(std::move(path)) {
#ifdef _WIN32
    const HANDLE h = CreateFileA(path_.string().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot make " + path_.string());
    auto writeAt = [&](std::uint64_t at, const Bytes& b) {
      LARGE_INTEGER to;
      to.QuadPart = static_cast<LONGLONG>(at);
      DWORD written = 0;
      return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) &&
             ::WriteFile(h, b.data(), static_cast<DWORD>(b.size()), &written, nullptr) &&
             written == b.size();
    };
    // Marked sparse where the file system knows the mark (NTFS); elsewhere, as under Wine on
    // Linux, a file made longer without writing has holes anyway.
    DWORD returned = 0;
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool ok = SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h) &&
                    writeAt(0, head) && writeAt(tailOffset, tail);
    FILE_STANDARD_INFO info{};
    stored_ = GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info)
                  ? static_cast<std::uint64_t>(info.AllocationSize.QuadPart)
                  : size;
    CloseHandle(h);
#else
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot make " + path_.string());
    const bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                    ::pwrite(fd, head.data(), head.size(), 0) == ssize_t(head.size()) &&
                    ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(tailOffset)) ==
                        ssize_t(tail.size());
    struct stat st;
    stored_ = ::fstat(fd, &st) == 0 ? std::uint64_t(st.st_blocks) * 512 : size;
    ::close(fd);
#endif
    if (!ok) {
      Remove();
      throw std::runtime_error("cannot write " + path_.string());
    }
  }
  ~SparseFile() {
    Remove();
  }
  SparseFile(const SparseFile&) = delete;
  SparseFile& operator=(const SparseFile&) = delete;

  std::string Path() const {
    return path_.string();
  }
  std::uint64_t StoredBytes() const {
    return stored_;
  }  // what the file takes on the disk

 private:
  void Remove() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  std::filesystem::path path_;
  std::uint64_t stored_ = 0;
};

// 24-bit pictures of 3 and 5 GiB whose top rows, stored last, hold a pattern; the rest of the
// file is a hole. Drawn at the window's picture size, the pattern shows, read from offsets that
// a 32-bit address space could not map and that do not fit in 32 bits.
TEST(PictureFile, PicturesOfSeveralGigabytesDraw) {
  constexpr int kSurfaceW = 361, kSurfaceH = 249;
  constexpr std::int32_t kWidth = 20000;
  constexpr std::uint64_t kStride = kWidth * 3;
  auto pattern = [](int x, int y) { return RGBColor(x % 256, y % 256, (x + y) % 7 * 30); };
  TempDir dir;
  for (const std::uint64_t gib : {3, 5}) {
    SCOPED_TRACE(std::to_string(gib) + " GiB");
    const auto height = static_cast<std::int32_t>((gib << 30) / kStride);
    BmpFields fields;
    fields.width = kWidth, fields.height = height;
    const Bytes head = BuildBmp(fields);
    // The top rows, top row last: only the part the surface shows.
    Bytes tail((kSurfaceH - 1) * kStride + kSurfaceW * 3, 0);
    for (int y = 0; y < kSurfaceH; ++y)
      for (int x = 0; x < kSurfaceW; ++x) {
        const TColor c = pattern(x, y);
        std::uint8_t* p = tail.data() + (kSurfaceH - 1 - y) * kStride + x * 3;
        p[0] = (c >> 16) & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = c & 0xFF;
      }
    const std::uint64_t size = head.size() + kStride * std::uint64_t(height);
    const SparseFile file(dir / "big.bmp", head, size - kStride * kSurfaceH, tail, size);
    if (file.StoredBytes() > (256u << 20))
      GTEST_SKIP() << "this file system stores holes: " << file.StoredBytes() << " bytes";

    TBitmap bitmap;
    bitmap.LoadFromFile(file.Path());
    ASSERT_EQ(bitmap.Width(), kWidth);
    ASSERT_EQ(bitmap.Height(), height);
    TMemoryCanvas canvas(kSurfaceW, kSurfaceH);
    canvas.Draw(0, 0, bitmap);
    int wrong = 0;
    for (int y = 0; y < kSurfaceH; ++y)
      for (int x = 0; x < kSurfaceW; ++x) wrong += canvas.Pixel(x, y) != pattern(x, y);
    EXPECT_EQ(wrong, 0);
    // The bottom row, first in the file, lies in the hole: black.
    TMemoryCanvas bottom(kSurfaceW, 1);
    bottom.Draw(0, 1 - height, bitmap);
    EXPECT_EQ(bottom.Pixel(0, 0), clBlack);
  }
}

}  // namespace
}  // namespace rp::test
