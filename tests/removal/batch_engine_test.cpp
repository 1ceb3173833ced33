// SPDX-License-Identifier: MIT
// The shared batch run on real files in a temp directory.
#include "removal/batch_engine.h"
#include "removal/run_report.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "files/backup.h"
#include "files/chapter_read.h"
#include "files/chapter_writer.h"
#include "files/run_folders.h"
#include "files/write_faults.h"
#include "tests/support/batch_fixture.h"
#include "tests/support/temp_dir.h"

namespace velmora::removal {
namespace {

using files::ReadChapterFile;
using files::RunFolders;
using files::SetWriteFaultHookForTesting;
using files::WriteChapterText;
using files::WriteStep;
using text::CleanSettings;
using text::Width;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using velmora::testing::DescribeDirectory;
using velmora::testing::kAdGbk;
using velmora::testing::kAdUtf8;
using velmora::testing::kChapterGbk;
using velmora::testing::MixedNovel;
using velmora::testing::ReadFileBytes;
using velmora::testing::TempDir;

CleanSettings Settings(std::string_view ad, Width width = Width::kHalf, bool mark = false) {
  return CleanSettings{width, mark, {std::string(ad)}};
}

TEST(ProgressPositionTest, RoundsHalvesUp) {
  struct Case {
    std::size_t total;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {1, {100}},
      {3, {33, 67, 100}},
      {8, {13, 25, 38, 50, 63, 75, 88, 100}},
  };
  for (const Case& c : cases) {
    std::vector<int> positions;
    for (std::size_t done = 1; done <= c.total; ++done) positions.push_back(ProgressPosition(done, c.total));
    EXPECT_EQ(positions, c.expected) << "N = " << c.total;
  }
  EXPECT_EQ(ProgressPosition(1, 200), 1);
  EXPECT_EQ(ProgressPosition(200, 200), 100);
  EXPECT_EQ(ProgressPosition(0, 0), 0);
}

// The double computation must agree with exact rounding of done * 100 / total for every
// list the chapter list can hold; a plain cast or std::lround of the product would not
// (1 of 8 is 12.5, which lands a hair below .5 in some products).
TEST(ProgressPositionTest, EqualsExactRoundingForEveryListSize) {
  for (std::size_t total : {1u, 2u, 7u, 8u, 40u, 200u, 999u, 1000u, 4096u, 88'888u, 88'889u}) {
    for (std::size_t done = 0; done <= total; ++done) {
      const std::size_t exact = (200 * done + total) / (2 * total);
      ASSERT_EQ(ProgressPosition(done, total), static_cast<int>(exact)) << done << " of " << total;
    }
  }
}

class ModeTest : public ::testing::TestWithParam<velmora::testing::ModeCase> {};

TEST_P(ModeTest, CleansTheChapterInPlace) {
  const auto& mode = GetParam();
  TempDir dir;
  dir.Write("a.txt", kChapterGbk);
  const BatchReport report = RunBatch({dir.Native("a.txt")}, Settings(kAdUtf8, mode.width, mode.mark));
  EXPECT_EQ(dir.Read("a.txt"), mode.expected) << DescribeDirectory(dir);
  EXPECT_EQ(report.rewritten, 1u);
  EXPECT_EQ(report.replacements, 1u);
  EXPECT_EQ(report.not_rewritten, 0u);
}

INSTANTIATE_TEST_SUITE_P(FourModes, ModeTest, ::testing::ValuesIn(velmora::testing::kModeCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(RunBatchTest, TextJoinedAroundARemovalIsNotSearchedAgainUntilTheNextRun) {
  TempDir dir;
  dir.Write("a.txt", "AABB");
  const std::vector<std::string> paths = {dir.Native("a.txt")};
  RunBatch(paths, Settings("AB"));
  EXPECT_EQ(dir.Read("a.txt"), "AB");
  RunBatch(paths, Settings("AB"));
  EXPECT_EQ(dir.Read("a.txt"), "");
}

// The ad is looked for as the conversion leaves the chapter: full-width, like the chapter.
TEST(RunBatchTest, FullWidthFindsAnAsciiAdInItsConvertedForm) {
  TempDir dir;
  dir.Write("a.txt", std::string("ABC") + std::string(kAdGbk));
  const BatchReport report = RunBatch({dir.Native("a.txt")}, Settings("AB", Width::kFull));
  EXPECT_EQ(dir.Read("a.txt"), std::string("\xA3\xC3") + std::string(kAdGbk));
  EXPECT_EQ(report.replacements, 1u);
  EXPECT_EQ(report.rewritten, 1u);
}

// A pattern that takes too long on a chapter leaves it as it was, with its own status and
// the pattern named; the ads found there are not counted. The next chapter is cleaned.
TEST(RunBatchTest, APatternOverItsLimitsLeavesTheChapterAlone) {
  TempDir dir;
  const std::string exploding = std::string(kAdGbk) + std::string(6000, 'x');
  dir.Write("a.txt", exploding);
  dir.Write("b.txt", std::string(kAdGbk) + "xxy");
  const CleanSettings settings{
      Width::kHalf, false, {"广告", "(x+x+)+[yz]"}, {text::AdKind::kText, text::AdKind::kPattern}};
  for (const bool dry_run : {true, false}) {
    SCOPED_TRACE(dry_run ? "dry run" : "run");
    BatchOptions options;
    options.dry_run = dry_run;
    const BatchReport report = RunBatch({dir.Native("a.txt"), dir.Native("b.txt")}, settings, options);
    ASSERT_EQ(report.outcomes.size(), 2u);
    EXPECT_EQ(report.outcomes[0].status, FileStatus::kPatternOverLimit);
    EXPECT_EQ(report.outcomes[0].reason, "/(x+x+)+[yz]/");
    EXPECT_EQ(report.outcomes[1].status, FileStatus::kRewritten);
    EXPECT_EQ(report.found_per_ad, (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(dir.Read("a.txt"), exploding);
  }
  EXPECT_EQ(dir.Read("b.txt"), "");
}

TEST(RunBatchTest, DeletionIsIdempotentOnASecondRun) {
  TempDir dir;
  dir.Write("a.txt", kChapterGbk);
  dir.Write("b.txt", std::string(kAdGbk) + "\xA3\xA1" + std::string(kAdGbk));
  const std::vector<std::string> paths = {dir.Native("a.txt"), dir.Native("b.txt")};
  RunBatch(paths, Settings(kAdUtf8));
  const std::string a = dir.Read("a.txt");
  const std::string b = dir.Read("b.txt");
  const BatchReport second = RunBatch(paths, Settings(kAdUtf8));
  EXPECT_EQ(dir.Read("a.txt"), a);
  EXPECT_EQ(dir.Read("b.txt"), "!");
  EXPECT_EQ(b, "!");
  EXPECT_EQ(second.replacements, 0u);
  EXPECT_EQ(second.rewritten, 0u);
  EXPECT_EQ(second.unchanged, 2u);
}

// What a chapter's file is and when it last changed: a rewrite gives it a new file (another
// inode) and new times; a chapter left alone keeps all three.
struct FileStamp {
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const FileStamp& other) const {
    return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
  }
};
FileStamp StampOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {info.st_ino, info.st_mtim, info.st_ctim};
}
// Sets a chapter's times an hour back, so that a rewrite within the same clock tick still
// shows.
void Age(const std::filesystem::path& path) {
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  const timespec old[2] = {{info.st_atim.tv_sec - 3600, 0}, {info.st_mtim.tv_sec - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
}

// A chapter that cleaning gives back as it is is not written at all: the same file, its
// times kept, nothing staged for it (the write path is never asked), nothing kept in a
// backup; it is counted apart. Its neighbour is rewritten as ever. With and without a backup.
TEST(RunBatchTest, AChapterTheRunWouldNotChangeIsLeftExactlyAsItIs) {
  for (const bool with_backup : {false, true}) {
    SCOPED_TRACE(with_backup ? "with a backup" : "without a backup");
    TempDir dir;
    const std::string clean = "Ab \r\n";  // already half-width, no ad
    const auto a = dir.Write("a.txt", clean);
    const auto b = dir.Write("b.txt", kChapterGbk);
    Age(a);
    Age(b);
    const FileStamp a_before = StampOf(a);
    const FileStamp b_before = StampOf(b);
    std::vector<std::string> asked;
    SetWriteFaultHookForTesting([&](WriteStep step, const std::string& path) {
      if (step == WriteStep::kExamine || step == WriteStep::kCreateTemp) asked.push_back(path);
      return 0;
    });
    std::optional<files::RunBackup> backup;
    BatchOptions options;
    if (with_backup) {
      backup.emplace("20240501T073012Z");
      options.backup = &*backup;
    }
    std::vector<FileStatus> seen;
    BatchObserver observer;
    observer.on_outcome = [&](const FileOutcome& outcome) { seen.push_back(outcome.status); };
    const BatchReport report = RunBatch({a.string(), b.string()}, Settings(kAdUtf8), options, observer);
    SetWriteFaultHookForTesting(nullptr);

    EXPECT_THAT(seen, ElementsAre(FileStatus::kUnchanged, FileStatus::kRewritten));
    EXPECT_EQ(report.unchanged, 1u);
    EXPECT_EQ(report.rewritten, 1u);
    EXPECT_EQ(report.not_rewritten, 0u);
    EXPECT_EQ(dir.Read("a.txt"), clean);
    EXPECT_EQ(dir.Read("b.txt"), "Ab \r\n");
    EXPECT_TRUE(StampOf(a) == a_before) << "the unchanged chapter was written";
    EXPECT_FALSE(StampOf(b) == b_before) << "the changed chapter was not rewritten";
    for (const std::string& path : asked) EXPECT_NE(path, a.string()) << "the unchanged chapter was staged";
    if (with_backup) {
      EXPECT_FALSE(files::RunKeptChapter(dir.native(), "20240501T073012Z", "a.txt"));
      EXPECT_TRUE(files::RunKeptChapter(dir.native(), "20240501T073012Z", "b.txt"));
    }
  }
}

// A chapter from kLetGoEarlyBytes on is let go during its cleaning and compared with its
// file instead: one that cleans to itself is left alone, one whose only change keeps its
// length (an ad of five bytes marked "=====" at its very end) is rewritten.
TEST(RunBatchTest, ALargeChapterIsComparedWithItsFile) {
  TempDir dir;
  const std::string body(std::size_t{33} << 20, 'x');
  const auto same = dir.Write("same.txt", body + "ABCDX");
  const auto marked = dir.Write("marked.txt", body + "ABCDE");
  const FileStamp same_before = StampOf(same);
  const BatchReport report = RunBatch({same.string(), marked.string()}, Settings("ABCDE", Width::kHalf, true));
  ASSERT_EQ(report.outcomes.size(), 2u);
  EXPECT_EQ(report.outcomes[0].status, FileStatus::kUnchanged);
  EXPECT_EQ(report.outcomes[1].status, FileStatus::kRewritten);
  EXPECT_TRUE(StampOf(same) == same_before);
  EXPECT_TRUE(ReadFileBytes(marked) == body + "=====") << "the marked chapter was not rewritten";
}

// After a run with a backup, a second run that changes nothing keeps nothing, and the undo
// still gives back the chapters as they were before the first run.
TEST(RunBatchTest, AnUndoAfterARunThatChangedNothingPutsBackTheRunBefore) {
  TempDir dir;
  dir.Write("a.txt", kChapterGbk);
  const std::vector<std::string> paths = {dir.Native("a.txt")};
  {
    files::RunBackup backup("20240501T073012Z");
    BatchOptions options;
    options.backup = &backup;
    ASSERT_EQ(RunBatch(paths, Settings(kAdUtf8), options).rewritten, 1u);
  }
  {
    files::RunBackup backup("20240501T073013Z");
    BatchOptions options;
    options.backup = &backup;
    const BatchReport again = RunBatch(paths, Settings(kAdUtf8), options);
    EXPECT_EQ(again.unchanged, 1u);
    EXPECT_TRUE(backup.folders().empty()) << "a backup was made for a run that wrote nothing";
  }
  files::BackupUndo undo;
  const files::BackupUndo::FolderPlan& plan = undo.Look(dir.native());
  EXPECT_EQ(plan.stamp, "20240501T073012Z");
  EXPECT_TRUE(plan.problems.empty());
  const std::vector<files::BackupUndo::FolderResult> results = undo.Restore();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].restored, 1u);
  EXPECT_EQ(dir.Read("a.txt"), kChapterGbk);
}

TEST(RunBatchTest, ChaptersThatCannotBeRewrittenKeepTheirBytesAndAreReported) {
  TempDir dir;
  const MixedNovel novel(dir);
  std::vector<FileOutcome> seen;
  BatchObserver observer;
  observer.on_outcome = [&](const FileOutcome& outcome) { seen.push_back(outcome); };
  const BatchReport report = RunBatch(novel.paths, Settings(kAdUtf8), {}, observer);

  EXPECT_EQ(dir.Read(MixedNovel::kGood), "Ab \r\n");
  EXPECT_EQ(dir.Read(MixedNovel::kNul), MixedNovel::kNulContent);
  EXPECT_EQ(dir.Read(MixedNovel::kReadOnly), kChapterGbk);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / MixedNovel::kVanished)) << "a vanished chapter was created";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3) << DescribeDirectory(dir);

