// Files written all together or not at all, and when two paths name one file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "CliRun.h"
#include "OutputFiles.h"
#include "graphics/Exceptions.h"
#include "support/BmpWriter.h"

// Every rename of this process raises this signal first, while it is set: a signal that comes
// exactly while the files are being put back.
volatile sig_atomic_t raiseOnRename = 0;

extern "C" int rename(const char* from, const char* to) noexcept {
  if (raiseOnRename != 0) raise(raiseOnRename);
  return renameat(AT_FDCWD, from, AT_FDCWD, to);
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

}  // namespace
}  // namespace rp::test
