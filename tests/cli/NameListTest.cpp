// Reading a list of names: separators, a name across the reads of the list, the longest name,
// a list that cannot be read, and a list that waits for input while the run stops.
#include "cli/input/NameList.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "graphics/Exceptions.h"
#include "support/BmpWriter.h"

namespace rp::test {
namespace {

std::vector<std::string> ReadAll(const std::string& path, char separator) {
  TNameList list(path, separator);
  std::vector<std::string> names;
  while (auto name = list.Next()) names.push_back(*name);
  return names;
}

std::string MessageReading(const std::string& path) {
  try {
    ReadAll(path, '\n');
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

TEST(NameList, Separators) {
  using Names = std::vector<std::string>;
  const struct {
    std::string bytes;
    char separator;
    Names names;
  } cases[] = {
      {"", '\n', {}},
      {"a", '\n', {"a"}},
      {"a\n", '\n', {"a"}},
      {"\n", '\n', {""}},
      {"a\n\nb", '\n', {"a", "", "b"}},
      {"a b\r\n", '\n', {"a b\r"}},
      {std::string("a\nb\0c\0", 6), '\0', {"a\nb", "c"}},
      {std::string("\0\0", 2), '\0', {"", ""}},
      {"a\nb", '\0', {"a\nb"}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    WriteFile(dir / "list", Bytes(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(ReadAll((dir / "list").string(), c.separator), c.names) << c.bytes;
  }
}

TEST(NameList, NamesAcrossReadsAndTheLongestName) {
  TempDir dir;
  // Names of every length up to a few hundred bytes: many of them straddle the 64 KiB reads.
  std::vector<std::string> names;
  std::string bytes;
  for (int i = 0; bytes.size() < 600000; ++i) {
    names.push_back(std::to_string(i) + std::string(static_cast<std::size_t>(i % 301), 'n'));
    bytes += names.back() + '\0';
  }
  WriteFile(dir / "list", Bytes(bytes.begin(), bytes.end()));
  EXPECT_EQ(ReadAll((dir / "list").string(), '\0'), names);

  // The longest name is read, whatever the reads; one byte more ends the list with an error.
  const std::string longest(TNameList::kLongestName, 'x');
  for (const std::string& first :
       {std::string(), std::string("a\n"), std::string(65535, 'b') + "\n"}) {
    const std::string list = first + longest + "\nz";
    WriteFile(dir / "long", Bytes(list.begin(), list.end()));
    const auto read = ReadAll((dir / "long").string(), '\n');
    ASSERT_GE(read.size(), 2u);
    EXPECT_EQ(read[read.size() - 2], longest);
    EXPECT_EQ(read.back(), "z");
    const std::string tooLong = first + longest + "x\nz";
    WriteFile(dir / "long", Bytes(tooLong.begin(), tooLong.end()));
    EXPECT_EQ(MessageReading((dir / "long").string()),
              "Cannot read " + (dir / "long").string() + ": File name too long");
  }
}

TEST(NameList, AListThatCannotBeOpened) {
  TempDir dir;
  // It fails when its first name is asked for, not before: what comes before it is done first.
  TNameList missing((dir / "none").string(), '\n');
  EXPECT_THROW(missing.Next(), Exception);
  EXPECT_EQ(MessageReading((dir / "none").string()),
            "Cannot read " + (dir / "none").string() + ": No such file or directory");
  EXPECT_EQ(MessageReading(dir.Path().string()),
            "Cannot read " + dir.Path().string() + ": Is a directory");
}

// A NUL byte in a list of lines (one that find -print0 wrote, read without --null) ends the list:
// the name would be opened cut at it. What comes before it is read.
TEST(NameList, ANulByteInAListOfLinesIsRefused) {
  TempDir dir;
  const std::string path = (dir / "list").string();
  const std::string refused =
      "Cannot read " + path + ": a name holds a NUL byte; with --null, names end with one";
  const struct {
    std::string bytes;
    std::vector<std::string> before;
  } cases[] = {
      {std::string("a.bmp\0b.bmp\0", 12), {}},
      {std::string("a.bmp\nb\0.bmp\nc.bmp\n", 20), {"a.bmp"}},
      {std::string("a.bmp\n\0", 7), {"a.bmp"}},
      {"a.bmp\n" + std::string(100000, '\0'), {"a.bmp"}},  // not "File name too long"
  };
  for (const auto& c : cases) {
    WriteFile(dir / "list", Bytes(c.bytes.begin(), c.bytes.end()));
    TNameList list(path, '\n');
    std::vector<std::string> names;
    std::string message;
    try {
      while (auto name = list.Next()) names.push_back(*name);
    } catch (const Exception& e) {
      message = e.Message();
    }
    EXPECT_EQ(names, c.before) << c.bytes.size();
    EXPECT_EQ(message, refused) << c.bytes.size();
  }
}

// A list on a pipe that gives no more: the reader stops when asked, without taking what it holds
// of an unfinished name for a name.
TEST(NameList, StopsWhileTheListWaits) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], "a\nunfinished", 12), 12);
  TNameList list("/dev/fd/" + std::to_string(p[0]), '\n');
  EXPECT_EQ(list.Next(), "a");
  int asked = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(list.Next([&] { return ++asked == 3; }), std::nullopt);
  EXPECT_EQ(asked, 3);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The rest of the name comes, and the list ends.
  ASSERT_EQ(write(p[1], "\n", 1), 1);
  close(p[1]);
  EXPECT_EQ(list.Next(), "unfinished");
  EXPECT_EQ(list.Next(), std::nullopt);
  close(p[0]);
}

}  // namespace
}  // namespace rp::test