  std::vector<FileStatus> statuses;
  for (const FileOutcome& outcome : report.outcomes) statuses.push_back(outcome.status);
  EXPECT_THAT(statuses, ElementsAre(FileStatus::kRewritten, FileStatus::kHoldsNul, FileStatus::kReadOnly,
                                    FileStatus::kUnreadable));
  for (std::size_t i = 1; i < report.outcomes.size(); ++i) EXPECT_FALSE(report.outcomes[i].reason.empty()) << i;
  EXPECT_EQ(report.rewritten, 1u);
  EXPECT_EQ(report.replacements, 1u);
  EXPECT_EQ(report.not_rewritten, 3u);
  ASSERT_EQ(seen.size(), 4u);
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].index, i) << "outcomes out of list order";
}

// A rewrite that fails part way, at staging or at commit, leaves that chapter's bytes and
// no temporary file behind, is reported, and does not stop the others of its group.
TEST(RunBatchTest, ARewriteFailingPartWayKeepsTheOriginalAndTheRunGoesOn) {
  struct Case {
    const char* name;
    WriteStep step;
  };
  for (const Case& c : {Case{"temp write", WriteStep::kWriteTemp}, Case{"rename", WriteStep::kRename}}) {
    TempDir dir;
    std::vector<std::string> paths;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) paths.push_back(dir.Write(name, kChapterGbk).string());
    const std::string failing = paths[1];
    SetWriteFaultHookForTesting(
        [&](WriteStep step, const std::string& path) { return step == c.step && path == failing ? EIO : 0; });
    const BatchReport report = RunBatch(paths, Settings(kAdUtf8));
    SetWriteFaultHookForTesting(nullptr);

    EXPECT_EQ(dir.Read("a.txt"), "Ab \r\n") << c.name;
    EXPECT_EQ(dir.Read("b.txt"), kChapterGbk) << c.name;
    EXPECT_EQ(dir.Read("c.txt"), "Ab \r\n") << c.name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3)
        << c.name << DescribeDirectory(dir);
    ASSERT_EQ(report.outcomes.size(), 3u);
    EXPECT_EQ(report.outcomes[1].status, FileStatus::kWriteFailed) << c.name;
    EXPECT_FALSE(report.outcomes[1].reason.empty()) << c.name;
    EXPECT_EQ(report.rewritten, 2u) << c.name;
    EXPECT_EQ(report.replacements, 2u) << c.name;
  }
}

