// What the view keeps of its pictures in memory, and when it does not keep one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>

#include "graphics/Exceptions.h"
#include "pictures/LoadPicture.h"
#include "support/BmpWriter.h"
#include "view/PictureStore.h"

namespace rp::test {
namespace {

TEST(PictureStore, KeepsThePictureItWasChargedForOrNone) {
  TempDir dir;
  const std::string name = (dir / "demo.bmp").string();
  std::filesystem::copy_file(RP_DEMO_PICTURE, name);
  const TSampleFormat format = OpenPicture(name)->Format();
  TSampleFormat smaller = format;
  smaller.height = 1;  // what a request read before the file was replaced by a larger picture
  struct Case {
    const char* what;
    TSampleFormat charged;
    bool kept;
  };
  for (const Case& c : {Case{"the same picture", format, true},
                        Case{"a picture changed since it was read", smaller, false}}) {
    SCOPED_TRACE(c.what);
    TPictureStore store({name}, std::uint64_t{64} << 20);
    store.Keep(0, c.charged);
    store.WaitIdle();
    EXPECT_EQ(store.Kept(0), c.kept);
    if (!c.kept) {
      EXPECT_EQ(store.NotKept(0).value_or(""),
                "the file changed while it was read: each profile reads the file");
    }
    EXPECT_EQ(store.Source(0)->Format().height, format.height);
  }
}

// A copy of the demo picture, kept in memory by a store of its own.
class KeptDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(RP_DEMO_PICTURE, name);
    store.Keep(0, OpenPicture(name)->Format());
    store.WaitIdle();
    ASSERT_TRUE(store.Kept(0));
  }

  TempDir dir;
  const std::string name = (dir / "demo.bmp").string();
  TPictureStore store{{name}, std::uint64_t{64} << 20};
};

TEST_F(KeptDemo, AFileChangedAfterItWasKeptIsReadAgain) {
  const auto kept = store.Source(0);
  EXPECT_EQ(store.Source(0), kept);
  std::filesystem::resize_file(name, std::filesystem::file_size(name) - 1);
  EXPECT_NE(store.Source(0), kept);
  EXPECT_FALSE(store.Kept(0));
}

TEST_F(KeptDemo, AFileWrittenAgainWithItsOldTimesIsReadAgain) {
  const auto kept = store.Source(0);
  // As cp -p or touch -r leave it: the same size and modification time, other pixels.
  struct stat before;
  ASSERT_EQ(stat(name.c_str(), &before), 0);
  {
    std::fstream f(name, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(200);
    f.put('\x55');
  }
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
  bool fromMemory = true;
  EXPECT_NE(store.Source(0, &fromMemory), kept);
  EXPECT_FALSE(fromMemory);
}

TEST(PictureStore, WhyAPictureIsNotKeptGoesWithTheFile) {
  TempDir dir;
  const std::string name = (dir / "a.bmp").string();
  std::filesystem::copy_file(RP_DEMO_PICTURE, name);
  const TSampleFormat large = OpenPicture(name)->Format();
  TPictureStore store({name}, TPictureStore::KeptBytes(large) - 1);
  store.Source(0);
  store.Keep(0, large);
  ASSERT_TRUE(store.NotKept(0).has_value());
  // A smaller picture put in its place fits.
  WriteFile(name, Rgb24Bmp({{TColor{0x010203}, TColor{0x040506}}}));
  const auto source = store.Source(0);
  EXPECT_FALSE(store.NotKept(0).has_value());
  store.Keep(0, source->Format());
  store.WaitIdle();
  EXPECT_TRUE(store.Kept(0));
}

TEST(PictureStore, APipeIsRefusedNotWaitedFor) {
  TempDir dir;
  const std::string name = (dir / "pipe.bmp").string();
  ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
  TPictureStore store({name}, std::uint64_t{64} << 20);
  try {
    store.Source(0);
    FAIL() << "a pipe was opened";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + name);
    EXPECT_EQ(e.Reason(), "it is not a file: rowprofile view reads pictures from files");
  }
}

// Pictures that take turns in a budget that holds one are decoded again and again, by one thread.
TEST(PictureStore, PicturesTakingTurnsAreDecodedOneAfterAnother) {
  TempDir dir;
  std::vector<std::string> names;
  for (const char* n : {"a.bmp", "b.bmp"}) {
    names.push_back((dir / n).string());
    std::filesystem::copy_file(RP_DEMO_PICTURE, names.back());
  }
  const TSampleFormat format = OpenPicture(names[0])->Format();
  TPictureStore store(names, TPictureStore::KeptBytes(format));
  for (int turn = 0; turn < 40; ++turn) {
    const std::size_t n = static_cast<std::size_t>(turn % 2);
    store.Keep(n, format);
    store.WaitIdle();
    ASSERT_TRUE(store.Kept(n)) << "turn " << turn;
    EXPECT_FALSE(store.Kept(1 - n));
  }
}

}  // namespace
}  // namespace rp::test
