// A picture's lines while they wait in a series: whatever went to the temporary file comes back
// whole and in order, in pieces that end at a line's end, and a picture's lines are bounded.
#include <gtest/gtest.h>

#include "PictureLines.h"
#include "graphics/Exceptions.h"

namespace rp::test {
namespace {

TEST(PictureLines, ComeBackWholeInPiecesOfWholeLines) {
  for (const std::size_t total : {std::size_t{0}, std::size_t{100}, 3 * TPictureLines::kHeld + 7}) {
    SCOPED_TRACE(total);
    TPictureLines lines;
    std::string expected;
    for (int i = 0; expected.size() < total; ++i) {
      const std::string line =
          "picture.bmp," + std::to_string(i) + "," + std::to_string(i % 251) + "\n";
      lines.Append(line);
      expected += line;
    }
    TPictureLines moved = std::move(lines);
    std::string got;
    moved.ForEachPiece([&](std::string_view piece) {
      ASSERT_FALSE(piece.empty());
      EXPECT_EQ(piece.back(), '\n');
      got += piece;
    });
    EXPECT_TRUE(got == expected) << got.size() << " bytes of " << expected.size();
  }
}

TEST(PictureLines, AreBounded) {
  TPictureLines lines(3 << 20);
  const std::string line(999, 'x');
  EXPECT_THROW(
      {
        for (;;) lines.Append(line + "\n");
      },
      Exception);
}

}  // namespace
}  // namespace rp::test