// A chapter deleted by someone else while the run holds its cleaned text, before it is
// staged or before its group is committed, stays deleted; the others are rewritten.
TEST(RunBatchTest, AChapterVanishingAfterItsReadIsNotCreatedAnew) {
  for (const WriteStep vanishes_before : {WriteStep::kExamine, WriteStep::kRename}) {
    SCOPED_TRACE(vanishes_before == WriteStep::kExamine ? "before staging" : "before the commit");
    TempDir dir;
    std::vector<std::string> paths;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) paths.push_back(dir.Write(name, kChapterGbk).string());
    SetWriteFaultHookForTesting([&](WriteStep step, const std::string& path) {
      if (step == vanishes_before && path == paths[1]) std::filesystem::remove(path);
      return 0;
    });
    const BatchReport report = RunBatch(paths, Settings(kAdUtf8));
    SetWriteFaultHookForTesting(nullptr);

    EXPECT_EQ(dir.Read("a.txt"), "Ab \r\n");
    EXPECT_FALSE(std::filesystem::exists(paths[1])) << DescribeDirectory(dir);
    EXPECT_EQ(dir.Read("c.txt"), "Ab \r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << DescribeDirectory(dir);
    ASSERT_EQ(report.outcomes.size(), 3u);
    EXPECT_EQ(report.outcomes[1].status, FileStatus::kWriteFailed);
    EXPECT_FALSE(report.outcomes[1].reason.empty());
    EXPECT_EQ(report.rewritten, 2u);
  }
}

