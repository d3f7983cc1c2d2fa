// rowprofile on PNG, TIFF and JPEG files: the same pixels give the same output as a BMP, byte for
// byte, and a broken file is one line of rowprofile's own on standard error, with nothing from
// the libraries.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "CliRun.h"
#include "support/BmpWriter.h"
#include "support/PictureWriter.h"

namespace rp::test {
namespace {

using PictureFormatsCli = RowProfileTest;

// Grey pixels, 8-bit, 400 x 260: wider and taller than the picture surface.
Samples Grey() {
  return Pattern(400, 260, 1, 8);
}

Bytes GreyBmp(const Samples& s) {
  std::vector<std::vector<TColor>> rows(static_cast<std::size_t>(s.height));
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const auto v = static_cast<std::uint8_t>(s.values[static_cast<std::size_t>(y) * s.width + x]);
      rows[y].push_back(RGBColor(v, v, v));
    }
  return Rgb24Bmp(rows);
}

TEST_F(PictureFormatsCli, TheSamePixelsGiveTheSameOutputAsABmp) {
  const Samples s = Grey();
  Samples wide = s;  // the same levels as 16-bit samples, v * 257, which round back to v
  wide.bits = 16;
  for (auto& v : wide.values) v = static_cast<std::uint16_t>(v * 257);
  WriteFile(dir_ / "p.bmp", GreyBmp(s));
  WriteFile(dir_ / "p.png", BuildPng(s, {}));
  WriteFile(dir_ / "p16.png", BuildPng(wide, {.interlaced = true}));
  WriteFile(dir_ / "p.tif", BuildTiff(wide, {.compression = 8, .tileWidth = 32, .tileHeight = 32}));
  WriteFile(dir_ / "s.tif", BuildTiff(s, {.compression = 5, .rowsPerStrip = 13}));
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--probe"}, {"--row", "7"}, {"--fit"}}) {
    std::vector<std::string> args = options;
    args.push_back("p.bmp");
    const Outcome bmp = Exec(args);
    ASSERT_EQ(bmp.status, 0) << bmp.err;
    for (const char* picture : {"p.png", "p16.png", "p.tif", "s.tif"}) {
      args.back() = picture;
      const Outcome r = Exec(args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, bmp.out) << picture;
    }
  }
  // A series: the rows of each file are the BMP's under its own name.
  const Outcome series = Exec({"p.bmp", "p.png", "p.tif"});
  ASSERT_EQ(series.status, 0) << series.err;
  std::istringstream lines(series.out);
  std::string line;
  std::map<std::string, std::string> rows;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    const auto comma = line.find(',');
    rows[line.substr(0, comma)] += line.substr(comma) + "\n";
  }
  EXPECT_EQ(rows["p.png"], rows["p.bmp"]);
  EXPECT_EQ(rows["p.tif"], rows["p.bmp"]);
}

