// SPDX-License-Identifier: MIT
#include "files/backup.h"
#include "files/chapter_read.h"
#include "files/chapter_writer.h"
#include "files/run_folders.h"
#include "files/write_faults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace velmora::files {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
#ifdef _WIN32
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif
using ::testing::HasSubstr;
using velmora::testing::ReadFileBytes;
using velmora::testing::TempDir;
using velmora::testing::WriteFileBytes;

const std::string kOldA = "\xB5\xDA\xD2\xBB\xD5\xC2\r\nold A \xB9\xE3\xB8\xE6\r\n";
const std::string kOldB = "old B\n";
const std::string kNewA = "new A\r\n";
const std::string kNewB = "new B, longer than the old one\n";

struct Look {
  std::uint64_t inode = 0;
  std::uint64_t links = 0;
  unsigned mode = 0;
  std::int64_t modified_ns = 0;
};

// Through the platform's own status call, so that the test runs on every platform (on Windows
// the file number is the file index, the mode the read-only attribute).
Look LookAt(const fs::path& path) {
  platform::FileStatus status;
  EXPECT_EQ(platform::StatusOfPath(velmora::testing::NativeOfPath(path), /*follow_links=*/false, status), 0) << path;
  return {status.identity.inode, status.links, status.mode, status.modified_ns};
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Sets a fault hook for the lifetime of the object.
class FaultScope {
 public:
  explicit FaultScope(WriteFaultHook hook) { SetWriteFaultHookForTesting(std::move(hook)); }
  ~FaultScope() { SetWriteFaultHookForTesting(nullptr); }
};

// Rewrites the chapters of `dir` with new contents, as a writing run with a backup does:
// read, staged, committed in one group.
std::vector<WriteOutcome> Rewrite(const TempDir& dir, const std::map<std::string, std::string>& contents,
                                  const std::string& stamp = "20240501T073012Z") {
  RunFolders folders;
  RunBackup backup(stamp);
  ChapterWriter writer(folders, &backup);
  std::vector<WriteOutcome> outcomes;
  for (const auto& [name, bytes] : contents) {
    const ChapterRead read = ReadChapterFile(dir.Native(name));
    EXPECT_EQ(read.status, ReadStatus::kOk) << name;
    const WriteOutcome staged = writer.Stage(dir.Native(name), *read.file, bytes);
    EXPECT_EQ(staged.status, WriteStatus::kOk) << name << ": " << staged.error;
  }
  return writer.Commit();
}

// The undo of `folder` as velmora-batch --undo runs it: look, then restore when nothing
// stands in the way.
struct UndoResult {
  BackupUndo::FolderPlan plan;
  std::vector<BackupUndo::FolderResult> results;
};
UndoResult Undo(const std::string& folder) {
  BackupUndo undo;
  UndoResult result;
  result.plan = undo.Look(folder);
  result.results = undo.Restore();
  return result;
}

TEST(BackupStamp, IsTheUtcTimeAndOrdersRunsOfOneSecond) {
  using namespace std::chrono;
  const sys_seconds time = sys_days{year{2024} / May / 1} + hours{7} + minutes{30} + seconds{12};
  EXPECT_EQ(BackupStamp(time), "20240501T073012Z");
  EXPECT_TRUE(StampIsOlder("20240501T073012Z", "20240501T073012Z-2"));
  EXPECT_TRUE(StampIsOlder("20240501T073012Z-2", "20240501T073012Z-10"));
  EXPECT_TRUE(StampIsOlder("20240501T073012Z-10", "20240501T073013Z"));
  EXPECT_FALSE(StampIsOlder("20240501T073013Z", "20240501T073012Z-3"));
}

// The old file itself is kept: same file number, mode and times, under the chapter's name.
TEST(RunBackup, KeepsTheOldFileItselfBesideTheChapter) {
  TempDir dir;
  dir.Write("a.txt", kOldA);
  dir.Write("b.txt", kOldB);
  fs::permissions(dir.path() / "b.txt", fs::perms(0640));
  const Look a_before = LookAt(dir.path() / "a.txt");
  const Look b_before = LookAt(dir.path() / "b.txt");

  const std::vector<WriteOutcome> outcomes = Rewrite(dir, {{"a.txt", kNewA}, {"b.txt", kNewB}});
  ASSERT_EQ(outcomes.size(), 2u);
  for (const WriteOutcome& outcome : outcomes) EXPECT_EQ(outcome.status, WriteStatus::kOk) << outcome.error;

  EXPECT_EQ(dir.Read("a.txt"), kNewA);
  EXPECT_EQ(dir.Read("b.txt"), kNewB);
  EXPECT_THAT(Names(dir.path()), ElementsAre(".velmora-backup", "a.txt", "b.txt"));
  const fs::path backup = dir.path() / ".velmora-backup";
  EXPECT_THAT(Names(backup), ElementsAre("20240501T073012Z", "20240501T073012Z.list"));
  if (!kOnWindows) {
    EXPECT_EQ(LookAt(backup).mode, 0700u);  // Windows has no such bits
  }
  const fs::path kept = backup / "20240501T073012Z";
  EXPECT_THAT(Names(kept), ElementsAre("a.txt", "b.txt"));
  EXPECT_EQ(ReadFileBytes(kept / "a.txt"), kOldA);
  EXPECT_EQ(ReadFileBytes(kept / "b.txt"), kOldB);
  for (const auto& [name, before] : {std::pair{"a.txt", a_before}, std::pair{"b.txt", b_before}}) {
    const Look after = LookAt(kept / name);
    EXPECT_EQ(after.inode, before.inode) << name;
    EXPECT_EQ(after.mode, before.mode) << name;
    EXPECT_EQ(after.modified_ns, before.modified_ns) << name;
    EXPECT_EQ(after.links, 1u) << name;
  }
}

TEST(BackupUndo, PutsBackEveryByteModeTimeAndFile) {
  TempDir dir;
  dir.Write("a.txt", kOldA);
  dir.Write("b.txt", kOldB);
  fs::permissions(dir.path() / "b.txt", fs::perms(0604));
  const Look a_before = LookAt(dir.path() / "a.txt");
  const Look b_before = LookAt(dir.path() / "b.txt");
  Rewrite(dir, {{"a.txt", kNewA}, {"b.txt", kNewB}});

  const UndoResult undo = Undo(dir.native());
  EXPECT_EQ(undo.plan.stamp, "20240501T073012Z");
  EXPECT_EQ(undo.plan.chapters, 2u);
  EXPECT_TRUE(undo.plan.problems.empty());
  ASSERT_EQ(undo.results.size(), 1u);
  EXPECT_EQ(undo.results[0].restored, 2u);
  EXPECT_TRUE(undo.results[0].failures.empty());

  EXPECT_EQ(dir.Read("a.txt"), kOldA);
  EXPECT_EQ(dir.Read("b.txt"), kOldB);
  for (const auto& [name, before] : {std::pair{"a.txt", a_before}, std::pair{"b.txt", b_before}}) {
    const Look after = LookAt(dir.path() / name);
    EXPECT_EQ(after.inode, before.inode) << name;
    EXPECT_EQ(after.mode, before.mode) << name;
    EXPECT_EQ(after.modified_ns, before.modified_ns) << name;
    EXPECT_EQ(after.links, 1u) << name;
  }
  // The backup went with the undo; nothing else is left.
  EXPECT_THAT(Names(dir.path()), ElementsAre("a.txt", "b.txt"));

  // Nothing more to undo.
  const UndoResult again = Undo(dir.native());
  EXPECT_EQ(again.plan.stamp, "");
  EXPECT_TRUE(again.results.empty());
}

// A chapter with several hard links is rewritten in place; its old bytes are copied and come
// back in place, every link seeing them, with the old modification time.
TEST(BackupUndo, AChapterWithSeveralLinksComesBackInPlace) {
  TempDir dir;
  dir.Write("a.txt", kOldA);
  fs::create_hard_link(dir.path() / "a.txt", dir.path() / "twin");
  const Look before = LookAt(dir.path() / "a.txt");
  const std::vector<WriteOutcome> outcomes = Rewrite(dir, {{"a.txt", kNewA}});
  ASSERT_EQ(outcomes.size(), 1u);
  ASSERT_EQ(outcomes[0].status, WriteStatus::kOk) << outcomes[0].error;
  EXPECT_EQ(dir.Read("twin"), kNewA);
  EXPECT_EQ(ReadFileBytes(dir.path() / ".velmora-backup" / "20240501T073012Z" / "a.txt"), kOldA);

  const UndoResult undo = Undo(dir.native());
  ASSERT_EQ(undo.results.size(), 1u) << (!undo.plan.readable          ? undo.plan.readable.error().text
                                         : undo.plan.problems.empty() ? std::string()
                                                                      : undo.plan.problems[0].why);
  EXPECT_EQ(undo.results[0].restored, 1u);
  EXPECT_EQ(dir.Read("a.txt"), kOldA);
  EXPECT_EQ(dir.Read("twin"), kOldA);
  const Look after = LookAt(dir.path() / "a.txt");
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(after.links, 2u);
  EXPECT_EQ(after.modified_ns, before.modified_ns);
  EXPECT_THAT(Names(dir.path()), ElementsAre("a.txt", "twin"));
}

TEST(BackupUndo, RefusesWithNothingChangedWhenAChapterChangedAfterTheRun) {
  struct Row {
    const char* name;
    std::function<void(const TempDir&)> change;
    std::string why;
  };
  const std::vector<Row> rows = {
      {"appended to", [](const TempDir& dir) { dir.Write("b.txt", kNewB + "more"); }, "changed after the run"},
      {"saved by an editor under the same name, one byte changed",
       [](const TempDir& dir) {
         std::string edited = kNewB;
         edited[0] = 'N';
         dir.Write("b.tmp", edited);
         fs::rename(dir.path() / "b.tmp", dir.path() / "b.txt");
       },
       "changed after the run"},
      {"one byte changed in place, its time put back",
       [](const TempDir& dir) {
         const fs::file_time_type time = fs::last_write_time(dir.path() / "b.txt");
         std::string edited = kNewB;
         edited[0] = 'N';
         WriteFileBytes(dir.path() / "b.txt", edited);
         fs::last_write_time(dir.path() / "b.txt", time);
       },
       "changed after the run"},
      {"deleted", [](const TempDir& dir) { fs::remove(dir.path() / "b.txt"); }, "deleted after the run"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    dir.Write("a.txt", kOldA);
    dir.Write("b.txt", kOldB);
    Rewrite(dir, {{"a.txt", kNewA}, {"b.txt", kNewB}});
    row.change(dir);
    const auto before = Names(dir.path());
    const std::string b_now = dir.Read("b.txt");

    const UndoResult undo = Undo(dir.native());
    ASSERT_EQ(undo.plan.problems.size(), 1u);
    EXPECT_EQ(undo.plan.problems[0].path, dir.Native("b.txt"));
    EXPECT_EQ(undo.plan.problems[0].why, row.why);
    EXPECT_TRUE(undo.results.empty());
    EXPECT_EQ(dir.Read("a.txt"), kNewA);
    EXPECT_EQ(dir.Read("b.txt"), b_now);
    EXPECT_EQ(Names(dir.path()), before);
    EXPECT_THAT(Names(dir.path() / ".velmora-backup" / "20240501T073012Z"), ElementsAre("a.txt", "b.txt"));
  }
}

// A later run that wrote the same bytes again (a run without --backup puts a new file in
// place) changed nothing the undo could lose.
TEST(BackupUndo, AChapterRewrittenWithTheSameBytesIsStillTheRuns) {
  TempDir dir;
  dir.Write("a.txt", kOldA);
  Rewrite(dir, {{"a.txt", kNewA}});
  {
    RunFolders folders;
    ChapterWriter writer(folders);
    const ChapterRead read = ReadChapterFile(dir.Native("a.txt"));
    writer.Stage(dir.Native("a.txt"), *read.file, kNewA);
    ASSERT_EQ(writer.Commit().front().status, WriteStatus::kOk);
  }
  const UndoResult undo = Undo(dir.native());
  EXPECT_TRUE(undo.plan.problems.empty());
  ASSERT_EQ(undo.results.size(), 1u);
  EXPECT_EQ(undo.results[0].restored, 1u);
  EXPECT_EQ(dir.Read("a.txt"), kOldA);
}

// Undo goes back one run at a time: the newest first.
TEST(BackupUndo, TwoRunsComeBackOneAfterTheOther) {
  TempDir dir;
  dir.Write("a.txt", kOldA);
  Rewrite(dir, {{"a.txt", kNewA}});
  Rewrite(dir, {{"a.txt", kNewB}});  // the same second: the second run's stamp gets "-2"
  EXPECT_THAT(Names(dir.path() / ".velmora-backup"), ElementsAre("20240501T073012Z", "20240501T073012Z-2",
                                                                 "20240501T073012Z-2.list", "20240501T073012Z.list"));
  EXPECT_EQ(Undo(dir.native()).plan.stamp, "20240501T073012Z-2");
  EXPECT_EQ(dir.Read("a.txt"), kNewA);
  EXPECT_EQ(Undo(dir.native()).plan.stamp, "20240501T073012Z");
  EXPECT_EQ(dir.Read("a.txt"), kOldA);
  EXPECT_THAT(Names(dir.path()), ElementsAre("a.txt"));
}

// A folder where no backup can be made (a file of the user's holds the backup folder's name):
// none of its chapters is rewritten, and each says why.
TEST(RunBackup, NoChapterIsRewrittenWhereTheBackupCannotBeMade) {
  TempDir dir;
  dir.Write("a.txt", kOldA);
  dir.Write("b.txt", kOldB);
  dir.Write(".velmora-backup", "the user's notes");
  const std::vector<WriteOutcome> outcomes = Rewrite(dir, {{"a.txt", kNewA}, {"b.txt", kNewB}});
  ASSERT_EQ(outcomes.size(), 2u);
  for (const WriteOutcome& outcome : outcomes) {
    SCOPED_TRACE(outcome.path);
    EXPECT_EQ(outcome.status, WriteStatus::kFailed);
    EXPECT_THAT(outcome.error, HasSubstr("its old content cannot be kept: cannot open .velmora-backup"));
  }
  EXPECT_EQ(dir.Read("a.txt"), kOldA);
  EXPECT_EQ(dir.Read("b.txt"), kOldB);
  EXPECT_EQ(dir.Read(".velmora-backup"), "the user's notes");
}

// Another run working in the folder: the undo puts nothing back and says the folder is busy,
// not that it cannot be read; once that run lets go, the undo goes ahead.
TEST(BackupUndo, AFolderAnotherRunHoldsIsLeftAsItIs) {
  TempDir dir;
  dir.Write("a.txt", kOldA);
  Rewrite(dir, {{"a.txt", kNewA}});
  {
    RunFolders other_run;
    ASSERT_TRUE(other_run.TakeFolder(dir.native()).ok());
    const UndoResult undo = Undo(dir.native());
    ASSERT_FALSE(undo.plan.readable.ok());
    EXPECT_TRUE(IsBusy(undo.plan.readable.error()));
    EXPECT_TRUE(undo.results.empty());
    EXPECT_EQ(dir.Read("a.txt"), kNewA);
  }
  const UndoResult undo = Undo(dir.native());
  EXPECT_TRUE(undo.plan.readable.ok()) << undo.plan.readable.error().text;
  EXPECT_EQ(dir.Read("a.txt"), kOldA);
}

// A chapter the run could not keep the old content of is not rewritten at all.
TEST(RunBackup, AChapterWhoseOldContentCannotBeKeptIsNotRewritten) {
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "several links" : "one link");
    TempDir dir;
    dir.Write("a.txt", kOldA);
    dir.Write("b.txt", kOldB);
    if (in_place) fs::create_hard_link(dir.path() / "b.txt", dir.path() / "twin");
    const FaultScope fault([&](WriteStep step, const std::string& path) {
      return step == WriteStep::kKeepOld && path == dir.Native("b.txt") ? EIO : 0;
    });
    const std::vector<WriteOutcome> outcomes = Rewrite(dir, {{"a.txt", kNewA}, {"b.txt", kNewB}});
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].status, WriteStatus::kOk);
    EXPECT_EQ(outcomes[1].status, WriteStatus::kFailed);
    EXPECT_THAT(outcomes[1].error, HasSubstr("old content cannot be kept"));
    EXPECT_EQ(dir.Read("a.txt"), kNewA);
    EXPECT_EQ(dir.Read("b.txt"), kOldB);
    // The undo puts back the one that was rewritten and passes over the other.
    const UndoResult undo = Undo(dir.native());
    ASSERT_EQ(undo.results.size(), 1u);
    EXPECT_EQ(undo.results[0].restored, 1u);
    EXPECT_EQ(dir.Read("a.txt"), kOldA);
    EXPECT_EQ(dir.Read("b.txt"), kOldB);
  }
}