// Grouped commits must not change what a run does: every group size gives the result of
// rewriting each chapter before the next one is read, progress included.
TEST(RunBatchTest, GroupSizeChangesNothingButWhenFlushesHappen) {
  for (std::size_t group : {1u, 2u, 3u, 1000u}) {
    for (bool overlap : {false, true}) {
      SCOPED_TRACE("group " + std::to_string(group) + (overlap ? ", overlapping commits" : ""));
      TempDir dir;
      std::vector<std::string> paths;
      for (int i = 0; i < 7; ++i) {
        const std::string name = "c" + std::to_string(i) + ".txt";
        dir.Write(name, std::string(kChapterGbk) + std::string(static_cast<std::size_t>(i), 'x'));
        paths.push_back(dir.Native(name));
      }
      std::vector<std::size_t> progress;
      BatchObserver observer;
      observer.on_progress = [&](std::size_t done, std::size_t total) {
        EXPECT_EQ(total, 7u);
        progress.push_back(done);
      };
      std::vector<std::size_t> outcome_order;
      observer.on_outcome = [&](const FileOutcome& outcome) { outcome_order.push_back(outcome.index); };
      BatchOptions options;
      options.group_max_files = group;
      options.overlap_commits = overlap;
      const BatchReport report = RunBatch(paths, Settings(kAdUtf8), options, observer);
      EXPECT_EQ(report.rewritten, 7u);
      EXPECT_THAT(progress, ElementsAreArray({1u, 2u, 3u, 4u, 5u, 6u, 7u}));
      EXPECT_THAT(outcome_order, ElementsAreArray({0u, 1u, 2u, 3u, 4u, 5u, 6u}));
      for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(dir.Read("c" + std::to_string(i) + ".txt"),
                  "Ab \r\n" + std::string(static_cast<std::size_t>(i), 'x'));
      }
    }
  }
}

// A group is committed once its first chapter was staged long enough ago, however few
// chapters and bytes it holds: a run that is stopped or killed later keeps what it did
// before. With no time at all each chapter is committed before the next is read; with
// plenty, all of them at the end.
TEST(RunBatchTest, AGroupIsCommittedOnceItHasBeenStagedLongEnough) {
  struct Case {
    std::chrono::milliseconds group_time;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {std::chrono::milliseconds(0), {"done 0", "progress 1", "done 1", "progress 2", "done 2", "progress 3"}},
      {std::chrono::hours(1), {"progress 1", "progress 2", "done 0", "done 1", "done 2", "progress 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("group time " + std::to_string(c.group_time.count()) + " ms");
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) paths.push_back(dir.Write("c" + std::to_string(i) + ".txt", kChapterGbk).string());
    std::vector<std::string> events;
    BatchObserver observer;
    observer.on_progress = [&](std::size_t done, std::size_t) { events.push_back("progress " + std::to_string(done)); };
    observer.on_outcome = [&](const FileOutcome& outcome) {
      events.push_back("done " + std::to_string(outcome.index));
    };
    BatchOptions options;
    options.overlap_commits = false;
    options.group_max_time = c.group_time;
    const BatchReport report = RunBatch(paths, Settings(kAdUtf8), options, observer);
    EXPECT_EQ(report.rewritten, 3u);
    EXPECT_THAT(events, ElementsAreArray(c.events));
  }
}

// Regression: with grouped commits a chapter reached a second time through another name
// was read before its first rewrite had been committed, so the second visit undid the
// first (its rewrite was computed from the original bytes).
TEST(RunBatchTest, AChapterReachedAgainThroughALinkSeesItsFirstRewrite) {
  // Group size 1: the first visit's group is still being committed when the link comes, or,
  // with a chapter between them, committed already, while the link's name may have been
  // read ahead before that commit.
  for (const bool between : {false, true}) {
    for (std::size_t group : {1u, 1000u}) {
      const std::string trace = "group " + std::to_string(group) + (between ? ", a chapter between" : "");
      TempDir dir;
      dir.Write("a.txt", "AABB");
      dir.Write("b.txt", "ABx");  // rewritten too: its commit waits for the first visit's
      ASSERT_EQ(::link(dir.Native("a.txt").c_str(), dir.Native("hard.txt").c_str()), 0);
      std::filesystem::create_symlink(dir.path() / "a.txt", dir.path() / "soft.txt");
      BatchOptions options;
      options.group_max_files = group;
      std::vector<std::string> paths = {dir.Native("a.txt"), dir.Native("hard.txt"), dir.Native("soft.txt")};
      if (between) paths.insert(paths.begin() + 1, dir.Native("b.txt"));
      const BatchReport report = RunBatch(paths, Settings("AB"), options);
      // AABB -> AB -> "" -> "": the third visit finds nothing left to change.
      EXPECT_EQ(report.rewritten, between ? 3u : 2u) << trace;
      EXPECT_EQ(report.unchanged, 1u) << trace;
      EXPECT_EQ(report.replacements, between ? 3u : 2u) << trace;
      EXPECT_EQ(dir.Read("a.txt"), "") << trace;
      EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "soft.txt"));
    }
  }
}

