// Files written all together or not at all, and when two paths name one file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "CliRun.h"
#include "cli/output/OutputFiles.h"
#include "cli/system/Paths.h"
#include "graphics/Exceptions.h"
#include "support/BmpWriter.h"

// Every rename of this process raises this signal first, while it is set: a signal that comes
// exactly while the files are being put back.
volatile sig_atomic_t raiseOnRename = 0;

extern "C" int rename(const char* from, const char* to) noexcept {
  if (raiseOnRename != 0) raise(raiseOnRename);
  return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

// The next renameat2 of this process runs this first, once: a file that changes between the
// last look at it and the rename. While `exchangeUnsupported`, a swap fails as it does on a
// file system that cannot swap.
std::function<void()> beforeRenameat2;
bool exchangeUnsupported = false;

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to,
                         unsigned flags) noexcept {
  if (beforeRenameat2) std::exchange(beforeRenameat2, nullptr)();
  if (exchangeUnsupported && (flags & RENAME_EXCHANGE) != 0) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

namespace rp::test {
namespace {

namespace fs = std::filesystem;

class OutputFiles : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return (dir_ / name).string(); }
  TempDir dir_;
};

TEST_F(OutputFiles, CommitAndKeepReplaceAndCreate) {
  WriteText(dir_ / "old.txt", "old");
  {
    TOutputFiles files;
    files.Add(Path("old.txt"), "new");
    files.Add(Path("fresh.txt"), "fresh");
    EXPECT_EQ(Slurp(dir_ / "old.txt"), "old");  // nothing in place before the commit
    files.Commit();
    files.Keep();
  }
  EXPECT_EQ(Slurp(dir_ / "old.txt"), "new");
  EXPECT_EQ(Slurp(dir_ / "fresh.txt"), "fresh");
  EXPECT_EQ(Listing(dir_.Path()), (std::vector<std::string>{"fresh.txt", "old.txt"}));
}

TEST_F(OutputFiles, WhatIsNotKeptIsTakenBack) {
  // Left without Keep (a later step of the run failed), or a file that cannot take its name at
  // commit: every file is as it was before, and no temporary file is left.
  for (const bool failAtCommit : {false, true}) {
    SCOPED_TRACE(failAtCommit ? "commit fails" : "not kept");
    fs::remove_all(dir_ / "late");
    WriteText(dir_ / "old.txt", "old");
    fs::remove(dir_ / "fresh.txt");
    {
      TOutputFiles files;
      files.Add(Path("old.txt"), "new");
      files.Add(Path("fresh.txt"), "fresh");
      files.Add(Path("late"), "late");
      if (failAtCommit) {
        fs::create_directory(dir_ / "late");  // made after the check in Add
        EXPECT_THROW(files.Commit(), Exception);
      } else {
        files.Commit();
      }
    }
    EXPECT_EQ(Slurp(dir_ / "old.txt"), "old");
    EXPECT_FALSE(fs::exists(dir_ / "fresh.txt"));
    const std::vector<std::string> left = failAtCommit ? std::vector<std::string>{"late", "old.txt"}
                                                       : std::vector<std::string>{"old.txt"};
    EXPECT_EQ(Listing(dir_.Path()), left);
  }
}

// A signal that comes while the files are being put back, after a first one or as the first,
// does not stop the putting back: every file is as it was, no temporary file is left, and the
// run ends by the first signal.
TEST_F(OutputFiles, ASignalDuringTheUndoWaitsForItsEnd) {
  const struct {
    int first;  // before the undo; 0: none, the run failed
    int ends;
  } cases[] = {{SIGINT, SIGINT}, {SIGHUP, SIGHUP}, {0, SIGTERM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    WriteText(dir_ / "a.txt", "old a");
    WriteText(dir_ / "b.txt", "old b");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (const int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
      InstallSignalHandlers();
      try {
        TOutputFiles files;
        files.Add(Path("a.txt"), "new a");
        files.Add(Path("b.txt"), "new b");
        files.Commit();
        if (c.first != 0) raise(c.first);
        raiseOnRename = SIGTERM;  // before each file is put back
        ThrowIfSignalled();
        throw Exception("a later step failed");
      } catch (const ESignalled&) {
        EndBySignal();
      } catch (const Exception&) {
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.ends) << status;
    EXPECT_EQ(Slurp(dir_ / "a.txt"), "old a");
    EXPECT_EQ(Slurp(dir_ / "b.txt"), "old b");
    EXPECT_EQ(Listing(dir_.Path()), (std::vector<std::string>{"a.txt", "b.txt"}));
  }
}

// A replaced file keeps its owner and group, as an editor keeps them: run by root on another
// user's file, the file stays that user's.
TEST_F(OutputFiles, AReplacedFileKeepsItsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a file to another user";
  const struct {
    uid_t user;
    gid_t group;
    mode_t mode;
  } cases[] = {{4321, 8765, 0640}, {4321, 0, 0604}, {0, 8765, 02750}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    WriteText(dir_ / "theirs.txt", "old");
    ASSERT_EQ(chown(Path("theirs.txt").c_str(), c.user, c.group), 0);
    ASSERT_EQ(chmod(Path("theirs.txt").c_str(), c.mode), 0);
    {
      TOutputFiles files;
      files.Add(Path("theirs.txt"), "new");
      files.Commit();
      files.Keep();
    }
    struct stat st;
    ASSERT_EQ(stat(Path("theirs.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.user);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(Slurp(dir_ / "theirs.txt"), "new");
  }
}

// The file a run replaced cannot be removed once the run is kept (something else took its
// temporary name): the run says so, naming what is left, rather than ending as if all was done.
TEST_F(OutputFiles, AReplacedFileThatCannotBeRemovedIsReported) {
  WriteText(dir_ / "old.txt", "old");
  TOutputFiles files;
  files.Add(Path("old.txt"), "new");
  files.Commit();
  std::string saved;
  for (const auto& name : Listing(dir_.Path()))
    if (name.rfind(".old.txt.", 0) == 0) saved = name;
  ASSERT_NE(saved, "");
  fs::remove(dir_ / saved);
  fs::create_directory(dir_ / saved);
  WriteText(dir_ / saved / "x", "x");
  try {
    files.Keep();
    ADD_FAILURE() << "kept quietly";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot remove the replaced file " + Path(saved));
    EXPECT_EQ(e.Reason(), "Directory not empty");
  }
  EXPECT_EQ(Slurp(dir_ / "old.txt"), "new");
}

// Any name the file system takes can be written, up to the longest, new or replaced: the
// temporary names beside it must fit too.
TEST_F(OutputFiles, TheLongestNamesCanBeWritten) {
  for (const std::size_t length : {200, 247, 248, 254, 255}) {
    const std::string name = std::string(length - 4, 'n') + ".png";
    for (const bool existed : {false, true}) {
      SCOPED_TRACE(std::to_string(length) + (existed ? " replaced" : " new"));
      if (existed) WriteText(dir_ / name, "old");
      {
        TOutputFiles files;
        files.Add(Path(name), "new");
        files.Commit();
        files.Keep();
      }
      EXPECT_EQ(Slurp(dir_ / name), "new");
      EXPECT_EQ(Listing(dir_.Path()), std::vector<std::string>{name});
      fs::remove(dir_ / name);
    }
  }
}

TEST_F(OutputFiles, ADirectoryOrAMissingFolderIsRefusedAtOnce) {
  fs::create_directory(dir_ / "dir");
  const std::pair<std::string, std::string> cases[] = {
      {Path("dir"), "Cannot write " + Path("dir") + ": Is a directory"},
      {Path("no/such.png"), "Cannot write " + Path("no/such.png") + ": No such file or directory"},
  };
  for (const auto& [path, message] : cases) {
    TOutputFiles files;
    try {
      files.Add(path, "x");
      ADD_FAILURE() << path;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
  EXPECT_EQ(Listing(dir_.Path()), std::vector<std::string>{"dir"});
}

TEST_F(OutputFiles, LinksAreFollowedAndOnlyRegularFilesReplaced) {
  WriteText(dir_ / "real.txt", "old");
  fs::permissions(dir_ / "real.txt", fs::perms(0640));
  fs::create_symlink("real.txt", dir_ / "link.txt");
  fs::create_symlink("sub/missing.txt", dir_ / "dangling.txt");
  fs::create_directory(dir_ / "sub");
  {
    TOutputFiles files;
    files.Add(Path("link.txt"), "new");
    files.Add(Path("dangling.txt"), "made");
    files.Commit();
  }  // not kept: all as before
  EXPECT_EQ(Slurp(dir_ / "real.txt"), "old");
  EXPECT_FALSE(fs::exists(dir_ / "sub/missing.txt"));
  {
    TOutputFiles files;
    files.Add(Path("link.txt"), "new");
    files.Add(Path("dangling.txt"), "made");
    files.Commit();
    files.Keep();
  }
  // The links stay links; the files they lead to have the content, with the permissions the
  // replaced file had.
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.txt"));
  EXPECT_EQ(Slurp(dir_ / "real.txt"), "new");
  EXPECT_EQ(fs::status(dir_ / "real.txt").permissions(), fs::perms(0640));
  EXPECT_EQ(Slurp(dir_ / "sub/missing.txt"), "made");

  // A pipe is never replaced, by its name or through a link.
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  fs::create_symlink("pipe", dir_ / "to-pipe");
  for (const char* name : {"pipe", "to-pipe"}) {
    TOutputFiles files;
    try {
      files.Add(Path(name), "x");
      ADD_FAILURE() << name;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Cannot write " + Path(name) + ": not a regular file");
    }
  }
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
  EXPECT_EQ(Listing(dir_.Path()), (std::vector<std::string>{"dangling.txt", "link.txt", "pipe",
                                                            "real.txt", "sub", "to-pipe"}));
}

// Two paths that lead to one file, however they do it, cannot both be written: the commit is
// refused and nothing is changed.
TEST_F(OutputFiles, TwoPathsToOneFileAreRefusedAtCommit) {
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "the file existed" : "a new file");
    if (existed) WriteText(dir_ / "a.png", "old");
    {
      TOutputFiles files;
      files.Add(Path("a.png"), "first");
      files.Add(Path("./a.png"), "second");
      try {
        files.Commit();
        files.Keep();
        ADD_FAILURE() << "committed";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  "Cannot write " + Path("./a.png") + ": " + Path("a.png") + " is the same file");
      }
    }
    EXPECT_EQ(Listing(dir_.Path()),
              existed ? std::vector<std::string>{"a.png"} : std::vector<std::string>{});
    if (existed) {
      EXPECT_EQ(Slurp(dir_ / "a.png"), "old");
    }
  }
}

TEST_F(OutputFiles, TwoPathsForOneFile) {
  WriteText(dir_ / "a.png", "a");
  WriteText(dir_ / "b.png", "b");
  fs::create_directory(dir_ / "sub");
  fs::create_symlink("a.png", dir_ / "link.png");
  fs::create_hard_link(dir_ / "a.png", dir_ / "hard.png");
  fs::create_directory_symlink("sub", dir_ / "linkdir");
  // Links to files that do not exist yet: writing through them makes the file they name.
  fs::create_symlink("new.png", dir_ / "to-new.png");
  fs::create_symlink("sub/../new.png", dir_ / "to-new-2.png");
  fs::create_symlink("other.png", dir_ / "to-other.png");
  fs::create_symlink("linkdir/new.png", dir_ / "to-sub-new.png");
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {"a.png", "a.png", true},
      {"a.png", "./a.png", true},
      {"a.png", "sub/../a.png", true},
      {"a.png", "link.png", true},
      {"a.png", "hard.png", true},
      {"a.png", "b.png", false},
      {"new.png", "new.png", true},
      {"new.png", "sub/../new.png", true},
      {"new.png", "./sub//..//new.png", true},
      {"sub/new.png", "linkdir/new.png", true},
      {"new.png", "other.png", false},
      {"a.png", "new.png", false},
      {"sub/a.png", "a.png", false},
      {"to-new.png", "new.png", true},
      {"to-new.png", "to-new-2.png", true},
      {"to-new.png", "to-other.png", false},
      {"to-sub-new.png", "sub/new.png", true},
      {"to-sub-new.png", "new.png", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NameTheSameFile(Path(c.a), Path(c.b)), c.same) << c.a << " " << c.b;
    EXPECT_EQ(NameTheSameFile(Path(c.b), Path(c.a)), c.same) << c.b << " " << c.a;
  }
}

std::string Text(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

const std::string kSvg =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11);
const std::string kTiff = std::string("MM\0*\0\0\0\x08", 8);

// An output replaces a file of its own kind or an empty one, whatever its name; any other file
// is refused, before the picture is read, and the run writes nothing at all.
class OutputKinds : public RowProfileTest {};

TEST_F(OutputKinds, AnOutputReplacesOnlyAFileOfItsKind) {
  const std::string bmp = Text(Rgb24Bmp({{clBlack, clWhite}}));
  const struct {
    std::vector<std::string> args;
    std::string option, file, content;
    std::string found;  // what the refusal says the file is; empty: it is replaced
  } cases[] = {
      {{"--plot", "plot.svg", "p.bmp"}, "--plot", "plot.svg", kSvg, ""},
      // The content decides, not the name; a byte order mark and white space may come first.
      {{"--plot", "old.bmp", "p.bmp"}, "--plot", "old.bmp", "\xEF\xBB\xBF \n<svg/>", ""},
      {{"--picture", "pic.png", "p.bmp"}, "--picture", "pic.png", kPng, ""},
      {{"--graph", "graph.svg", "p.bmp"}, "--graph", "graph.svg", kPng, ""},
      {{"--plot", "empty.svg", "p.bmp"}, "--plot", "empty.svg", "", ""},
      {{"--graph", "empty.png", "p.bmp"}, "--graph", "empty.png", "", ""},
      {{"--native", "--row", "0", "--plot", "n.svg", "p.bmp"}, "--plot", "n.svg", kSvg, ""},
      {{"--plot", "x.svg", "p.bmp"}, "--plot", "x.svg", bmp, "a BMP picture"},
      {{"--plot", "x.svg", "p.bmp"}, "--plot", "x.svg", kPng, "a PNG picture"},
      {{"--plot", "x.svg", "p.bmp"}, "--plot", "x.svg", kJpeg, "a JPEG picture"},
      {{"--plot", "x.svg", "p.bmp"}, "--plot", "x.svg", kTiff, "a TIFF picture"},
      {{"--plot", "x.svg", "p.bmp"}, "--plot", "x.svg", "notes\n", "text"},
      {{"--plot", "x.svg", "p.bmp"}, "--plot", "x.svg", "<html></html>", "text"},
      {{"--native", "--row", "0", "--plot", "x.svg", "p.bmp"},
       "--plot",
       "x.svg",
       bmp,
       "a BMP picture"},
      {{"--graph", "x.png", "p.bmp"}, "--graph", "x.png", kSvg, "an SVG document"},
      {{"--graph", "x.png", "p.bmp"}, "--graph", "x.png", bmp, "a BMP picture"},
      {{"--picture", "x.png", "p.bmp"}, "--picture", "x.png", kSvg, "an SVG document"},
      {{"--picture", "x.png", "p.bmp"}, "--picture", "x.png", bmp, "a BMP picture"},
      {{"--picture", "x.png", "p.bmp"},
       "--picture",
       "x.png",
       std::string("\0\x01", 2),
       "binary data"},
      // What a shell makes of --plot *.bmp: the first picture named as the plot.
      {{"--plot", "a.bmp", "p.bmp"}, "--plot", "a.bmp", bmp, "a BMP picture"},
      // Refused before the picture is opened, and no other output is written.
      {{"--plot", "a.bmp", "missing.bmp"}, "--plot", "a.bmp", bmp, "a BMP picture"},
      {{"--graph", "new.png", "--picture", "a.svg", "--plot", "new.svg", "p.bmp"},
       "--picture",
       "a.svg",
       kSvg,
       "an SVG document"},
      {{"--picture", "new.png", "--plot", "a.bmp", "p.bmp"},
       "--plot",
       "a.bmp",
       bmp,
       "a BMP picture"},
  };
  for (const auto& c : cases) {
    std::string command;
    for (const auto& a : c.args) command += a + " ";
    SCOPED_TRACE(command + "over " + (c.found.empty() ? "a file of its kind" : c.found));
    for (const auto& name : Listing(dir_.Path())) fs::remove(*this / name);
    WriteText(*this / "p.bmp", bmp);
    WriteText(*this / c.file, c.content);
    const auto before = Listing(dir_.Path());
    const Outcome r = Exec(c.args);
    if (c.found.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      const std::string now = Slurp(*this / c.file);
      if (c.option == "--plot")
        EXPECT_NE(now.find("<svg "), std::string::npos);
      else
        EXPECT_TRUE(now.rfind(kPng.substr(0, 8), 0) == 0);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rowprofile: " + c.option + " " + c.file + ": the file is " + c.found +
                         ", not " + (c.option == "--plot" ? "an SVG plot" : "a PNG picture") +
                         "; it is left as it is.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Listing(dir_.Path()), before);
    EXPECT_TRUE(Slurp(*this / c.file) == c.content);
  }
}

// --plot - writes to standard output, whatever the files around; a device is not judged by its
// content: /dev/null is refused as before, as a file that is not a regular one.
TEST_F(OutputKinds, StandardOutputAndDevicesAreAsBefore) {
  WriteText(*this / "p.bmp", Text(Rgb24Bmp({{clBlack}})));
  const Outcome plot = Exec({"--plot", "-", "p.bmp"});
  EXPECT_EQ(plot.status, 0) << plot.err;
  EXPECT_NE(plot.out.find("<svg "), std::string::npos);
  const Outcome null = Exec({"--plot", "/dev/null", "p.bmp"});
  EXPECT_EQ(null.status, 1);
  EXPECT_EQ(null.err, "rowprofile: Cannot write /dev/null: not a regular file.\n");
}

// What a file's first bytes say it is. An SVG may begin with what an editor writes before its
// <svg> element; an XML document of another kind is not one.
TEST(ContentKind, OfFirstBytes) {
  using K = TContentKind;
  const std::pair<std::string, K> cases[] = {
      {"", K::Empty},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\">", K::Svg},
      {"\xEF\xBB\xBF\r\n\t <svg>", K::Svg},
      {"<?xml version=\"1.0\"?><svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\"/>", K::Svg},
      {"<?xml version=\"1.0\"?>\n<!-- Created with an editor -->\n<svg\n width=\"1\">", K::Svg},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\" [\n"
       "  <!ENTITY ns \"a > b\"> <!-- ']' and '>' -->\n]>\n<svg>",
       K::Svg},
      {"<?xml version=\"1.0\"?>\n<!-- the head ends in a comm", K::Svg},
      {"<?xml version=\"1.0\"?>\n<html/>", K::Xml},
      {"<?xml version=\"1.0\"?>\n<svgx/>", K::Xml},
      {"<?xml version=\"1.0\"?>\nnot markup", K::Xml},
      {"<svgx/>", K::Text},
      {"<!-- a comment alone -->", K::Text},
      {"<?xml-stylesheet href=\"a\"?>", K::Text},
      {"BMW owners\n", K::Text},  // "BM", but no BMP header after it
      {std::string("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18), K::Bmp},
      {kPng, K::Png},
      {kJpeg, K::Jpeg},
      {kTiff, K::Tiff},
      {std::string("II*\0", 4), K::Tiff},
      {"GIF89a", K::Gif},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), K::WebP},
      {"%PDF-1.7", K::Pdf},
      {"\x1F\x8B\x08", K::Gzip},
      {"caf\xC3\xA9\r\n\f", K::Text},
      {std::string("a\0b", 3), K::Data},
      {"\x89PNG\r\n\x1a", K::Data},  // a PNG signature cut short
  };
  for (const auto& [head, kind] : cases)
    EXPECT_EQ(static_cast<int>(ContentKindOf(head)), static_cast<int>(kind)) << head;
}

// A file that cannot be read cannot be told to be of the output's kind: it is refused, not
// replaced unseen. Root reads any file, so as root the check runs in a child that is not.
TEST_F(OutputFiles, AFileThatCannotBeReadIsRefused) {
  WriteText(dir_ / "x.svg", "<svg/>");
  fs::permissions(dir_ / "x.svg", fs::perms::none);
  fs::permissions(dir_.Path(), fs::perms(0755));
  const std::string expected = "--plot " + Path("x.svg") +
                               ": the file cannot be read to tell what it is (Permission denied); "
                               "it is left as it is";
  const auto refusal = [&]() -> std::string {
    try {
      CheckOutputKind({"--plot", Path("x.svg"), TOutputKind::Svg});
      return "not refused";
    } catch (const EOutputRefused& e) {
      return e.Message();
    }
  };
  if (geteuid() != 0) {
    EXPECT_EQ(refusal(), expected);
    return;
  }
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    constexpr uid_t kNobody = 65534;
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    _exit(refusal() == expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The file an output names changes after the run has looked at it: after Add, or as the commit
// swaps it (on a file system that swaps, and on one that cannot). It is refused with the same
// words, left as it is, and the files already in place are taken back.
TEST_F(OutputFiles, AFileThatBecomesAnotherKindIsRefusedAtCommit) {
  const std::string bmp = Text(Rgb24Bmp({{clBlack}}));
  const struct {
    bool existed;  // an SVG at Add; or no file
    bool atTheSwap;
    bool canSwap;
  } cases[] = {{true, false, true},  {true, true, true},  {true, true, false},
               {false, false, true}, {false, true, true}, {false, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.existed ? "an SVG" : "a free name") +
                 (c.atTheSwap ? " changed at the swap" : " changed after Add") +
                 (c.canSwap ? "" : ", no swap"));
    for (const auto& name : Listing(dir_.Path())) fs::remove(dir_ / name);
    if (c.existed) WriteText(dir_ / "plot.svg", kSvg);
    exchangeUnsupported = !c.canSwap;
    {
      TOutputFiles files;
      files.Add(Path("first.txt"), "first");
      files.Add(TOutput{"--plot", Path("plot.svg"), TOutputKind::Svg}, "<svg/>");
      const auto change = [&] { WriteText(dir_ / "plot.svg", bmp); };
      if (c.atTheSwap)
        beforeRenameat2 = [&] { beforeRenameat2 = change; };  // the first is first.txt's
      else
        change();
      try {
        files.Commit();
        files.Keep();
        ADD_FAILURE() << "committed";
      } catch (const EOutputRefused& e) {
        EXPECT_EQ(e.Message(), "--plot " + Path("plot.svg") +
                                   ": the file is a BMP picture, not an SVG plot; it is left as "
                                   "it is");
      }
    }
    beforeRenameat2 = nullptr;
    exchangeUnsupported = false;
    EXPECT_TRUE(Slurp(dir_ / "plot.svg") == bmp);
    EXPECT_EQ(Listing(dir_.Path()), std::vector<std::string>{"plot.svg"});
  }
}

}  // namespace
}  // namespace rp::test
