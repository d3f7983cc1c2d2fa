// A series samples its rows on a surface that keeps only those rows; what it reads must be what
// the full in-memory surface holds, for every kind of picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "graphics/Exceptions.h"
#include "graphics/MemoryCanvas.h"
#include "graphics/RowsCanvas.h"
#include "profile/RowCapture.h"
#include "support/BmpWriter.h"

namespace rp::test {
namespace {

namespace fs = std::filesystem;

TRowProfile CaptureRow(const fs::path& picture, int row, TCanvas& surface) {
  TBitmap loaded;
  loaded.LoadFromFile(picture.string());
  return rp::CaptureRow(loaded, row, surface);
}

// The capture on both surfaces, or the message both fail with.
void ExpectSameCapture(const fs::path& picture, int row) {
  SCOPED_TRACE(picture.string() + " row " + std::to_string(row));
  TMemoryCanvas full(kPictureWidth, kPictureHeight);
  TRowsCanvas rows(kPictureWidth, kPictureHeight, CapturedRows(row));
  std::string fullError, rowsError;
  TRowProfile a, b;
  Profile.fill(-1.0);
  PictureFileName = "unchanged";
  try {
    a = CaptureRow(picture, row, full);
  } catch (const Exception& e) {
    fullError = e.Message();
  }
  try {
    b = CaptureRow(picture, row, rows);
  } catch (const Exception& e) {
    rowsError = e.Message();
  }
  EXPECT_EQ(rowsError, fullError);
  // The window's globals are not the capture's: workers capture at once.
  for (double v : Profile) ASSERT_EQ(v, -1.0);
  EXPECT_EQ(PictureFileName, "unchanged");
  EXPECT_EQ(b.intensity, a.intensity);
  EXPECT_EQ(b.probe, a.probe);
  // And both are the surface's own pixels.
  if (!fullError.empty()) return;
  for (int x = 0; x < kProfileLength; ++x)
    ASSERT_EQ(a.intensity[x], Intensity(full.Pixel(x, row))) << "column " << x;
}

constexpr int kRows[] = {0, 1, 57, 149, 150, 151, 160, 200, 248};

TEST(RowCapture, KeptRowsMatchTheFullSurface) {
  TempDir dir;
  // Rows and columns that differ everywhere, bottom-up and top-down, larger and smaller than the
  // surface, and an empty file.
  const auto picture = [](int width, int height) {
    std::vector<std::vector<TColor>> rows(height, std::vector<TColor>(width));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        rows[y][x] = RGBColor((x * 7 + y * 3) & 0xFF, y & 0xFF, x & 0xFF);
    return rows;
  };
  WriteFile(dir / "large.bmp", Rgb24Bmp(picture(400, 300)));
  WriteFile(dir / "small.bmp", Rgb24Bmp(picture(130, 155)));
  WriteFile(dir / "one-row.bmp", Rgb24Bmp(picture(500, 1)));
  std::vector<Bytes> stored;
  for (const auto& r : picture(370, 260)) {
    Bytes row;
    for (TColor c : r)
      row.insert(row.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                             static_cast<std::uint8_t>(c)});
    stored.push_back(row);
  }
  BmpFields topDown;
  topDown.width = 370;
  topDown.height = -260;
  topDown.pixels = StoreRows(stored, true);
  WriteFile(dir / "top-down.bmp", BuildBmp(topDown));
  WriteFile(dir / "empty.bmp", {});
  for (const auto& e : fs::directory_iterator(dir.Path()))
    for (int row : kRows) ExpectSameCapture(e.path(), row);
}

TEST(RowCapture, KeptRowsMatchTheFullSurfaceOverTheBmpSuite) {
  const fs::path suite = RP_BMPSUITE_DIR;
  if (!fs::exists(suite)) GTEST_SKIP() << "the BMP suite is not at " << suite;
  int pictures = 0;
  for (const auto& e : fs::recursive_directory_iterator(suite)) {
    if (e.path().extension() != ".bmp") continue;
    ++pictures;
    for (int row : {0, 150, 160, 248}) ExpectSameCapture(e.path(), row);
  }
  EXPECT_GT(pictures, 0);
}

// A picture that records each request for its rows.
class TRecordingSource final : public TSampleSource {
 public:
  TRecordingSource() { format_ = {500, 400, 1, 65535}; }
  const TSampleFormat& Format() const override { return format_; }
  void ReadCheckedSpans(std::span<const TRowSpan> spans, std::uint16_t* out) const override {
    calls.emplace_back(spans.begin(), spans.end());
    for (const TRowSpan& s : spans)
      for (std::int64_t x = 0; x < s.width; ++x) *out++ = static_cast<std::uint16_t>(s.row * 257);
  }
  mutable std::vector<std::vector<TRowSpan>> calls;

 private:
  TSampleFormat format_;
};

// The kept rows are decoded in one pass, however far apart they are (a sequential or compressed
// picture is then read once), and no other row is asked for.
TEST(RowCapture, KeptRowsAreReadInOnePass) {
  for (int row : {0, 10, 150, 155, 248}) {
    SCOPED_TRACE("row " + std::to_string(row));
    auto source = std::make_shared<TRecordingSource>();
    TBitmap picture;
    picture.LoadFromSource(source);
    TRowsCanvas surface(kPictureWidth, kPictureHeight, CapturedRows(row));
    surface.Draw(0, 0, picture);
    ASSERT_EQ(source->calls.size(), 1u);
    std::vector<std::int64_t> asked;
    for (const TRowSpan& s : source->calls[0]) {
      EXPECT_EQ(s.left, 0);
      EXPECT_EQ(s.width, kPictureWidth);
      asked.push_back(s.row);
    }
    const std::vector<int> rows = CapturedRows(row);
    const std::vector<std::int64_t> kept(rows.begin(), rows.end());
    EXPECT_EQ(asked, kept);
    // 16-bit grey row * 257 is 8-bit `row` in every channel.
    EXPECT_EQ(surface.Pixel(7, row), RGBColor(row, row, row));
  }
}

}  // namespace
}  // namespace rp::test