// The same chapters listed twice in a row ("-r lib lib/book" lists lib/book twice): the
// second visit of each is read after its first rewrite is in place, however far ahead it
// was read, and finds nothing left to change; nothing counts as changed during the run.
TEST(RunBatchTest, ANovelListedTwiceIsReadAgainAfterItsFirstRewrites) {
  for (std::size_t group : {1u, 2u, 1000u}) {
    SCOPED_TRACE("group " + std::to_string(group));
    TempDir dir;
    std::vector<std::string> paths;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) paths.push_back(dir.Write(name, kChapterGbk).string());
    const std::size_t once = paths.size();
    for (std::size_t i = 0; i < once; ++i) paths.push_back(paths[i]);
    BatchOptions options;
    options.group_max_files = group;
    const BatchReport report = RunBatch(paths, Settings(kAdUtf8), options);
    ASSERT_EQ(report.outcomes.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(report.outcomes[i].status, i < once ? FileStatus::kRewritten : FileStatus::kUnchanged)
          << i << " " << report.outcomes[i].reason;
    }
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_EQ(dir.Read(name), "Ab \r\n") << name;
  }
}

// A novel folder swapped for a link to a folder outside during the run (mv lib/n away; ln -s
// ~/outside lib/n), before the run reaches it or while it works in it: nothing outside is
// read, written or kept a backup of; the folder is named and its chapters are
// skipped with the reason. Chapters of the folder taken before the swap are opened in the
// folder the run holds (now "away"), not through the link.
TEST(RunBatchTest, AFolderSwappedForALinkDuringTheRunIsLeftAlone) {
  struct Case {
    const char* name;
    std::size_t swap_after;  // chapters handled before the swap: 1 before "n" is taken, 2 after
    bool dry_run;
    bool backup;
  };
  for (const Case& c : {Case{"before it is taken", 1, false, false}, Case{"before, with a backup", 1, false, true},
                        Case{"before, dry run", 1, true, false}, Case{"while in it", 2, false, false},
                        Case{"while in it, dry run", 2, true, false}}) {
    for (const bool read_ahead : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (read_ahead ? ", read ahead" : ""));
      TempDir dir;
      const std::string outside = std::string(kChapterGbk) + "outside";
      const std::vector<std::string> paths = {dir.Write("lib/m/1.txt", kChapterGbk).string(),
                                              dir.Write("lib/n/1.txt", kChapterGbk).string(),
                                              dir.Write("lib/n/2.txt", kChapterGbk).string()};
      dir.Write("outside/1.txt", outside);
      dir.Write("outside/2.txt", outside);
      std::optional<files::RunBackup> backup;
      if (c.backup) backup.emplace("20240501T073012Z");
      BatchOptions options;
      options.dry_run = c.dry_run;
      options.read_ahead = read_ahead;
      options.group_max_files = 1;
      if (backup) options.backup = &*backup;
      BatchObserver observer;
      observer.on_progress = [&](std::size_t done, std::size_t) {
        if (done != c.swap_after) return;
        std::filesystem::rename(dir.path() / "lib/n", dir.path() / "away");
        std::filesystem::create_directory_symlink(dir.path() / "outside", dir.path() / "lib/n");
      };
      const BatchReport report = RunBatch(paths, Settings(kAdUtf8), options, observer);
      ASSERT_EQ(report.outcomes.size(), 3u);
      EXPECT_EQ(report.outcomes[0].status, FileStatus::kRewritten);
      for (const char* name : {"1.txt", "2.txt"}) EXPECT_EQ(dir.Read(std::string("outside/") + name), outside) << name;
      EXPECT_FALSE(std::filesystem::exists(dir.path() / "outside" / files::kBackupFolderName));
      const std::string cleaned = c.dry_run ? std::string(kChapterGbk) : "Ab \r\n";
      if (c.swap_after == 1) {
        for (std::size_t i : {1u, 2u}) {
          EXPECT_EQ(report.outcomes[i].status, FileStatus::kWriteFailed) << i;
          EXPECT_THAT(report.outcomes[i].reason, ::testing::HasSubstr("replaced during the run")) << i;
        }
        EXPECT_EQ(report.replaced_folders, std::vector<std::string>{files::FolderOfPath(paths[1])});
        EXPECT_EQ(dir.Read("away/1.txt"), kChapterGbk);
      } else {
        // The folder the run holds is the one it listed, whatever its path names now.
        EXPECT_EQ(report.outcomes[1].status, FileStatus::kRewritten) << report.outcomes[1].reason;
        EXPECT_EQ(report.outcomes[2].status, FileStatus::kRewritten) << report.outcomes[2].reason;
        EXPECT_EQ(dir.Read("away/1.txt"), cleaned);
        EXPECT_EQ(dir.Read("away/2.txt"), cleaned);
      }
    }
  }
}