// Where the file system gives no second name, the old file moves into the backup after the
// swap instead (or, where it cannot swap either, is copied there first).
TEST(RunBackup, WithoutHardLinksTheOldFileMovesIntoTheBackup) {
  TempDir dir;
  dir.Write("a.txt", kOldA);
  const Look before = LookAt(dir.path() / "a.txt");
  {
    const FaultScope fault(
        [](WriteStep step, const std::string&) { return step == WriteStep::kKeepOld ? ENOTSUP : 0; });
    const std::vector<WriteOutcome> outcomes = Rewrite(dir, {{"a.txt", kNewA}});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].status, WriteStatus::kOk) << outcomes[0].error;
  }
  EXPECT_EQ(dir.Read("a.txt"), kNewA);
  EXPECT_THAT(Names(dir.path()), ElementsAre(".velmora-backup", "a.txt"));  // no old file left beside
  const fs::path kept = dir.path() / ".velmora-backup" / "20240501T073012Z" / "a.txt";
  EXPECT_EQ(ReadFileBytes(kept), kOldA);
  // The old file itself, where the file system can swap; Windows cannot, so it is a copy there.
  if (!kOnWindows) {
    EXPECT_EQ(LookAt(kept).inode, before.inode);
  }
  Undo(dir.native());
  EXPECT_EQ(dir.Read("a.txt"), kOldA);
}