// Rows on either side of the probe's (160), which the surface reads with it, as skips from
// part way through a row group; and a picture's own rows and columns. Each JPEG beside a BMP of
// the pixels libjpeg decodes from it with nothing skipped, all in one series.
TEST_F(PictureFormatsCli, JpegRowsOfEverySamplingAreThoseOfTheSamePixelsInABmp) {
  // Those that went wrong, and grey in iMCU rows of 8 and 16 rows; the usual ones are read
  // beside the other formats.
  const std::vector<std::vector<std::pair<int, int>>> samplings = {{{1, 1}},
                                                                   {{2, 2}},
                                                                   {{4, 2}, {1, 1}, {1, 1}},
                                                                   {{3, 2}, {1, 1}, {1, 1}},
                                                                   {{1, 4}, {1, 1}, {1, 1}},
                                                                   {{2, 4}, {1, 1}, {1, 1}},
                                                                   {{1, 3}, {1, 1}, {1, 1}},
                                                                   {{2, 3}, {1, 1}, {1, 1}}};
  std::vector<std::string> jpegs, bmps;
  for (const auto& sampling : samplings) {
    for (const bool progressive : {false, true}) {
      const Bytes jpeg = BuildJpeg(Pattern(400, 260, static_cast<int>(sampling.size()), 8),
                                   {.progressive = progressive, .sampling = sampling});
      const Samples pixels = DecodeJpeg(jpeg);
      std::vector<std::vector<TColor>> rows(static_cast<std::size_t>(pixels.height));
      for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x) {
          const std::uint16_t* p =
              &pixels.values[(static_cast<std::size_t>(y) * pixels.width + x) * pixels.channels];
          rows[y].push_back(pixels.channels == 1 ? RGBColor(p[0], p[0], p[0])
                                                 : RGBColor(p[0], p[1], p[2]));
        }
      std::string name = progressive ? "progressive" : "baseline";
      for (const auto& [h, v] : sampling) name += "-" + std::to_string(h) + "x" + std::to_string(v);
      WriteFile(dir_ / (name + ".jpg"), jpeg);
      WriteFile(dir_ / (name + ".bmp"), Rgb24Bmp(rows));
      jpegs.push_back(name + ".jpg");
      bmps.push_back(name + ".bmp");
    }
  }
  const auto linesOf = [](const std::string& out, const std::string& ext) {
    std::map<std::string, std::string> files;
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
      const auto comma = line.find(',');
      std::string name = line.substr(0, comma);
      files[name.substr(0, name.size() - ext.size())] += line.substr(comma) + "\n";
    }
    return files;
  };
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
           {},
           {"--probe"},
           {"--row", "171"},
           {"--native", "--row", "171"},
           {"--native", "--column", "113"},
           {"--native", "--line", "3,250,390,9", "--width", "5"}}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), bmps.begin(), bmps.end());
    const Outcome bmp = Exec(args);
    ASSERT_EQ(bmp.status, 0) << bmp.err;
    args.resize(options.size());
    args.insert(args.end(), jpegs.begin(), jpegs.end());
    const Outcome jpeg = Exec(args);
    EXPECT_EQ(jpeg.status, 0) << jpeg.err;
    const auto expected = linesOf(bmp.out, ".bmp"), got = linesOf(jpeg.out, ".jpg");
    ASSERT_EQ(got.size(), jpegs.size());
    for (const auto& [name, lines] : expected) {
      std::string what = name;
      for (const std::string& o : options) what += " " + o;
      EXPECT_EQ(got.at(name), lines) << what;
    }
  }
}

TEST_F(PictureFormatsCli, ATiffCutShortGivesEveryRowItHolds) {
  // A TIFF in LZW strips of 65 rows whose last byte is missing: rows 195 to 258 of its last strip
  // are whole in the file, on the surface (its last row, 248) and as samples.
  const Samples s = Grey();
  WriteFile(dir_ / "p.bmp", GreyBmp(s));
  const Bytes whole = DataLastTiff(BuildTiff(s, {.compression = 5, .rowsPerStrip = 65}));
  WriteFile(dir_ / "cut.tif", Bytes(whole.begin(), whole.end() - 1));
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--row", "248"}, {"--native", "--row", "258"}}) {
    std::vector<std::string> args = options;
    args.push_back("p.bmp");
    const Outcome bmp = Exec(args);
    args.back() = "cut.tif";
    const Outcome cut = Exec(args);
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(cut.out, bmp.out) << options.front();
  }
}

TEST_F(PictureFormatsCli, ABrokenFileIsOneLineOfOurOwn) {
  const Samples s = Grey();
  Bytes png = BuildPng(s, {});
  for (std::size_t i = 100; i < png.size() - 20; i += 7) png[i] ^= 0x5A;
  Bytes tiff = BuildTiff(s, {.compression = 5, .rowsPerStrip = 300});
  for (std::size_t i = 20; i < 3000; i += 3) tiff[i] ^= 0xA5;  // the LZW codes
  Bytes jpeg = BuildJpeg(s, {});
  for (std::size_t i = jpeg.size() / 3; i < jpeg.size() - 2; i += 5) jpeg[i] = 0xFF;
  WriteFile(dir_ / "bad.png", png);
  WriteFile(dir_ / "bad.tif", tiff);
  WriteFile(dir_ / "bad.jpg", jpeg);
  WriteFile(dir_ / "good.png", BuildPng(s, {}));
  const Outcome r = Exec({"bad.png", "good.png", "bad.tif", "bad.jpg"});
  EXPECT_EQ(r.status, 1);
  std::istringstream lines(r.err);
  std::string line;
  std::vector<std::string> errors;
  while (std::getline(lines, line)) errors.push_back(line);
  // The JPEG ends where its data is broken by a marker: black from there, as a file cut short.
  ASSERT_EQ(errors.size(), 2u) << r.err;
  EXPECT_EQ(errors[0].rfind("rowprofile: bad.png: PNG: ", 0), 0u) << errors[0];
  EXPECT_EQ(errors[1].rfind("rowprofile: bad.tif: TIFF: ", 0), 0u) << errors[1];
  EXPECT_NE(r.out.find("good.png,0,"), std::string::npos);
  EXPECT_NE(r.out.find("bad.jpg,0,"), std::string::npos);
}

}  // namespace
}  // namespace rp::test
