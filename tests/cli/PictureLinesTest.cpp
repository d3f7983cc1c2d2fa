// A picture's lines on their way out of a series: whatever the budget of the pictures that wait
// (memory, disk, files, none at all, a folder that refuses files or writes), every line comes
// back whole and in order, in pieces that end at a line's end, and the budget is never passed.
#include "cli/runs/PictureLines.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "graphics/Exceptions.h"
#include "support/BmpWriter.h"

namespace rp::test {
namespace {

std::string Lines(std::size_t total, int picture) {
  std::string lines;
  for (int i = 0; lines.size() < total; ++i)
    lines += "picture" + std::to_string(picture) + ".bmp," + std::to_string(i) + "," +
             std::to_string(i % 251) + "\n";
  return lines;
}

// Appends `lines` in pieces of a few lines, as a profile does.
void AppendInPieces(TPictureLines& to, const std::string& lines) {
  for (std::size_t at = 0; at < lines.size();) {
    std::size_t end = at;
    for (int n = 0; n < 40 && end < lines.size(); ++n) end = lines.find('\n', end) + 1;
    to.Append(std::string_view(lines).substr(at, end - at));
    at = end;
  }
}

// Pictures given to workers all at once, and printed in order as a series does: every worker
// but the one whose picture's turn it is waits whenever the budget is spent.
std::string RunPictures(TLinesBudget& budget, const std::vector<std::string>& pictures) {
  std::vector<std::unique_ptr<TPictureLines>> lines;
  for (std::size_t i = 0; i < pictures.size(); ++i)
    lines.push_back(std::make_unique<TPictureLines>(budget));
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < pictures.size(); ++i)
    workers.emplace_back([&, i] {
      AppendInPieces(*lines[i], pictures[i]);
      lines[i]->Finish();
    });
  std::string got;
  bool whole = true;
  for (auto& picture : lines) {
    picture->Turn(
        [&](std::string_view piece) {
          whole = whole && !piece.empty() && piece.back() == '\n';
          got += piece;
        },
        [] {});
    picture.reset();  // printed: its share goes back
  }
  for (std::thread& t : workers) t.join();
  EXPECT_TRUE(whole);
  return got;
}

TEST(PictureLines, EveryBudgetGivesBackEveryLineInOrder) {
  const std::size_t kMiB = 1 << 20;
  std::vector<std::string> pictures;
  std::string expected;
  const std::size_t sizes[] = {0, 100, 3 * kMiB + 7, 40000, kMiB + 1, 2 * kMiB, 5000};
  for (const std::size_t size : sizes) {
    pictures.push_back(Lines(size, static_cast<int>(pictures.size())));
    expected += pictures.back();
  }
  const struct {
    const char* what;
    TLinesBudget::TUse limits;
  } cases[] = {
      {"memory and disk enough for all", {64 * kMiB, 64 * kMiB, 8}},
      {"memory alone", {kMiB, 64 * kMiB, 0}},
      {"a little of each", {100000, 1500000, 1}},
      {"disk alone", {0, 64 * kMiB, 8}},
      {"none", {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TLinesBudget budget(c.limits);
    const std::string got = RunPictures(budget, pictures);
    EXPECT_TRUE(got == expected) << got.size() << " bytes of " << expected.size();
    const TLinesBudget::TUse peak = budget.Peak();
    EXPECT_LE(peak.memory, c.limits.memory);
    EXPECT_LE(peak.disk, c.limits.disk);
    EXPECT_LE(peak.files, c.limits.files);
  }
}

// A temporary folder that gives no file, or takes no more bytes (full, or a file-size limit):
// the budget comes down to what the folder holds, and the lines still all come out.
TEST(PictureLines, AFolderThatRefusesLowersTheBudget) {
  const std::size_t kMiB = 1 << 20;
  std::vector<std::string> pictures;
  std::string expected;
  for (int i = 0; i < 4; ++i) {
    pictures.push_back(Lines(3 * kMiB, i));
    expected += pictures.back();
  }
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  TempDir dir;
  {
    SCOPED_TRACE("a missing folder");
    setenv("TMPDIR", (dir / "missing").c_str(), 1);
    TLinesBudget budget({kMiB, 64 * kMiB, 8});
    EXPECT_TRUE(RunPictures(budget, pictures) == expected);
    EXPECT_EQ(budget.Limits().files, 0u);
  }
  {
    SCOPED_TRACE("files no larger than 1.5 MiB");
    setenv("TMPDIR", dir.Path().c_str(), 1);
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = 3 * kMiB / 2;
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    TLinesBudget budget({kMiB, 64 * kMiB, 8});
    const std::string got = RunPictures(budget, pictures);
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(got == expected);
    EXPECT_LT(budget.Limits().disk, 64 * kMiB);
  }
  if (old != nullptr)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

// A picture is printed all or none: one that fails gives back what it held, memory, file and
// disk, as it fails, while others still wait for their turn, and none of its lines come out;
// with a budget or, as one job runs, without one.
TEST(PictureLines, AFailedPictureGivesBackItsLinesAtOnceAndPrintsNone) {
  const std::size_t kMiB = 1 << 20;
  const std::string many = Lines(3 * kMiB, 1);
  TLinesBudget budget({8 * kMiB, 64 * kMiB, 8});
  TPictureLines first(budget), failed(budget), after(budget);
  failed.Begin();
  AppendInPieces(failed, many);
  EXPECT_GT(budget.Used().disk + budget.Used().memory, 0u);
  EXPECT_EQ(budget.Used().files, 1u);
  failed.Finish(true);
  EXPECT_EQ(budget.Used().memory, 0u);
  EXPECT_EQ(budget.Used().disk, 0u);
  EXPECT_EQ(budget.Used().files, 0u);
  first.Begin();
  first.Append("first\n");
  first.Finish();
  after.Begin();
  after.Append("after\n");
  after.Finish();
  std::string got;
  const auto put = [&](std::string_view piece) { got += piece; };
  first.Turn(put, [] {});
  failed.Turn(put, [] {});
  after.Turn(put, [] {});
  EXPECT_EQ(got, "first\nafter\n");

  // The picture whose turn it is fails after megabytes of lines: none of them come out.
  TPictureLines turn(budget);
  std::thread worker([&] {
    turn.Begin();
    AppendInPieces(turn, many);
    turn.Finish(true);
  });
  got.clear();
  turn.Turn(put, [] {});
  worker.join();
  EXPECT_EQ(got, "");

  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "one job, failed" : "one job, done");
    got.clear();
    TPictureLines own(put);
    AppendInPieces(own, many);
    EXPECT_EQ(got, "");  // nothing before it is done
    own.Finish(fails);
    own.Turn(put, [] {});
    EXPECT_TRUE(got == (fails ? "" : many)) << got.size();
  }
}

// What decoding a wide picture takes is reserved in the budget: a second picture waits while a
// first holds the room, and goes once the first is done; the one whose turn it is never waits.
TEST(PictureLines, DecodingReservationsTakeTheirTurns) {
  const std::size_t kMiB = 1 << 20;
  TLinesBudget budget({8 * kMiB, 0, 0});
  TPictureLines first(budget), second(budget);
  first.Begin();
  first.Reserve(6 * kMiB);
  std::atomic<bool> reserved{false};
  std::thread worker([&] {
    second.Begin();
    second.Reserve(6 * kMiB);
    reserved = true;
    second.Finish();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(reserved);
  first.Finish();
  worker.join();
  EXPECT_TRUE(reserved);

  TPictureLines holder(budget), turn(budget);
  holder.Begin();
  holder.Reserve(6 * kMiB);
  std::thread printer([&] { turn.Turn([](std::string_view) {}, [] {}); });
  turn.Begin();
  turn.Reserve(6 * kMiB);  // returns once its turn has come, whatever others hold
  turn.Finish();
  printer.join();
  holder.Finish();
}

// A worker that waits for room ends its wait when the run stops.
TEST(PictureLines, AStoppedBudgetEndsTheWait) {
  TLinesBudget budget({0, 0, 0});
  TPictureLines waiting(budget);
  std::atomic<bool> threw{false};
  std::thread worker([&] {
    try {
      waiting.Append("a.bmp,1\n");
    } catch (const Exception&) {
      threw = true;
    }
  });
  budget.Stop();
  worker.join();
  EXPECT_TRUE(threw);
}

}  // namespace
}  // namespace rp::test