// A rewrite that fails before anything was kept leaves nothing to put back; one stopped
// between keeping the old file and the swap leaves the chapter as its old file, which the
// backup also names: the undo only lets the backup go.
TEST(BackupUndo, ChaptersNeverReplacedStayAsTheyAre) {
  TempDir dir;
  dir.Write("a.txt", kOldA);
  dir.Write("b.txt", kOldB);
  {
    const FaultScope fault([&](WriteStep step, const std::string& path) {
      return step == WriteStep::kRename && path == dir.Native("a.txt") ? EIO : 0;
    });
    Rewrite(dir, {{"a.txt", kNewA}, {"b.txt", kNewB}});
  }
  EXPECT_EQ(dir.Read("a.txt"), kOldA);
  EXPECT_EQ(dir.Read("b.txt"), kNewB);
  // What a crash between keeping b's old file and the swap leaves: b is its old file.
  const fs::path kept_b = dir.path() / ".velmora-backup" / "20240501T073012Z" / "b.txt";
  fs::remove(dir.path() / "b.txt");
  fs::create_hard_link(kept_b, dir.path() / "b.txt");

  const UndoResult undo = Undo(dir.native());
  EXPECT_TRUE(undo.plan.problems.empty());
  EXPECT_EQ(undo.plan.chapters, 0u);
  ASSERT_EQ(undo.results.size(), 1u);
  EXPECT_EQ(undo.results[0].restored, 0u);
  EXPECT_EQ(dir.Read("a.txt"), kOldA);
  EXPECT_EQ(dir.Read("b.txt"), kOldB);
  EXPECT_EQ(LookAt(dir.path() / "b.txt").links, 1u);
  EXPECT_THAT(Names(dir.path()), ElementsAre("a.txt", "b.txt"));
}

