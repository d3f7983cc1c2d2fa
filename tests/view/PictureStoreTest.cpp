// What the view keeps of its pictures in memory, and when it does not keep one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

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

TEST(PictureStore, AFileChangedAfterItWasKeptIsReadAgain) {
  TempDir dir;
  const std::string name = (dir / "demo.bmp").string();
  std::filesystem::copy_file(RP_DEMO_PICTURE, name);
  TPictureStore store({name}, std::uint64_t{64} << 20);
  store.Keep(0, OpenPicture(name)->Format());
  store.WaitIdle();
  ASSERT_TRUE(store.Kept(0));
  const auto kept = store.Source(0);
  EXPECT_EQ(store.Source(0), kept);
  std::filesystem::resize_file(name, std::filesystem::file_size(name) - 1);
  EXPECT_NE(store.Source(0), kept);
  EXPECT_FALSE(store.Kept(0));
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