TEST(RunBatchTest, DryRunWritesNothingAndReportsWhatWouldChange) {
  TempDir dir;
  const MixedNovel novel(dir);
  dir.Write("5-plain.txt", "abc\r\n");
  dir.Write("6-wide.txt", "\xA3\xC1");
  std::vector<std::string> paths = novel.paths;
  paths.push_back(dir.Native("5-plain.txt"));
  paths.push_back(dir.Native("6-wide.txt"));
  const std::string before = DescribeDirectory(dir);

  BatchOptions options;
  options.dry_run = true;
  const BatchReport report = RunBatch(paths, Settings(kAdUtf8), options);

  EXPECT_EQ(DescribeDirectory(dir), before);
  ASSERT_EQ(report.outcomes.size(), 6u);
  EXPECT_EQ(report.outcomes[0].status, FileStatus::kRewritten);
  EXPECT_EQ(report.outcomes[0].replacements, 1u);
  EXPECT_TRUE(report.outcomes[0].conversion_changes);
  EXPECT_EQ(report.outcomes[1].status, FileStatus::kHoldsNul);
  EXPECT_EQ(report.outcomes[2].status, FileStatus::kReadOnly);
  EXPECT_EQ(report.outcomes[3].status, FileStatus::kUnreadable);
  // A chapter the cleaning leaves as it was is unchanged, as in the real run.
  EXPECT_EQ(report.outcomes[4].status, FileStatus::kUnchanged);
  EXPECT_EQ(report.outcomes[4].replacements, 0u);
  EXPECT_FALSE(report.outcomes[4].conversion_changes);
  EXPECT_EQ(report.outcomes[5].status, FileStatus::kRewritten);
  EXPECT_EQ(report.outcomes[5].replacements, 0u);
  EXPECT_TRUE(report.outcomes[5].conversion_changes);
  EXPECT_EQ(report.rewritten, 2u);
  EXPECT_EQ(report.unchanged, 1u);
  EXPECT_EQ(report.not_rewritten, 3u);
}