// Makes the list `path` one of the first format, as an earlier version wrote it: no sequence.
void ToFirstFormat(const fs::path& path) {
  std::string list = ReadFileBytes(path);
  list.replace(0, list.find('\n') + 1, "velmora-backup 1\n");
  WriteFileBytes(path, list);
}

// A list that holds no run (what a --backup run of an earlier version left when it was killed,
// out of room or of descriptors right after making it) never blocks the undo: it is passed
// over, named and removed, and the run before it is put back.
TEST(BackupUndo, AListThatHoldsNoRunIsPassedOver) {
  struct Row {
    const char* name;
    std::string list;
    bool with_folder;
  };
  const std::vector<Row> rows = {
      {"empty", "", false},
      {"cut short in its header", "velmora-back", true},
      {"a header alone", "velmora-backup 2 7\n", true},
      {"a header of the first format alone", "velmora-backup 1\n", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    dir.Write("a.txt", kOldA);
    Rewrite(dir, {{"a.txt", kNewA}});
    const fs::path root = dir.path() / ".velmora-backup";
    ToFirstFormat(root / "20240501T073012Z.list");
    WriteFileBytes(root / "20240601T000000Z.list", row.list);
    if (row.with_folder) fs::create_directory(root / "20240601T000000Z");

    const UndoResult undo = Undo(dir.native());
    EXPECT_TRUE(undo.plan.readable.ok()) << undo.plan.readable.error().text;
    EXPECT_EQ(undo.plan.stamp, "20240501T073012Z");
    EXPECT_THAT(undo.plan.skipped, ElementsAre("20240601T000000Z"));
    ASSERT_EQ(undo.results.size(), 1u);
    EXPECT_EQ(undo.results[0].restored, 1u);
    EXPECT_EQ(dir.Read("a.txt"), kOldA);
    EXPECT_THAT(Names(dir.path()), ElementsAre("a.txt"));
  }
  // Garbage is still no list of this program's: the undo is refused.
  TempDir dir;
  dir.Write("a.txt", kOldA);
  Rewrite(dir, {{"a.txt", kNewA}});
  ToFirstFormat(dir.path() / ".velmora-backup" / "20240501T073012Z.list");
  WriteFileBytes(dir.path() / ".velmora-backup" / "20240601T000000Z.list", "not a list\nat all\n");
  const UndoResult undo = Undo(dir.native());
  ASSERT_FALSE(undo.plan.readable.ok());
  EXPECT_FALSE(IsBusy(undo.plan.readable.error()));
  EXPECT_THAT(undo.plan.readable.error().text, HasSubstr("not one this program wrote"));
  EXPECT_TRUE(undo.results.empty());
  EXPECT_EQ(dir.Read("a.txt"), kNewA);
}

// What a run killed while it made its backup leaves (a list not yet named, its empty folder)
// is removed by the next run with a backup; the list a run names starts with its header.
TEST(RunBackup, ALeftoverListIsRemovedAndEveryListIsNamedWhole) {
  TempDir dir;
  dir.Write("a.txt", kOldA);
  const fs::path root = dir.path() / ".velmora-backup";
  fs::create_directories(root / "20240401T000000Z");
  WriteFileBytes(root / "20240401T000000Z.list.new", "velmora-ba");
  Rewrite(dir, {{"a.txt", kNewA}});
  EXPECT_THAT(Names(root), ElementsAre("20240501T073012Z", "20240501T073012Z.list"));
  EXPECT_EQ(ReadFileBytes(root / "20240501T073012Z.list").substr(0, 19), "velmora-backup 2 1\n");
}

// The newest run is the one the folder's sequence says, whatever the clock said: a run made
// after the clock went back is undone first. A list of the first format, with no sequence,
// is older than any with one.
TEST(BackupUndo, RunsAreOrderedByTheirSequenceNotTheClock) {
  TempDir dir;
  dir.Write("a.txt", kOldA);
  Rewrite(dir, {{"a.txt", kNewA}}, "20240501T073012Z");
  Rewrite(dir, {{"a.txt", kNewB}}, "20230101T000000Z");  // the clock went back a year
  EXPECT_EQ(Undo(dir.native()).plan.stamp, "20230101T000000Z");
  EXPECT_EQ(dir.Read("a.txt"), kNewA);
  EXPECT_EQ(Undo(dir.native()).plan.stamp, "20240501T073012Z");
  EXPECT_EQ(dir.Read("a.txt"), kOldA);

  // A run of an earlier version (list of the first format, a later stamp) comes before.
  Rewrite(dir, {{"a.txt", kNewA}}, "20250101T000000Z");
  ToFirstFormat(dir.path() / ".velmora-backup" / "20250101T000000Z.list");
  Rewrite(dir, {{"a.txt", kNewB}}, "20240101T000000Z");
  EXPECT_EQ(Undo(dir.native()).plan.stamp, "20240101T000000Z");
  EXPECT_EQ(dir.Read("a.txt"), kNewA);
  EXPECT_EQ(Undo(dir.native()).plan.stamp, "20250101T000000Z");
  EXPECT_EQ(dir.Read("a.txt"), kOldA);
}

// An undo stopped part way is finished by the next one: a chapter it swapped back before it
// could remove the backup's name (the backup then holds what the run wrote), a chapter
// copied back before its time was set, and a stop request before anything.
TEST(BackupUndo, AnUndoStoppedPartWayIsFinished) {
  {
    SCOPED_TRACE("swapped back, its backup's name not removed");
    TempDir dir;
    dir.Write("a.txt", kOldA);
    dir.Write("b.txt", kOldB);
    const Look before = LookAt(dir.path() / "a.txt");
    Rewrite(dir, {{"a.txt", kNewA}, {"b.txt", kNewB}});
    const fs::path kept = dir.path() / ".velmora-backup" / "20240501T073012Z" / "a.txt";
    fs::rename(kept, dir.path() / "swap");
    fs::rename(dir.path() / "a.txt", kept);
    fs::rename(dir.path() / "swap", dir.path() / "a.txt");
    const UndoResult undo = Undo(dir.native());
    EXPECT_TRUE(undo.plan.problems.empty()) << undo.plan.problems[0].why;
    ASSERT_EQ(undo.results.size(), 1u);
    EXPECT_EQ(undo.results[0].restored, 1u);
    EXPECT_EQ(undo.results[0].already_back, 1u);
    EXPECT_EQ(dir.Read("a.txt"), kOldA);
    EXPECT_EQ(dir.Read("b.txt"), kOldB);
    EXPECT_EQ(LookAt(dir.path() / "a.txt").inode, before.inode);
    EXPECT_THAT(Names(dir.path()), ElementsAre("a.txt", "b.txt"));
  }
  {
    SCOPED_TRACE("copied back, its time not set back");
    TempDir dir;
    dir.Write("a.txt", kOldA);
    fs::create_hard_link(dir.path() / "a.txt", dir.path() / "twin");
    const Look before = LookAt(dir.path() / "a.txt");
    Rewrite(dir, {{"a.txt", kNewA}});
    WriteFileBytes(dir.path() / "a.txt", kOldA);  // in place, as the copy back does
    ASSERT_NE(LookAt(dir.path() / "a.txt").modified_ns, before.modified_ns);
    const UndoResult undo = Undo(dir.native());
    ASSERT_EQ(undo.results.size(), 1u);
    EXPECT_EQ(undo.results[0].already_back, 1u);
    EXPECT_EQ(LookAt(dir.path() / "a.txt").modified_ns, before.modified_ns);
    EXPECT_THAT(Names(dir.path()), ElementsAre("a.txt", "twin"));
  }
  {
    SCOPED_TRACE("a stop request before the first chapter");
    TempDir dir;
    dir.Write("a.txt", kOldA);
    Rewrite(dir, {{"a.txt", kNewA}});
    {
      BackupUndo undo;
      undo.Look(dir.native());
      const std::atomic<bool> stop{true};
      const std::vector<BackupUndo::FolderResult> results = undo.Restore(&stop);
      ASSERT_EQ(results.size(), 1u);
      EXPECT_TRUE(results[0].stopped);
      EXPECT_EQ(results[0].restored, 0u);
    }
    EXPECT_EQ(dir.Read("a.txt"), kNewA);
    EXPECT_EQ(Undo(dir.native()).results.at(0).restored, 1u);
    EXPECT_EQ(dir.Read("a.txt"), kOldA);
  }
}

// The chapters put back are not durable until their folder is flushed: an undo whose flush
// fails is a failure, and the backup stays for another undo, which finds the chapters back.
TEST(BackupUndo, AFolderThatCannotBeFlushedKeepsItsBackup) {
  TempDir dir;
  dir.Write("a.txt", kOldA);
  Rewrite(dir, {{"a.txt", kNewA}});
  {
    const FaultScope fault(
        [](WriteStep step, const std::string&) { return step == WriteStep::kFlushFolder ? EIO : 0; });
    const UndoResult undo = Undo(dir.native());
    ASSERT_EQ(undo.results.size(), 1u);
    EXPECT_EQ(undo.results[0].restored, 1u);
    ASSERT_EQ(undo.results[0].failures.size(), 1u);
    EXPECT_THAT(undo.results[0].failures[0].why, HasSubstr("the backup stays"));
  }
  EXPECT_EQ(dir.Read("a.txt"), kOldA);
  EXPECT_THAT(Names(dir.path()), ElementsAre(".velmora-backup", "a.txt"));
  const UndoResult again = Undo(dir.native());
  ASSERT_EQ(again.results.size(), 1u);
  EXPECT_TRUE(again.results[0].failures.empty());
  EXPECT_EQ(dir.Read("a.txt"), kOldA);
  EXPECT_THAT(Names(dir.path()), ElementsAre("a.txt"));
}

// An old content removed from the backup by hand cannot be put back: the chapter is named,
// the others are put back. A second name of a file copied once in the run is no such gap:
// it comes back with the first.
TEST(BackupUndo, AChapterWhoseOldContentIsGoneIsNamed) {
  TempDir dir;
  dir.Write("a.txt", kOldA);
  dir.Write("b.txt", kOldB);
  dir.Write("c.txt", kOldA);
  fs::create_hard_link(dir.path() / "c.txt", dir.path() / "twin.txt");
  Rewrite(dir, {{"a.txt", kNewA}, {"b.txt", kNewB}, {"c.txt", kNewA}, {"twin.txt", kNewA}});
  fs::remove(dir.path() / ".velmora-backup" / "20240501T073012Z" / "b.txt");
  const UndoResult undo = Undo(dir.native());
  EXPECT_TRUE(undo.plan.problems.empty());
  ASSERT_EQ(undo.results.size(), 1u);
  EXPECT_EQ(undo.results[0].restored, 2u);
  ASSERT_EQ(undo.results[0].missing.size(), 1u);
  EXPECT_EQ(undo.results[0].missing[0].path, dir.Native("b.txt"));
  EXPECT_EQ(dir.Read("a.txt"), kOldA);
  EXPECT_EQ(dir.Read("c.txt"), kOldA);
  EXPECT_EQ(dir.Read("twin.txt"), kOldA);
  EXPECT_EQ(dir.Read("b.txt"), kNewB);
}

// A chapter rewritten twice in one run (met again through a link) keeps its oldest content,
// and the undo compares it with what the second rewrite wrote: the list's last line for it.
TEST(BackupUndo, AChapterRewrittenTwiceInOneRunComesBack) {
  TempDir dir;
  dir.Write("a.txt", kOldA);
  {
    RunFolders folders;
    RunBackup backup("20240501T073012Z");
    for (const std::string& bytes : {kNewA, kNewB}) {
      ChapterWriter writer(folders, &backup);
      const ChapterRead read = ReadChapterFile(dir.Native("a.txt"));
      ASSERT_EQ(writer.Stage(dir.Native("a.txt"), *read.file, bytes).status, WriteStatus::kOk);
      ASSERT_EQ(writer.Commit().at(0).status, WriteStatus::kOk);
    }
  }
  EXPECT_EQ(dir.Read("a.txt"), kNewB);
  const UndoResult undo = Undo(dir.native());
  EXPECT_TRUE(undo.plan.problems.empty()) << undo.plan.problems[0].why;
  EXPECT_EQ(dir.Read("a.txt"), kOldA);
}

// Where the file system can neither swap two names nor give a file a second name (FAT file
// systems of e-readers), the old content is kept by copy before the chapter is replaced; and
// where it has second names but no swap, the second name the backup gives the old file is not
// taken for another program's change.
TEST(RunBackup, WithoutSwapsTheOldContentIsStillKept) {
  for (const bool links : {false, true}) {
    SCOPED_TRACE(links ? "second names, no swap" : "neither swaps nor second names");
    TempDir dir;
    dir.Write("a.txt", kOldA);
    {
      const FaultScope fault([&](WriteStep step, const std::string&) {
        if (step == WriteStep::kSwap) return ENOTSUP;
        return step == WriteStep::kKeepOld && !links ? ENOTSUP : 0;
      });
      const std::vector<WriteOutcome> outcomes = Rewrite(dir, {{"a.txt", kNewA}});
      ASSERT_EQ(outcomes.size(), 1u);
      EXPECT_EQ(outcomes[0].status, WriteStatus::kOk) << outcomes[0].error;
    }
    EXPECT_EQ(dir.Read("a.txt"), kNewA);
    EXPECT_EQ(ReadFileBytes(dir.path() / ".velmora-backup" / "20240501T073012Z" / "a.txt"), kOldA);
    EXPECT_THAT(Names(dir.path()), ElementsAre(".velmora-backup", "a.txt"));
    const UndoResult undo = Undo(dir.native());
    ASSERT_EQ(undo.results.size(), 1u);
    EXPECT_EQ(undo.results[0].restored, 1u);
    EXPECT_EQ(dir.Read("a.txt"), kOldA);
    EXPECT_THAT(Names(dir.path()), ElementsAre("a.txt"));
  }
}

}  // namespace
}  // namespace velmora::files
