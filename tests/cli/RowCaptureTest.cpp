// A series samples its rows on a surface that keeps only those rows; what it reads must be what
// the full in-memory surface holds, for every kind of picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "RowCapture.h"
#include "graphics/Exceptions.h"
#include "graphics/MemoryCanvas.h"
#include "support/BmpWriter.h"

namespace rp::test {
namespace {

namespace fs = std::filesystem;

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

}  // namespace
}  // namespace rp::test