std::vector<std::string> Names(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A 64 GiB file (sparse: it takes no room) among the chapters is never read; the run goes
// on and cleans the others.
TEST(RunBatchTest, AFileTooLargeToHoldIsSkippedAndTheRestCleaned) {
  TempDir dir;
  dir.Write("a.txt", kChapterGbk);
  dir.Write("c.txt", kChapterGbk);
  const std::string huge = dir.Native("b-huge.txt");
  { std::ofstream(huge, std::ios::binary) << "x"; }
  constexpr std::uintmax_t kHuge = std::uintmax_t{64} << 30;
  std::error_code error;
  std::filesystem::resize_file(huge, kHuge, error);
  if (error) GTEST_SKIP() << "this file system cannot hold a 64 GiB sparse file: " << error.message();
  const BatchReport report =
      RunBatch({dir.Native("a.txt"), huge, dir.Native("c.txt")}, Settings(kAdUtf8), BatchOptions{}, {});
  ASSERT_EQ(report.outcomes.size(), 3u);
  EXPECT_EQ(report.outcomes[1].status, FileStatus::kTooLarge);
  EXPECT_STREQ(WordsOf(FileStatus::kTooLarge).english, "too large");
  EXPECT_EQ(report.rewritten, 2u);
  EXPECT_EQ(dir.Read("a.txt"), "Ab \r\n");
  EXPECT_EQ(dir.Read("c.txt"), "Ab \r\n");
  EXPECT_EQ(std::filesystem::file_size(huge), kHuge);
}

// Another program appends to a chapter after the run read it: the append is kept, the
// chapter is reported, the others are rewritten.
// Another program appends to a chapter while the run rewrites it: before the swap, or in
// the instant before it and then puts the chapter's time back (only its size then tells;
// the swap is undone).
TEST(RunBatchTest, AChapterChangedDuringTheRunIsLeftAndReported) {
  struct Case {
    const char* name;
    WriteStep step;
    bool time_back;
  };
  for (const Case& c : {Case{"before the swap", WriteStep::kRename, false},
                        Case{"at the swap, its time put back", WriteStep::kSwap, true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> paths;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) paths.push_back(dir.Write(name, kChapterGbk).string());
    Age(paths[1]);
    struct stat seen {};
    ASSERT_EQ(::stat(paths[1].c_str(), &seen), 0);
    SetWriteFaultHookForTesting([&](WriteStep step, const std::string& path) {
      if (step != c.step || path != paths[1]) return 0;
      std::ofstream(path, std::ios::app) << "more";
      if (c.time_back) {
        const timespec times[2] = {seen.st_atim, seen.st_mtim};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      }
      return 0;
    });
    const BatchReport report = RunBatch(paths, Settings(kAdUtf8));
    SetWriteFaultHookForTesting(nullptr);
    ASSERT_EQ(report.outcomes.size(), 3u);
    EXPECT_EQ(report.outcomes[1].status, FileStatus::kChanged);
    EXPECT_STREQ(WordsOf(FileStatus::kChanged).english, "changed during the run");
    EXPECT_EQ(dir.Read("b.txt"), std::string(kChapterGbk) + "more");
    EXPECT_EQ(dir.Read("a.txt"), "Ab \r\n");
    EXPECT_EQ(dir.Read("c.txt"), "Ab \r\n");
    EXPECT_EQ(report.rewritten, 2u);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  }
}

// A chapter of 32 MiB and more, let go during its cleaning, that cleans to itself but has
// grown since it was read is no "unchanged" chapter: it is left as it now is, and said to
// have changed.
TEST(RunBatchTest, ALargeChapterGrownSinceItsReadIsChanged) {
  TempDir dir;
  const std::string body = std::string(std::size_t{33} << 20, 'x') + "ABCDX";
  const auto large = dir.Write("large.txt", body);
  SetWriteFaultHookForTesting([&](WriteStep step, const std::string& path) {
    if (step == WriteStep::kCompare && path == large.string()) std::ofstream(path, std::ios::app) << "more";
    return 0;
  });
  const BatchReport report = RunBatch({large.string()}, Settings("ABCDE"));
  SetWriteFaultHookForTesting(nullptr);
  ASSERT_EQ(report.outcomes.size(), 1u);
  EXPECT_EQ(report.outcomes[0].status, FileStatus::kChanged);
  EXPECT_TRUE(ReadFileBytes(large) == body + "more");
}

// A folder stays locked from its first chapter to its last, also across commits between
// chapters that leave nothing staged there (an unchanged chapter before the last): another
// run never takes it part way through.
TEST(RunBatchTest, AFolderStaysLockedUntilItsLastChapter) {
  TempDir dir;
  const std::vector<std::string> paths = {dir.Write("novel/a.txt", kChapterGbk).string(),
                                          dir.Write("novel/b.txt", "Ab \r\n").string(),
                                          dir.Write("novel/c.txt", kChapterGbk).string()};
  std::vector<std::string> examined;
  SetWriteFaultHookForTesting([&](WriteStep step, const std::string& path) {
    if (step != WriteStep::kExamine) return 0;
    examined.push_back(path);
    // As another run would try: its own opening of the folder, locked without waiting.
    const int folder = ::open(dir.Native("novel").c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_GE(folder, 0);
    EXPECT_NE(::flock(folder, LOCK_EX | LOCK_NB), 0) << path << ": the folder was free";
    ::close(folder);
    return 0;
  });
  for (const bool read_ahead : {false, true}) {
    SCOPED_TRACE(read_ahead ? "read ahead" : "in turn");
    examined.clear();
    BatchOptions options;
    options.read_ahead = read_ahead;
    options.group_max_files = 1;
    options.group_max_bytes = 0;  // a commit after every chapter
    const BatchReport report = RunBatch(paths, Settings(kAdUtf8), options);
    EXPECT_EQ(examined, (std::vector<std::string>{paths[0], paths[2]}));
    EXPECT_EQ(report.rewritten, 2u);
    for (const std::string& path : paths) dir.Write(path.substr(dir.native().size() + 1), kChapterGbk);
    dir.Write("novel/b.txt", "Ab \r\n");
  }
  SetWriteFaultHookForTesting(nullptr);
}

// A link whose target lies outside the novel folder is left alone and reported, unless links
// are to be followed; a link to a chapter in a folder below is inside.
TEST(RunBatchTest, LinksOutOfTheFolderAreLeftAloneUnlessFollowed) {
  for (const bool follow : {false, true}) {
    SCOPED_TRACE(follow ? "following links" : "not following links");
    TempDir home;
    const auto outside = home.Write("bashrc", kChapterGbk);
    TempDir dir;
    const auto below = dir.Write("part2/chapter.txt", kChapterGbk);
    std::filesystem::create_symlink(outside, dir.path() / "out.txt");
    std::filesystem::create_symlink("part2/chapter.txt", dir.path() / "in.txt");
    std::filesystem::create_symlink("../" + dir.path().filename().string() + "/part2/chapter.txt",
                                    dir.path() / "in-roundabout.txt");
    BatchOptions options;
    options.follow_links = follow;
    const BatchReport report = RunBatch({dir.Native("out.txt"), dir.Native("in.txt"), dir.Native("in-roundabout.txt")},
                                        Settings("b"), options);
    ASSERT_EQ(report.outcomes.size(), 3u);
    EXPECT_EQ(report.outcomes[0].status, follow ? FileStatus::kRewritten : FileStatus::kOutsideLink);
    EXPECT_EQ(ReadFileBytes(outside), follow ? "A \xB9\xE3\xB8\xE6\r\n" : std::string(kChapterGbk));
    EXPECT_EQ(report.outcomes[1].status, FileStatus::kRewritten);
    // The same chapter again, cleaned by the visit before.
    EXPECT_EQ(report.outcomes[2].status, FileStatus::kUnchanged);
    EXPECT_EQ(ReadFileBytes(below), "A \xB9\xE3\xB8\xE6\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "out.txt"));
  }
  EXPECT_STREQ(WordsOf(FileStatus::kOutsideLink).english, "links outside the folder");
}

// Asked to stop, the run finishes the chapter in hand, commits what it staged and reports the
// rest as not reached: every chapter is old or new, and nothing of the run is left behind.
TEST(RunBatchTest, AStopRequestEndsTheRunAfterTheChapterInHand) {
  for (const bool overlap : {false, true}) {
    SCOPED_TRACE(overlap ? "overlapping commits" : "one commit at a time");
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) paths.push_back(dir.Write("c" + std::to_string(i) + ".txt", kChapterGbk).string());
    std::atomic<bool> stop{false};
    BatchOptions options;
    options.stop = &stop;
    options.group_max_files = 2;
    options.overlap_commits = overlap;
    BatchObserver observer;
    observer.on_progress = [&](std::size_t done, std::size_t) {
      if (done == 3) stop = true;
    };
    const BatchReport report = RunBatch(paths, Settings(kAdUtf8), options, observer);
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.rewritten, 3u);
    EXPECT_EQ(report.not_reached, 3u);
    EXPECT_EQ(report.not_rewritten, 0u);
    ASSERT_EQ(report.outcomes.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(report.outcomes[i].status, i < 3 ? FileStatus::kRewritten : FileStatus::kNotReached) << i;
      EXPECT_EQ(ReadFileBytes(paths[i]), i < 3 ? "Ab \r\n" : std::string(kChapterGbk)) << i;
    }
    EXPECT_EQ(Names(dir).size(), 6u);
  }
}

// Two runs at once: the second does nothing at all and names the folder.
TEST(RunBatchTest, AnotherRunInTheFolderMeansNothingIsDone) {
  TempDir dir;
  dir.Write("a.txt", kChapterGbk);
  for (const bool dry_run : {false, true}) {
    RunFolders first;
    ASSERT_TRUE(first.TakeFolder(dir.path().string()).ok());
    BatchOptions options;
    options.dry_run = dry_run;
    bool progressed = false;
    BatchObserver observer;
    observer.on_progress = [&](std::size_t, std::size_t) { progressed = true; };
    const BatchReport report = RunBatch({dir.Native("a.txt")}, Settings(kAdUtf8), options, observer);
    EXPECT_EQ(report.busy_folder, dir.path().string());
    EXPECT_TRUE(report.outcomes.empty());
    EXPECT_FALSE(progressed);
    EXPECT_EQ(dir.Read("a.txt"), kChapterGbk);
  }
  const BatchReport after = RunBatch({dir.Native("a.txt")}, Settings(kAdUtf8));
  EXPECT_TRUE(after.busy_folder.empty()) << "the lock goes with the run that held it";
  EXPECT_EQ(after.rewritten, 1u);
}

// What a killed run left (a rewrite of a hard-linked chapter stopped half way, a new content
// never put in place) is dealt with before anything is read: the chapter is finished, then
// cleaned like any other, and the files are gone.
TEST(RunBatchTest, ARunFirstFinishesWhatAKilledRunLeft) {
  TempDir dir;
  const std::string big(std::size_t{3} << 20, 'A');
  const auto chapter = dir.Write("a.txt", big + std::string(kAdGbk));
  ASSERT_EQ(::link(chapter.c_str(), dir.Native("twin.txt").c_str()), 0);
  SetWriteFaultHookForTesting(
      [](WriteStep step, const std::string&) { return step == WriteStep::kWriteInPlace ? EIO : 0; });
  EXPECT_FALSE(WriteChapterText(chapter.string(), "new " + big));
  SetWriteFaultHookForTesting(nullptr);
  // A file of the user's that merely looks like a leftover (it carries no mark) stays.
  dir.Write(".velmora-0123456789abcdef.tmp", "notes");

  const BatchReport report = RunBatch({chapter.string(), dir.Native("twin.txt")}, Settings("new "));
  ASSERT_EQ(report.repairs.size(), 1u);
  EXPECT_TRUE(report.repairs[0].finished);
  EXPECT_EQ(report.repairs[0].path, chapter.string());
  // The twin is the same file, which the first visit cleaned already.
  EXPECT_EQ(report.rewritten, 1u) << report.outcomes.back().reason << " / " << report.outcomes.front().reason;
  EXPECT_EQ(report.unchanged, 1u);
  EXPECT_EQ(ReadFileBytes(chapter), big);
  EXPECT_EQ(Names(dir), (std::vector<std::string>{".velmora-0123456789abcdef.tmp", "a.txt", "twin.txt"}));
  EXPECT_EQ(report.removed_leftovers.size(), 2u);  // the record and the copy of the rewrite
}

TEST(RunBatchTest, AnEmptyListDoesNothing) {
  bool progressed = false;
  BatchObserver observer;
  observer.on_progress = [&](std::size_t, std::size_t) { progressed = true; };
  const BatchReport report = RunBatch({}, Settings(kAdUtf8), {}, observer);
  EXPECT_TRUE(report.outcomes.empty());
  EXPECT_FALSE(progressed);
}

}  // namespace
}  // namespace velmora::removal
