// Pictures through a real pipe: a stream's length is unknown until it ends, so its header is
// judged against what can still come, and what a stream may make the run copy is bounded by what
// its header says the picture needs. Also the rules for a file or stream of no bytes, and for a
// BMP file that ends before the rows a native profile asks for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "CliRun.h"
#include "support/BmpWriter.h"
#include "support/PictureWriter.h"

namespace rp::test {
namespace {

using Streams = RowProfileTest;

// How a writer feeds the pipe: `head`, then zeros for ever when `endless` (until the reader goes,
// or 64 MiB, so that a run that never stops still ends the test), in pieces of `piece` bytes with
// a pause of `pauseMs` after each.
struct TFeed {
  Bytes head;
  bool endless = false;
  std::size_t piece = 1 << 16;
  int pauseMs = 0;
};
constexpr std::uint64_t kMostFed = std::uint64_t{64} << 20;

// Writes `feed` into the named pipe `fifo` once the run opens it; returns the bytes written.
std::uint64_t Feed(const std::filesystem::path& fifo, const TFeed& feed) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int fd = -1;
  while (fd < 0 && std::chrono::steady_clock::now() < end) {
    fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (fd < 0) return 0;
  fcntl(fd, F_SETFL, 0);
  std::uint64_t written = 0;
  const Bytes zeros(feed.piece, 0);
  for (;;) {
    const bool inHead = written < feed.head.size();
    if (!inHead && (!feed.endless || written >= kMostFed)) break;
    const std::uint8_t* from = inHead ? feed.head.data() + written : zeros.data();
    const std::size_t n =
        inHead ? std::min<std::size_t>(feed.piece, feed.head.size() - written) : zeros.size();
    const ssize_t put = write(fd, from, n);
    if (put <= 0) break;  // the run has gone
    written += static_cast<std::uint64_t>(put);
    if (feed.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(feed.pauseMs));
  }
  close(fd);
  return written;
}

// A grey picture that compresses well: a gentle slope.
Samples Slope(int width, int height) {
  Samples s{width, height, 1, 8, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) s.values.push_back(static_cast<std::uint16_t>((x + y) / 16));
  return s;
}

// A JPEG cut after the header of its first scan: what comes after it is left to the feed.
Bytes JpegHead(const Bytes& jpeg) {
  for (std::size_t i = 2; i + 3 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
      return Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(
                                                    i + 2 + (jpeg[i + 2] << 8 | jpeg[i + 3])));
  return jpeg;
}

// A 100 x 50 grey TIFF in one strip at `stripAt` (0: right after the header).
Bytes TiffHead(std::uint32_t stripAt) {
  const auto build = [](std::uint32_t at) {
    return BuildRawTiff({{256, 3, {100}},
                         {257, 3, {50}},
                         {258, 3, {8}},
                         {259, 3, {1}},
                         {262, 3, {1}},
                         {273, 4, {at}},
                         {277, 3, {1}},
                         {278, 3, {50}},
                         {279, 4, {5000}}},
                        {});
  };
  return build(stripAt != 0 ? stripAt : static_cast<std::uint32_t>(build(0).size()));
}

// A 100 x 50 24-bit BMP header, its pixels at `dataOffset` (0: right after it).
Bytes BmpHead(std::uint32_t dataOffset = 0) {
  BmpFields f;
  f.width = 100, f.height = 50;
  Bytes b = BuildBmp(f);
  for (int i = 0; i < 4 && dataOffset != 0; ++i)
    b[10 + i] = static_cast<std::uint8_t>(dataOffset >> 8 * i);
  return b;
}

Bytes Append(Bytes b, std::size_t zeros) {
  b.resize(b.size() + zeros, 0);
  return b;
}

TEST_F(Streams, PicturesThroughAPipe) {
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const Bytes progressive = BuildJpeg(Slope(1800, 1800), {.progressive = true});
  const Bytes strips = BuildTiff(Pattern(3, 20000, 1, 8), {.rowsPerStrip = 1});
  const Bytes smallJpeg = BuildJpeg(Slope(64, 64), {.progressive = true});
  const Bytes lzw = BuildTiff(Pattern(400, 800, 1, 8), {.compression = 5, .rowsPerStrip = 16});
  const std::uint64_t jpegLimit = 16 * 64 * 64 + (16 << 20);  // 16 x its raw bytes, 16 MiB
  const std::string stopped = "rowprofile: -: Stream read error: stopped reading standard input";
  const struct {
    const char* name;
    TFeed feed;
    std::vector<std::string> args;
    // The outcome: that of the same run on `file` when it is not empty, else these.
    Bytes file;
    int status;
    std::string err;
    std::uint64_t mostFed;  // what the writer may get into the pipe: the run's copy and 1 MiB
  } cases[] = {
      {"a TIFF of 20,000 strips: 80,000 bytes of strip tables, past the first read",
       {strips},
       {"--native", "--column", "1", "-"},
       strips},
      {"the same from a slow writer",
       {strips, false, 8192, 1},
       {"--native", "--row", "19999", "-"},
       strips},
      {"TIFF strips in LZW, most of them past the first read, from a slow writer",
       {lzw, false, 8192, 1},
       {"--native", "--row", "799", "-"},
       lzw},
      {"a progressive JPEG whose header needs more than a slow writer's first pieces",
       {progressive, false, 4096, 1},
       {"--native", "--row", "900", "-"},
       progressive},
      {"a progressive JPEG on the surface", {progressive}, {"--probe", "-"}, progressive},
      {"endless zeros after a BMP header: the picture's rows, and no more",
       {BmpHead(), true},
       {"--native", "--row", "0", "-"},
       Append(BmpHead(), 300 * 50),
       0,
       "",
       15054 + (1 << 20)},
      {"endless zeros after a TIFF header: the picture's strip, and no more",
       {TiffHead(0), true},
       {"--native", "--row", "49", "-"},
       Append(TiffHead(0), 5000),
       0,
       "",
       16857240 + (1 << 20)},
      {"endless zeros after a PNG header",
       {[] {
          Bytes b = PngSignature();
          const Bytes ihdr = PngChunk("IHDR", PngHeader(100, 50, 8, 0, 0));
          b.insert(b.end(), ihdr.begin(), ihdr.end());
          return b;
        }(),
        true},
       {"--native", "--row", "0", "-"},
       {},
       1,
       "rowprofile: -: PNG: [00][00][00][00]: invalid chunk type.\n",
       1 << 20},
      {"endless zeros after a progressive JPEG's first scan header",
       {JpegHead(smallJpeg), true},
       {"--native", "--row", "0", "-"},
       {},
       1,
       stopped + " after " + std::to_string(jpegLimit) +
           " bytes, more than a 64 x 64 picture can hold.\n",
       jpegLimit + (1 << 20)},
      {"endless zeros after a progressive JPEG header too large to hold: refused before copying",
       {JpegHead(RedeclaredJpeg(smallJpeg, 60000, 60000)), true},
       {"--probe", "-"},
       {},
       1,
       "rowprofile: -: JPEG: progressive pictures of 60000 x 60000 pixels are too large to read.\n",
       1 << 20},
      {"a TIFF strip 4 GB away",
       {TiffHead(4000000000u), true},
       {"--native", "--row", "0", "-"},
       {},
       1,
       stopped + ": the picture's data reaches past its first 16857240 bytes, more than a 100 x 50 "
                 "picture can hold.\n",
       1 << 20},
      {"BMP pixels 4 GB away",
       {BmpHead(4000000000u), true},
       {"--row", "10", "-"},
       {},
       1,
       stopped + ": the picture's data reaches past its first 1073741824 bytes, the most read of "
                 "a stream.\n",
       1 << 20},
      {"no bytes: the window's empty picture on the surface", {}, {"--probe", "-"}, {}, 0, "", 0},
      {"no bytes with --native",
       {},
       {"--native", "--row", "0", "-"},
       {},
       1,
       "rowprofile: -: row 0 is outside the picture's 0 x 0 pixels.\n",
       0},
  };
  // The run reads no more of a stream than the picture needs: the writer may find no reader.
  const auto oldPipe = signal(SIGPIPE, SIG_IGN);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome want{c.status, c.file.empty() && c.status == 0 ? "255\n" : "", c.err};
    if (!c.file.empty()) {
      WriteFile(dir_ / "p", c.file);
      std::vector<std::string> args = c.args;
      args.back() = "p";
      want = Exec(args);
      ASSERT_EQ(want.status, 0) << want.err;
    }
    std::uint64_t fed = 0;
    std::thread writer([&] { fed = Feed(dir_ / "fifo", c.feed); });
    const Outcome r = Exec(c.args, "<fifo");
    writer.join();
    EXPECT_EQ(r.status, want.status);
    EXPECT_EQ(r.out, want.out);
    EXPECT_EQ(r.err, want.err);
    if (c.mostFed != 0) {
      EXPECT_LE(fed, c.mostFed);
    }
  }
  signal(SIGPIPE, oldPipe);
}

// A file of no bytes: the window's rule (an empty picture on a white surface) holds on the
// surface; a picture's own samples need a picture.
TEST_F(Streams, AFileOfNoBytes) {
  WriteFile(dir_ / "empty.bmp", {});
  const Outcome surface = Exec({"--probe", "empty.bmp"});
  EXPECT_EQ(surface.status, 0);
  EXPECT_EQ(surface.out, "255\n");
  const Outcome native = Exec({"--native", "--column", "0", "empty.bmp"});
  EXPECT_EQ(native.status, 1);
  EXPECT_EQ(native.out, "");
  EXPECT_EQ(native.err, "rowprofile: empty.bmp: column 0 is outside the picture's 0 x 0 pixels.\n");
}

// A BMP whose header declares more rows than the file holds: its own samples fail where they are
// missing, as the other formats' do, and at once however wide the band; the surface shows them
// black.
TEST_F(Streams, ABmpFileThatEndsBeforeItsRows) {
  std::vector<std::vector<TColor>> rows(200, std::vector<TColor>(200, RGBColor(90, 90, 90)));
  Bytes cut = Rgb24Bmp(rows);
  cut.resize(cut.size() - 100 * 600);  // the top 100 rows, stored last, gone
  WriteFile(dir_ / "cut.bmp", cut);
  BmpFields huge;
  huge.width = 65535, huge.height = 65535;
  WriteFile(dir_ / "head.bmp", BuildBmp(huge));  // a header alone
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--native", "--row", "150", "cut.bmp"}, 0, ""},
      {{"--native", "--row", "50", "cut.bmp"},
       1,
       "rowprofile: cut.bmp: BMP: the file ends before row 50 is complete.\n"},
      {{"--native", "--column", "7", "cut.bmp"},
       1,
       "rowprofile: cut.bmp: BMP: the file ends before row 0 is complete.\n"},
      {{"--native", "--row", "30000", "--width", "65535", "head.bmp"},
       1,
       "rowprofile: head.bmp: BMP: the file ends before row 0 is complete.\n"},
      {{"--row", "50", "cut.bmp"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 2]);
    const Outcome r = Exec(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
  // On the surface the missing rows are black, the rest as stored.
  EXPECT_EQ(Exec({"--row", "50", "cut.bmp"}).out.substr(0, 22), "column,intensity\n0,0\n1");
  EXPECT_EQ(Exec({"--row", "150", "cut.bmp"}).out.substr(0, 23), "column,intensity\n0,90\n1");
}

}  // namespace
}  // namespace rp::test
