// The stripes' CSV: the heading with and without the series' file column, each kind's name, and
// numbers as the shortest decimals that read back to the same values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/output/StripesCsv.h"

namespace rp::test {
namespace {

TEST(StripesCsv, HeadingNamesTheFileFirstInASeries) {
  EXPECT_EQ(StripesCsvHeading(false), "kind,index,position,intensity,prominence,width\n");
  EXPECT_EQ(StripesCsvHeading(true), "file,kind,index,position,intensity,prominence,width\n");
}

// Each case appends to text already present, so overwriting it would fail as surely as a wrong
// number.
TEST(StripesCsv, WritesALineAFeature) {
  // The values reach for the formatter's edges: 17 significant digits, the largest 64-bit unsigned
  // index, negatives, and exponents both ways. 1e-7 is expected as 1e-07, while 0.000125 stays in
  // fixed notation. The closing flag differs between features but has no column in the expected
  // lines.
  const std::vector<TStripe> features{
      {TStripeKind::Rise, 2, 2.3333333333333335, 2, 4, 1.4666666666666668, true},
      {TStripeKind::Max, 3, 3, 4.000000000000001, 4, 1.3333333333333333, false},
      {TStripeKind::Fall, 3, 3.6666666666666665, -0.5, 4, 0.1, true},
      {TStripeKind::Min, 18446744073709551615ull, 1e-7, -65535, 1e300, 0.000125, false},
  };
  const struct {
    const char* Name;
    // Holds the file's field already quoted and with its comma, and is expected unchanged at the
    // start of each line.
    std::string Prefix;
    std::vector<TStripe> Features;
    std::string Csv;
  } cases[] = {
      {"none", "", {}, ""},
      {"one picture", "", features,
       "rise,2,2.3333333333333335,2,4,1.4666666666666668\n"
       "max,3,3,4.000000000000001,4,1.3333333333333333\n"
       "fall,3,3.6666666666666665,-0.5,4,0.1\n"
       "min,18446744073709551615,1e-07,-65535,1e+300,0.000125\n"},
      {"a series: each line after the file's field",
       "\"a,b.png\",",
       {features[1], features[2]},
       "\"a,b.png\",max,3,3,4.000000000000001,4,1.3333333333333333\n"
       "\"a,b.png\",fall,3,3.6666666666666665,-0.5,4,0.1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // With no features this must come back unchanged, without even an empty line added.
    std::string out = "before\n";
    AppendStripesCsv(out, c.Prefix, c.Features);
    EXPECT_EQ(out, "before\n" + c.Csv);
  }
}

}  // namespace
}  // namespace rp::test
