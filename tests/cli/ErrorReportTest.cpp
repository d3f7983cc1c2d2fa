// What rowprofile says about an error: the message, the system's reason after it, and what a
// library would have printed on its own kept off standard error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <new>
#include <stdexcept>

#include "CliRun.h"
#include "cli/output/PngFile.h"
#include "cli/system/Terminal.h"
#include "graphics/Exceptions.h"
#include "graphics/MemoryCanvas.h"

namespace rp::test {
namespace {

TEST(ErrorReport, MessageReasonAndAllocationFailure) {
  EXPECT_EQ(ErrorReportOf(EFOpenError("x.bmp", ENOENT)),
            "Cannot open file x.bmp: No such file or directory.");
  EXPECT_EQ(ErrorReportOf(EFOpenError("x.bmp")), "Cannot open file x.bmp.");
  EXPECT_EQ(ErrorReportOf(EFOpenError("", std::string("the name is empty"))),
            "Cannot open file: the name is empty.");
  EXPECT_EQ(ErrorReportOf(EInvalidGraphic()), "Bitmap image is not valid.");
  EXPECT_EQ(ErrorReportOf(std::bad_alloc()), "Out of memory.");
  EXPECT_EQ(ErrorReportOf(std::runtime_error("something")), "something.");
}

// libpng's warning and error lines stay off standard error; the error it ends with carries
// libpng's words.
TEST(ErrorReport, LibpngSaysNothingOnItsOwn) {
  TempDir dir;
  const auto errPath = dir / "err";
  const int saved = dup(STDERR_FILENO);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(err, 0);
  dup2(err, STDERR_FILENO);
  close(err);
  std::string message, reason;
  try {
    EncodePng(TMemoryCanvas(0, 4));  // libpng warns of the zero width, then fails
  } catch (const Exception& e) {
    message = e.Message();
    reason = e.Reason();
  }
  dup2(saved, STDERR_FILENO);
  close(saved);
  EXPECT_EQ(Slurp(errPath), "");
  EXPECT_EQ(message, "PNG encoding failed");
  EXPECT_EQ(reason, "Invalid IHDR data (Image width is zero in IHDR)");
}

}  // namespace
}  // namespace rp::test
