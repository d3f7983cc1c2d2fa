// Conformance: every picture of the BMP suite loads to its reference pixels, or fails with the
// message its expected outcome names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "graphics/Bitmap.h"
#include "graphics/Exceptions.h"
#include "graphics/MemoryCanvas.h"
#include "support/BmpWriter.h"

namespace rp::test {
namespace {

const std::filesystem::path kSuite = RP_BMPSUITE_DIR;

struct SuiteCase {
  std::string file, outcome, reference;
};

std::vector<SuiteCase> ReadExpected() {
  std::vector<SuiteCase> cases;
  std::ifstream in(kSuite / "expected.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    SuiteCase c;
    std::getline(fields, c.file, '\t');
    std::getline(fields, c.outcome, '\t');
    std::getline(fields, c.reference, '\t');
    cases.push_back(c);
  }
  return cases;
}

// A binary PPM (P6, maxval 255) as colours, rows top first.
std::vector<TColor> ReadPpm(const std::filesystem::path& path, int& width, int& height) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> width >> height >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255) throw std::runtime_error("not a P6 PPM: " + path.string());
  std::vector<TColor> pixels(static_cast<std::size_t>(width) * height);
  for (TColor& p : pixels) {
    unsigned char rgb[3];
    in.read(reinterpret_cast<char*>(rgb), 3);
    p = RGBColor(rgb[0], rgb[1], rgb[2]);
  }
  if (!in) throw std::runtime_error("PPM cut short: " + path.string());
  return pixels;
}

TEST(BmpSuite, EveryPictureGivesItsExpectedOutcome) {
  if (!std::filesystem::exists(kSuite / "expected.tsv"))
    GTEST_SKIP() << "the BMP suite is not at " << kSuite;
  const auto cases = ReadExpected();
  ASSERT_FALSE(cases.empty());
  for (const SuiteCase& c : cases) {
    SCOPED_TRACE(c.file);
    TBitmap bitmap;
    try {
      bitmap.LoadFromFile((kSuite / c.file).string());
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.outcome);
      continue;
    }
    ASSERT_EQ(c.outcome, "loads");
    if (c.reference.empty() || c.reference == "-") {
      // Drawing must stay within bounds and cost what is drawn, whatever the header declares.
      TMemoryCanvas canvas(64, 64);
      canvas.Draw(0, 0, bitmap);
      continue;
    }
    int width = 0, height = 0;
    const auto expected = ReadPpm(kSuite / c.reference, width, height);
    ASSERT_EQ(bitmap.Width(), width);
    ASSERT_EQ(bitmap.Height(), height);
    const auto actual = DecodeAll(bitmap);
    std::size_t differing = 0, first = 0;
    for (std::size_t i = 0; i < actual.size(); ++i)
      if (actual[i] != expected[i] && differing++ == 0) first = i;
    EXPECT_EQ(differing, 0u) << "first at (" << first % width << ", " << first / width << "): 0x"
                             << std::hex << actual[first] << " instead of 0x" << expected[first];
    // Blocks that start anywhere, inside a byte of small pixels or a run, decode as the whole.
    for (const auto& [dx, dy] : {std::pair{1, 0}, {3, 2}, {7, 5}, {width - 5, height - 3}}) {
      TMemoryCanvas block(13, 11);
      block.Draw(-dx, -dy, bitmap);
      int wrong = 0;
      for (int y = 0; y < 11 && y + dy < height; ++y)
        for (int x = 0; x < 13 && x + dx < width; ++x)
          wrong += block.Pixel(x, y) != expected[static_cast<std::size_t>(y + dy) * width + x + dx];
      EXPECT_EQ(wrong, 0) << "block at (" << dx << ", " << dy << ")";
    }
  }
}

}  // namespace
}  // namespace rp::test
