// rowprofile --stripes through its process boundary: in every way of taking a profile the
// features printed are those of the profile the same options print without --stripes, at
// positions in the profile's own coordinate; series, --no-header, --prominence, the fallback
// count, profiles with nothing to find, the marked plot and the usage errors.
#include <charconv>
#include <cmath>
#include <sstream>

#include "CliRun.h"
#include "XmlTree.h"
#include "cli/output/StripesCsv.h"
#include "profile/Stripes.h"
#include "support/PictureWriter.h"

namespace rp::test {
namespace {

const std::string kHeading = "kind,index,position,intensity,prominence,width\n";

double Gauss(double x, double centre, double sigma) {
  return std::exp(-(x - centre) * (x - centre) / (2 * sigma * sigma));
}

// A grey picture whose rows have a bright stripe at column 14.3 and whose columns one at row
// 22.6: every row profile peaks at 14.3, every column profile at 22.6.
constexpr int kW = 60, kH = 40;
constexpr double kStripeColumn = 14.3, kStripeRow = 22.6;
Bytes CrossPicture(double column = kStripeColumn) {
  std::vector<std::vector<TColor>> rows(kH, std::vector<TColor>(kW));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int v = static_cast<int>(
          std::lround(30 + 120 * Gauss(x, column, 2.5) + 90 * Gauss(y, kStripeRow, 3)));
      rows[y][x] = RGBColor(v, v, v);
    }
  return Rgb24Bmp(rows);
}

// One row of grey, each sample as given.
Bytes RowPicture(const std::vector<int>& values) {
  std::vector<std::vector<TColor>> rows(1);
  for (const int v : values) rows[0].push_back(RGBColor(v, v, v));
  return Rgb24Bmp(rows);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
  return fields;
}

double Number(const std::string& s) {
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// The positions of the features of `kind` in a stripes CSV, whose fields start at `first`.
std::vector<double> Positions(const std::string& csv, const std::string& kind, int first = 0) {
  std::vector<double> out;
  for (const std::string& line : SplitLines(csv)) {
    const auto f = Fields(line);
    if (f.size() > static_cast<std::size_t>(first + 2) && f[first] == kind)
      out.push_back(Number(f[first + 2]));
  }
  return out;
}

class StripesCli : public RowProfileTest {
 protected:
  // What --stripes must print for the options `args`: the stripes of the profile the same
  // options print without it (its values are the last field of each line).
  std::string StripesOfProfile(std::vector<std::string> args) {
    const Outcome r = Exec(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<double> values;
    const auto lines = SplitLines(r.out);
    for (std::size_t i = 1; i < lines.size(); ++i)
      values.push_back(Number(lines[i].substr(lines[i].rfind(',') + 1)));
    std::string csv = kHeading;
    AppendStripesCsv(csv, "", FindStripes(values).Features);
    return csv;
  }
};

// Every way of taking a profile: the features are those of the profile, the stripe lies where
// the picture has it, along the profile's own coordinate.
TEST_F(StripesCli, EveryProfileGivesItsOwnStripes) {
  WriteFile(*this / "p.bmp", CrossPicture());
  Samples wide;
  wide.width = 200, wide.bits = 16;
  for (int x = 0; x < wide.width; ++x)
    wide.values.push_back(
        static_cast<std::uint16_t>(std::lround(5000 + 40000 * Gauss(x, 83.7, 4))));
  WriteFile(*this / "wide.png", BuildPng(wide, {}));
  struct Case {
    std::vector<std::string> args;
    double stripe;  // where the bright stripe's maximum lies
    double within;
  };
  const Case cases[] = {
      {{"--row", "22", "p.bmp"}, kStripeColumn, 0.15},  // the surface
      {{"--native", "--row", "22", "p.bmp"}, kStripeColumn, 0.15},
      {{"--native", "--column", "14", "p.bmp"}, kStripeRow, 0.15},
      {{"--native", "--line", "0,22,59,22", "p.bmp"}, kStripeColumn, 0.15},
      {{"--native", "--line", "14,0,14,39", "p.bmp"}, kStripeRow, 0.15},
      {{"--native", "--row", "20", "--width", "5", "--channel", "green", "p.bmp"},
       kStripeColumn,
       0.15},
      {{"--native", "--row", "0", "wide.png"}, 83.7, 0.02},  // 16-bit samples
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--stripes");
    const Outcome r = Exec(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, StripesOfProfile(c.args)) << c.args[1];
    const auto maxima = Positions(r.out, "max");
    ASSERT_EQ(maxima.size(), 1u) << c.args[1] << "\n" << r.out;
    EXPECT_NEAR(maxima[0], c.stripe, c.within) << c.args[1];
  }
}

// --prominence is the threshold: a stripe below it is left out; without it the profile's noise
// sets one under both stripes here.
TEST_F(StripesCli, ProminenceLeavesOutTheFainterStripes) {
  std::vector<int> row;
  for (int x = 0; x < 80; ++x)
    row.push_back(static_cast<int>(std::lround(20 + 150 * Gauss(x, 20, 3) + 30 * Gauss(x, 55, 3))));
  WriteFile(*this / "two.bmp", RowPicture(row));
  const std::pair<std::vector<std::string>, std::vector<double>> cases[] = {
      {{}, {20, 55}},
      {{"--prominence", "20"}, {20, 55}},
      {{"--prominence", "50"}, {20}},
      {{"--prominence=1e3"}, {}},
  };
  for (const auto& [given, maxima] : cases) {
    std::vector<std::string> args = {"--stripes", "--native", "--row", "0", "two.bmp"};
    args.insert(args.begin() + 1, given.begin(), given.end());
    const Outcome r = Exec(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto found = Positions(r.out, "max");
    ASSERT_EQ(found.size(), maxima.size()) << r.out;
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], maxima[i], 0.2);
  }
}

// Several pictures: each line names its picture, in the order given, and the bytes are the same
// whatever --jobs; a list gives the same; --no-header leaves out the first line only.
TEST_F(StripesCli, SeriesNameEachPictureWhateverTheJobs) {
  WriteFile(*this / "a.bmp", CrossPicture());
  WriteFile(*this / "b,2.bmp", CrossPicture(40.5));
  WriteText(*this / "list.txt", "a.bmp\nb,2.bmp\n");
  for (const std::vector<std::string>& where :
       {std::vector<std::string>{"--row", "22"}, {"--native", "--column", "14"}}) {
    std::string expected = "file," + kHeading;
    for (const std::string name : {"a.bmp", "b,2.bmp"}) {
      std::vector<std::string> one = where;
      one.insert(one.begin(), "--stripes");
      one.push_back(name);
      const std::string single = Exec(one).out;
      const std::string field = name == std::string("a.bmp") ? "a.bmp," : "\"b,2.bmp\",";
      for (const std::string& line : SplitLines(single.substr(kHeading.size())))
        expected += field + line + "\n";
    }
    ASSERT_GT(expected.size(), 2 * kHeading.size());
    for (const std::vector<std::string>& run :
         {std::vector<std::string>{"--jobs", "1", "a.bmp", "b,2.bmp"},
          {"--jobs", "2", "a.bmp", "b,2.bmp"},
          {"--jobs", "2", "--files-from", "list.txt"}}) {
      std::vector<std::string> args = where;
      args.insert(args.begin(), "--stripes");
      args.insert(args.end(), run.begin(), run.end());
      Outcome r = Exec(args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, expected) << run[1] << " " << run[2];
      args.insert(args.begin(), "--no-header");
      r = Exec(args);
      EXPECT_EQ(r.out, expected.substr(expected.find('\n') + 1)) << run[1] << " " << run[2];
    }
  }
  const Outcome r = Exec({"--stripes", "--native", "--row", "3", "--no-header", "a.bmp"});
  EXPECT_EQ(r.out,
            Exec({"--stripes", "--native", "--row", "3", "a.bmp"}).out.substr(kHeading.size()));
}

// Profiles with nothing to find print the header only; a picture that fails fails as without
// --stripes, and in a series the others are still printed.
TEST_F(StripesCli, NothingToFindAndPicturesThatFail) {
  std::vector<std::vector<TColor>> flat(7, std::vector<TColor>(9, RGBColor(128, 128, 128)));
  WriteFile(*this / "flat.bmp", Rgb24Bmp(flat));
  WriteFile(*this / "dot.bmp", RowPicture({77}));
  WriteFile(*this / "p.bmp", CrossPicture());
  // As wide as the surface and more: the columns past the surface, which read 255, are no edge.
  WriteFile(*this / "wide.bmp",
            Rgb24Bmp(std::vector(160, std::vector<TColor>(400, RGBColor(100, 100, 100)))));
  const std::vector<std::string> empty[] = {
      {"--stripes", "wide.bmp"},
      {"--stripes", "flat.bmp"},               // the surface: the picture, then the surface's white
      {"--stripes", "--row", "100", "p.bmp"},  // below the picture: all white
      {"--stripes", "--native", "--row", "3", "flat.bmp"},
      {"--stripes", "--native", "--line", "0,0,8,6", "--width", "3", "flat.bmp"},
      {"--stripes", "--native", "--column", "0", "dot.bmp"},
  };
  for (const auto& args : empty) {
    const Outcome r = Exec(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kHeading) << args[1] << " " << args.back();
    EXPECT_EQ(r.err, "");
  }
  Outcome r = Exec({"--stripes", "--native", "--row", "3", "missing.bmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Exec({"--native", "--row", "3", "missing.bmp"}).err);
  r = Exec({"--stripes", "--native", "--row", "99", "p.bmp"});  // outside the picture
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  r = Exec({"--stripes", "--native", "--row", "3", "missing.bmp", "p.bmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("file," + kHeading + "p.bmp,", 0), 0u) << r.out;
  EXPECT_NE(r.err.find("missing.bmp"), std::string::npos) << r.err;
}

// A feature whose shape fit fell back is never silent: one line on standard error counts them,
// over all the pictures of a series.
TEST_F(StripesCli, FallbacksAreCountedOnStandardError) {
  // A one-sample spike and its two one-sample edges have too few points for a shape fit; the
  // wide stripe and its edges fit.
  std::vector<int> spike(40, 10);
  spike[12] = 200;
  WriteFile(*this / "spike.bmp", RowPicture(spike));
  WriteFile(*this / "p.bmp", CrossPicture());
  const std::string single = Exec({"--stripes", "--native", "--row", "0", "spike.bmp"}).out;
  const std::size_t features = SplitLines(single).size() - 1;
  ASSERT_EQ(features, 3u) << single;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--native", "--row", "22", "p.bmp"}, ""},
      {{"--native", "--row", "0", "spike.bmp"},
       "rowprofile: " + std::to_string(features) + " of " + std::to_string(features) +
           " features kept the simple estimate: the shape fit failed or left the feature\n"},
      {{"--native", "--row", "0", "spike.bmp", "spike.bmp", "--jobs", "2"},
       "rowprofile: " + std::to_string(2 * features) + " of " + std::to_string(2 * features) +
           " features kept the simple estimate: the shape fit failed or left the feature\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--stripes");
    const Outcome r = Exec(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err) << c.args.back();
  }
}

// With --plot each feature is marked at its position, in the kind and order the CSV gives, on
// the scale the profile is drawn to, with a bar of its width and a legend line.
TEST_F(StripesCli, ThePlotMarksEachFeature) {
  WriteFile(*this / "p.bmp", CrossPicture());
  const std::vector<std::string> wheres[] = {
      {"--row", "22"},
      {"--native", "--row", "22"},
      {"--native", "--line", "0,0,59,39", "--width", "3"},
  };
  for (const auto& where : wheres) {
    std::vector<std::string> args = where;
    args.insert(args.begin(), "--stripes");
    args.push_back("p.bmp");
    const std::string csv = Exec(args).out;
    args.insert(args.end() - 1, {"--plot", "-"});
    const Outcome r = Exec(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string error;
    const auto root = ParseXml(r.out, error);
    ASSERT_TRUE(root) << error;

    // The profile's points: the mark of a position p lies p of the way between point floor(p)
    // and the next, along the horizontal axis.
    const auto profile =
        root->FindAll([](const TXmlElement& e) { return e.Attribute("class") == "profile"; });
    ASSERT_EQ(profile.size(), 1u);
    std::vector<double> xs;
    std::istringstream points(profile[0]->Attribute("points"));
    for (std::string xy; points >> xy;) xs.push_back(Number(xy.substr(0, xy.find(','))));
    ASSERT_GT(xs.size(), 2u);

    const auto marks = root->FindAll(
        [](const TXmlElement& e) { return e.Attribute("class").rfind("stripe ", 0) == 0; });
    const auto lines = SplitLines(csv);
    ASSERT_EQ(marks.size() + 1, lines.size()) << where[1];
    for (std::size_t i = 0; i < marks.size(); ++i) {
      const auto f = Fields(lines[i + 1]);
      EXPECT_EQ(marks[i]->Attribute("class"), "stripe " + f[0]);
      const double position = Number(f[2]);
      EXPECT_EQ(Number(marks[i]->Attribute("data-position")), position);
      const auto k = static_cast<std::size_t>(position);
      const double x = xs[k] + (position - static_cast<double>(k)) * (xs[k + 1] - xs[k]);
      // The triangle's tip or the edge's dot, and the width's bar centred on it.
      const TXmlElement* at = nullptr;
      const TXmlElement* bar = nullptr;
      for (const auto& child : marks[i]->children) {
        if (child->name == "path" || child->name == "circle") at = child.get();
        if (child->Attribute("class") == "width") bar = child.get();
      }
      ASSERT_TRUE(at && bar) << lines[i + 1];
      const double atX =
          at->name == "circle" ? Number(at->Attribute("cx")) : Number(at->Attribute("d").substr(1));
      EXPECT_NEAR(atX, x, 0.02) << lines[i + 1];
      if (at->name == "path") {
        // The tip points to the extreme, the triangle lies inside the stripe: below a maximum's
        // top (greater y down the chart), above a minimum's bottom.
        const std::string d = at->Attribute("d");  // "Mx y l-4 dy h8 z"
        std::istringstream path(d);
        std::string move, y, line, down;
        path >> move >> y >> line >> down;
        EXPECT_EQ(Number(down) > 0, f[0] == "max") << d << " " << lines[i + 1];
      }
      const double x1 = Number(bar->Attribute("x1")), x2 = Number(bar->Attribute("x2"));
      EXPECT_NEAR((x1 + x2) / 2, x, 0.02) << lines[i + 1];
      const double perSample = (xs.back() - xs.front()) / static_cast<double>(xs.size() - 1);
      EXPECT_NEAR(x2 - x1, Number(f[5]) * perSample, 0.02) << lines[i + 1];
    }
    const auto legend = root->FindAll([](const TXmlElement& e) {
      return e.name == "text" && e.text.find(" features (") != std::string::npos;
    });
    EXPECT_EQ(legend.size(), 1u) << where[1];
  }
}

TEST_F(StripesCli, UsageErrors) {
  WriteFile(*this / "p.bmp", CrossPicture());
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--prominence", "3", "p.bmp"}, "--prominence needs --stripes"},
      {{"--stripes", "--probe", "p.bmp"}, "--probe cannot be given with --stripes"},
      {{"--stripes", "--fit", "p.bmp"}, "--fit cannot be given with --stripes"},
      {{"--stripes=yes", "p.bmp"}, "--stripes takes no value"},
      {{"--stripes", "p.bmp", "--prominence"}, "--prominence needs a value, P"},
      {{"--stripes", "--prominence", "3", "--prominence", "4", "p.bmp"},
       "--prominence is given twice"},
  };
  for (const auto& [args, message] : cases) {
    const Outcome r = Exec(args);
    EXPECT_EQ(r.status, 2) << message;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "rowprofile: " + message);
    EXPECT_EQ(r.out, "");
  }
  for (const std::string bad :
       {"0", "0.0", "-1", "+1", "x", "1x", " 1", "inf", "nan", "1e999", ""}) {
    const Outcome r = Exec({"--stripes", "--prominence=" + bad, "p.bmp"});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "rowprofile: --prominence: " + bad + " is not a prominence: a number above 0");
  }
  for (const std::string good : {"2", "0.5", ".5", "2.", "1e1", "1E-2"}) {
    const Outcome r = Exec({"--stripes", "--prominence", good, "p.bmp"});
    EXPECT_EQ(r.status, 0) << good << ": " << r.err;
  }
}

}  // namespace
}  // namespace rp::test
