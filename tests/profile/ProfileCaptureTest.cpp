// The capture on in-memory surfaces of the window's sizes: what is sampled where the picture is,
// where it is not and beyond the surface, the probe readout, and failures that change nothing.
#include <gtest/gtest.h>

#include "graphics/Exceptions.h"
#include "graphics/MemoryCanvas.h"
#include "profile/ProfileCapture.h"
#include "support/BmpWriter.h"

namespace rp::test {
namespace {

constexpr int kPictureW = 361, kPictureH = 249, kFormW = 751, kFormH = 348;

// A colour picture whose red byte is (x + 2y) mod 256 and whose green and blue differ from it.
TColor Sample(int x, int y) {
  return RGBColor((x + 2 * y) % 256, 7, 200);
}

Bytes TestPicture(int width, int height) {
  std::vector<std::vector<TColor>> rows(height, std::vector<TColor>(width));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) rows[y][x] = Sample(x, y);
  return Rgb24Bmp(rows);
}

class Capture : public ::testing::Test {
 protected:
  void SetUp() override { Profile.fill(-1.0); }

  std::string Write(const std::string& name, const Bytes& bytes) {
    WriteFile(dir_ / name, bytes);
    return (dir_ / name).string();
  }

  TempDir dir_;
  TMemoryCanvas picture_{kPictureW, kPictureH};
  TMemoryCanvas form_{kFormW, kFormH};
};

TEST_F(Capture, SamplesRow150WhereThePictureIsAndWhiteElsewhere) {
  struct Case {
    int width, height;
    std::string readout;
  };
  for (const Case& c : {Case{200, 170, std::to_string((112 + 320) % 256)}, Case{100, 100, "255"},
                        Case{400, 300, std::to_string((112 + 320) % 256)}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    TMemoryCanvas picture(kPictureW, kPictureH), form(kFormW, kFormH);
    const auto path = Write("p.bmp", TestPicture(c.width, c.height));
    CaptureProfileFrom(path, picture, form);
    EXPECT_EQ(PictureFileName, path);
    for (int x = 0; x < kProfileLength; ++x) {
      const bool inPicture = x < c.width && x < kPictureW && kProfileRow < c.height;
      EXPECT_EQ(Profile[x], inPicture ? (x + 2 * kProfileRow) % 256 : 255) << "column " << x;
    }
    ASSERT_EQ(form.TextWrites().size(), 1u);
    EXPECT_EQ(form.TextWrites()[0], (TTextWrite{100, 335, c.readout, clWhite}));
    // Only the top-left of a larger picture lands on the surface, unscaled.
    const int right = std::min(c.width, kPictureW) - 1, bottom = std::min(c.height, kPictureH) - 1;
    EXPECT_EQ(picture.Pixel(right, bottom), Sample(right, bottom));
  }
}

TEST_F(Capture, AreaThePictureDoesNotCoverKeepsWhatTheSurfaceHeld) {
  picture_.SetPenColor(clBlack);
  picture_.SetBrushColor(clBlack);
  picture_.Rectangle(0, 0, kPictureW, kPictureH);
  CaptureProfileFrom(Write("p.bmp", TestPicture(50, 200)), picture_, form_);
  EXPECT_EQ(Profile[49], (49 + 300) % 256);
  EXPECT_EQ(Profile[50], 0);
  EXPECT_EQ(Profile[360], 0);
  EXPECT_EQ(Profile[361], 255);  // past the surface's right edge
  EXPECT_EQ(form_.TextWrites().at(0).text, "0");
}

TEST_F(Capture, ZeroLengthFileDrawsNothingAndReadsWhite) {
  CaptureProfileFrom(Write("empty.bmp", {}), picture_, form_);
  for (double v : Profile) ASSERT_EQ(v, 255);
  EXPECT_EQ(form_.TextWrites().at(0).text, "255");
  EXPECT_EQ(picture_.Pixels(), TMemoryCanvas(kPictureW, kPictureH).Pixels());
}

TEST_F(Capture, FailedLoadChangesNeitherProfileNorSurfaces) {
  CaptureProfileFrom(Write("p.bmp", TestPicture(20, 160)), picture_, form_);
  const auto profile = Profile;
  const auto pixels = picture_.Pixels();
  struct Case {
    std::string path, message;
  };
  const Case cases[] = {
      {(dir_ / "missing.bmp").string(), "Cannot open file " + (dir_ / "missing.bmp").string()},
      {Write("short.bmp", {'B', 'M', 0}), "Stream read error"},
      {Write("bad.bmp", Bytes(60, 'x')), "Bitmap image is not valid"},
  };
  for (const Case& c : cases) {
    try {
      CaptureProfileFrom(c.path, picture_, form_);
      ADD_FAILURE() << c.path << " loaded";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(PictureFileName, c.path);
    EXPECT_EQ(Profile, profile);
    EXPECT_EQ(picture_.Pixels(), pixels);
    EXPECT_EQ(form_.TextWrites().size(), 1u);
  }
}

// The capture without the globals reads what the window's capture reads, and leaves Profile, the
// file name and the form alone: several can run at once.
TEST_F(Capture, ShowAndReadLeavesTheGlobalsAlone) {
  const TBitmap bitmap = BitmapFrom(TestPicture(200, 170));
  TMemoryCanvas windowPicture(kPictureW, kPictureH), windowForm(kFormW, kFormH);
  ShowAndSample(bitmap, windowPicture, windowForm);
  const auto windowProfile = Profile;
  Profile.fill(-1.0);
  PictureFileName = "unchanged";
  const TSampled sampled = ShowAndRead(bitmap, picture_);
  EXPECT_EQ(sampled.profile, windowProfile);
  EXPECT_EQ(std::to_string(sampled.probe), windowForm.TextWrites().at(0).text);
  EXPECT_EQ(picture_.Pixels(), windowPicture.Pixels());
  for (double v : Profile) ASSERT_EQ(v, -1.0);
  EXPECT_EQ(PictureFileName, "unchanged");
}

// The fixed path is a relative file name on this system, so the real entry point can be run
// from a directory that holds a file of that name.
TEST_F(Capture, ReadsTheFixedPictureFile) {
#ifdef _WIN32
  GTEST_SKIP() << "the fixed path names drive D: here; the window's tests cover it";
#endif
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_.Path());
  try {
    CaptureProfile(picture_, form_);
    ADD_FAILURE() << "loaded without the file";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file D:\\users\\brimvel\\wendix\\diplom\\strites.bmp");
  }
  WriteFile(dir_ / kPicturePath, TestPicture(300, 200));
  CaptureProfile(picture_, form_);
  std::filesystem::current_path(previous);
  EXPECT_EQ(PictureFileName, kPicturePath);
  EXPECT_EQ(Profile[299], (299 + 300) % 256);
  EXPECT_EQ(Profile[300], 255);
}

}  // namespace
}  // namespace rp::test
