// Damaged pictures: every cut of every good picture of the suite, and every input kept from
// fuzzing, must load (and draw) or fail with one of the load errors, and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "graphics/Bitmap.h"
#include "graphics/Exceptions.h"
#include "graphics/MemoryCanvas.h"
#include "support/BmpWriter.h"

namespace rp::test {
namespace {

Bytes ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Loads and draws the picture's top-left and bottom-right corners (the two ends of its pixel
// data); a load error other than the reader's own, or any fault, fails the test.
void LoadAndDraw(const Bytes& bytes) {
  auto owner = std::make_shared<Bytes>(bytes);
  TBitmap bitmap;
  try {
    bitmap.LoadFromBytes(owner, owner->data(), owner->size());
  } catch (const EReadError&) {
    return;
  } catch (const EInvalidGraphic&) {
    return;
  }
  TMemoryCanvas canvas(16, 16);
  canvas.Draw(0, 0, bitmap);
  if (bitmap.Width() < (1 << 30) && bitmap.Height() < (1 << 30))
    canvas.Draw(16 - static_cast<int>(bitmap.Width()), 16 - static_cast<int>(bitmap.Height()),
                bitmap);
}

TEST(DamagedPictures, EveryCutOfEveryGoodPictureLoadsOrFailsCleanly) {
  const std::filesystem::path good = std::filesystem::path(RP_BMPSUITE_DIR) / "g";
  if (!std::filesystem::is_directory(good)) GTEST_SKIP() << "the BMP suite is not at " << good;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(good)) {
    SCOPED_TRACE(entry.path().filename().string());
    const Bytes whole = ReadBytes(entry.path());
    for (std::size_t length = 0; length <= whole.size(); ++length)
      ASSERT_NO_THROW(LoadAndDraw(Bytes(whole.begin(), whole.begin() + length))) << length;
    ++files;
  }
  EXPECT_GT(files, 0);
}

TEST(DamagedPictures, KeptFuzzingFindings) {
  for (const auto& entry : std::filesystem::directory_iterator(RP_REGRESSIONS_DIR)) {
    if (entry.path().extension() != ".bmp") continue;
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_NO_THROW(LoadAndDraw(ReadBytes(entry.path())));
  }
}

}  // namespace
}  // namespace rp::test
