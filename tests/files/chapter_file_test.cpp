// SPDX-License-Identifier: MIT
#include "files/chapter_read.h"
#include "files/chapter_writer.h"
#include "files/run_folders.h"
#include "files/write_faults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "files/staging.h"
#include "tests/support/temp_dir.h"

namespace velmora::files {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ReadFileBytes;
using velmora::testing::TempDir;

const std::string kOriginal = "\xB5\xDA\xD2\xBB\xD5\xC2\r\nold text\r\n";
const std::string kNew = "new text, somewhat longer than the old one\r\n";

// Every name in the directory: a temporary file left behind shows up here.
std::vector<std::string> Names(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// Sets a fault hook for the lifetime of the object.
class FaultScope {
 public:
  explicit FaultScope(WriteFaultHook hook) { SetWriteFaultHookForTesting(std::move(hook)); }
  ~FaultScope() { SetWriteFaultHookForTesting(nullptr); }
};

TEST(ReadChapterFile, Cases) {
  TempDir dir;
  dir.Write("text.txt", kOriginal);
  dir.Write("empty.txt", "");
  dir.Write("utf16.txt", std::string("\xFF\xFE"
                                     "a\0b\0",
                                     6));
  dir.Write("nul.txt", std::string("a\0b", 3));
  dir.Write("utf16-nul.txt", std::string("\xFF\xFE"
                                         "a\0\0\0",
                                         6));
  fs::create_directory(dir.path() / "folder");
  struct Row {
    const char* name;
    std::string file;
    ReadStatus status;
    std::string bytes;
  };
  const std::vector<Row> rows = {
      {"whole text", "text.txt", ReadStatus::kOk, kOriginal},
      {"empty file", "empty.txt", ReadStatus::kOk, ""},
      {"UTF-16 after its byte-order mark: zero bytes inside its units", "utf16.txt", ReadStatus::kOk,
       std::string("\xFF\xFE"
                   "a\0b\0",
                   6)},
      {"NUL byte: left alone", "nul.txt", ReadStatus::kHoldsNul, ""},
      {"NUL character in UTF-16: left alone", "utf16-nul.txt", ReadStatus::kHoldsNul, ""},
      {"missing", "gone.txt", ReadStatus::kUnreadable, ""},
      {"a folder", "folder", ReadStatus::kUnreadable, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ChapterRead read = ReadChapterFile(dir.Native(row.file));
    EXPECT_EQ(read.status, row.status);
    EXPECT_EQ(read.bytes, row.bytes);
    EXPECT_EQ(read.error.empty(), row.status == ReadStatus::kOk);
  }
  EXPECT_EQ(ReadChapterFile("").status, ReadStatus::kUnreadable);
}

TEST(ReadChapterText, StopsAtTheFirstNulAndGivesEmptyOnFailure) {
  TempDir dir;
  dir.Write("nul.txt", std::string("ab\0cd", 5));
  dir.Write("first.txt", std::string("\0cd", 3));
  EXPECT_EQ(ReadChapterText(dir.Native("nul.txt")), "ab");
  EXPECT_EQ(ReadChapterText(dir.Native("first.txt")), "");
  EXPECT_EQ(ReadChapterText(dir.Native("missing.txt")), "");
  EXPECT_EQ(ReadChapterText(""), "");
}

TEST(WriteChapterText, RewritesCreatesAndEmpties) {
  TempDir dir;
  dir.Write("a.txt", kOriginal);
  EXPECT_TRUE(WriteChapterText(dir.Native("a.txt"), kNew));
  EXPECT_EQ(dir.Read("a.txt"), kNew);
  EXPECT_TRUE(WriteChapterText(dir.Native("new.txt"), "lf only\n"));
  EXPECT_EQ(dir.Read("new.txt"), "lf only\n");
  EXPECT_TRUE(WriteChapterText(dir.Native("a.txt"), ""));
  EXPECT_TRUE(fs::exists(dir.path() / "a.txt"));
  EXPECT_EQ(fs::file_size(dir.path() / "a.txt"), 0u);
  EXPECT_FALSE(WriteChapterText("", "x"));
  EXPECT_FALSE(WriteChapterText(dir.Native("no-such-folder/a.txt"), "x"));
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a.txt", "new.txt"}));
}

TEST(ChapterWriter, KeepsPermissionBits) {
  TempDir dir;
  for (const mode_t mode : {0600, 0640, 0664, 0602, 0777}) {
    SCOPED_TRACE(mode);
    const fs::path file = dir.Write("c.txt", kOriginal);
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    ASSERT_TRUE(WriteChapterText(file.string(), kNew));
    EXPECT_EQ(ReadFileBytes(file), kNew);
    EXPECT_EQ(ModeOf(file), mode);
  }
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"c.txt"});
}

TEST(ChapterWriter, KeepsOwnerWhenPrivileged) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs privileges";
  TempDir dir;
  const fs::path file = dir.Write("owned.txt", kOriginal);
  ASSERT_EQ(::chown(file.c_str(), 4321, 8765), 0);
  ASSERT_TRUE(WriteChapterText(file.string(), kNew));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
  EXPECT_EQ(ReadFileBytes(file), kNew);
}

// Also for root, which could write it anyway.
TEST(ChapterWriter, ReadOnlyChapterIsLeftAsItIs) {
  TempDir dir;
  const fs::path file = dir.Write("ro.txt", kOriginal);
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  RunFolders folders;
  ChapterWriter writer(folders);
  const WriteOutcome outcome = writer.Stage(file.string(), kNew);
  EXPECT_EQ(outcome.status, WriteStatus::kReadOnly);
  EXPECT_EQ(writer.staged_count(), 0u);
  EXPECT_TRUE(writer.Commit().empty());
  EXPECT_EQ(ReadFileBytes(file), kOriginal);
  EXPECT_EQ(ModeOf(file), 0444u);
  EXPECT_FALSE(WriteChapterText(file.string(), kNew));
  EXPECT_EQ(ReadFileBytes(file), kOriginal);
}

TEST(ChapterWriter, SymbolicLinkStaysALinkAndItsTargetIsRewritten) {
  TempDir dir;
  const fs::path target = dir.Write("real/chapter.txt", kOriginal);
  const fs::path link = dir.path() / "link.txt";
  fs::create_symlink("real/chapter.txt", link);
  ASSERT_TRUE(WriteChapterText(link.string(), kNew));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), fs::path("real/chapter.txt"));
  EXPECT_EQ(ReadFileBytes(target), kNew);
  EXPECT_EQ(Names(dir.path() / "real"), std::vector<std::string>{"chapter.txt"});
}

TEST(ChapterWriter, DanglingLinkCreatesNothing) {
  TempDir dir;
  fs::create_symlink("nowhere.txt", dir.path() / "dangling.txt");
  EXPECT_FALSE(WriteChapterText(dir.Native("dangling.txt"), kNew));
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere.txt"));
}

TEST(ChapterWriter, HardLinksKeepSharingTheNewContent) {
  TempDir dir;
  const fs::path first = dir.Write("first.txt", kOriginal);
  const fs::path second = dir.path() / "second.txt";
  fs::create_hard_link(first, second);
  ASSERT_TRUE(WriteChapterText(first.string(), kNew));
  EXPECT_EQ(ReadFileBytes(second), kNew);
  EXPECT_EQ(fs::hard_link_count(first), 2u);
  EXPECT_TRUE(fs::equivalent(first, second));
  ASSERT_TRUE(WriteChapterText(second.string(), "short"));
  EXPECT_EQ(ReadFileBytes(first), "short") << "a shorter content is cut to its length";
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"first.txt", "second.txt"}));
}

// A chapter that vanishes after it was read must not come back: not when it goes before it
// is staged (a batch run refuses to create), nor before the commit (it existed when staged,
// so it is replaced, never created). A plain write to a missing path still creates it.
TEST(ChapterWriter, AVanishedChapterIsNeverCreatedAnew) {
  struct Row {
    const char* name;
    WriteStep vanishes_before;
    MissingChapter missing;
    WriteStatus stage_status;
  };
  const std::vector<Row> rows = {
      {"before staging", WriteStep::kExamine, MissingChapter::kRefuse, WriteStatus::kFailed},
      {"before the commit", WriteStep::kRename, MissingChapter::kRefuse, WriteStatus::kOk},
      {"before the commit of a plain write", WriteStep::kRename, MissingChapter::kCreate, WriteStatus::kOk},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const fs::path file = dir.Write("c.txt", kOriginal);
    FaultScope faults([&](WriteStep step, const std::string&) {
      if (step == row.vanishes_before) fs::remove(file);
      return 0;
    });
    RunFolders folders;
    ChapterWriter writer(folders);
    const WriteOutcome staged = writer.Stage(file.string(), kNew, row.missing);
    EXPECT_EQ(staged.status, row.stage_status);
    const auto outcomes = writer.Commit();
    if (row.stage_status == WriteStatus::kOk) {
      ASSERT_EQ(outcomes.size(), 1u);
      EXPECT_EQ(outcomes[0].status, WriteStatus::kFailed);
      EXPECT_FALSE(outcomes[0].error.empty());
    } else {
      EXPECT_FALSE(staged.error.empty());
      EXPECT_TRUE(outcomes.empty());
    }
    EXPECT_TRUE(Names(dir.path()).empty()) << "created anew, or a temporary file left";
  }

  TempDir dir;
  RunFolders folders;
  ChapterWriter writer(folders);
  EXPECT_EQ(writer.Stage(dir.Native("missing.txt"), kNew, MissingChapter::kRefuse).status, WriteStatus::kFailed);
  EXPECT_EQ(writer.Stage(dir.Native("made.txt"), kNew).status, WriteStatus::kOk);
  writer.Commit();
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"made.txt"});
}

TEST(ChapterWriter, NotARegularFileIsNotWritten) {
  TempDir dir;
  fs::create_directory(dir.path() / "folder");
  RunFolders folders;
  ChapterWriter writer(folders);
  EXPECT_EQ(writer.Stage(dir.Native("folder"), kNew).status, WriteStatus::kFailed);
  EXPECT_EQ(writer.Stage("", kNew).status, WriteStatus::kFailed);
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
}

// A failure at any step before the chapter's first byte changes leaves its original bytes,
// its mode and no file of the run, on both paths: the swap of a new file, and the recorded
// in-place rewrite of a chapter with several hard links. Nothing falls back to an
// unprotected write.
TEST(ChapterWriter, FailureAtAnyStepKeepsTheOriginal) {
  struct Row {
    const char* name;
    WriteStep failing;
    bool hard_link;
    WriteStatus stage_status;
  };
  const std::vector<Row> rows = {
      {"creating the new file", WriteStep::kCreateTemp, false, WriteStatus::kFailed},
      {"writing the new file", WriteStep::kWriteTemp, false, WriteStatus::kFailed},
      {"flush", WriteStep::kFlush, false, WriteStatus::kOk},
      {"naming the new file", WriteStep::kLink, false, WriteStatus::kOk},
      {"rename", WriteStep::kRename, false, WriteStatus::kOk},
      {"hard link: creating the copy", WriteStep::kCreateTemp, true, WriteStatus::kFailed},
      {"hard link: flush", WriteStep::kFlush, true, WriteStatus::kOk},
      {"hard link: naming the copy", WriteStep::kLink, true, WriteStatus::kOk},
      {"hard link: writing the record", WriteStep::kRecord, true, WriteStatus::kOk},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const fs::path file = dir.Write("c.txt", kOriginal);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    if (row.hard_link) fs::create_hard_link(file, dir.path() / "twin.txt");
    const auto names_before = Names(dir.path());
    FaultScope faults([&](WriteStep step, const std::string&) { return step == row.failing ? EIO : 0; });
    RunFolders folders;
    ChapterWriter writer(folders);
    EXPECT_EQ(writer.Stage(file.string(), kNew).status, row.stage_status);
    const auto outcomes = writer.Commit();
    if (row.stage_status == WriteStatus::kOk) {
      ASSERT_EQ(outcomes.size(), 1u);
      EXPECT_EQ(outcomes[0].status, WriteStatus::kFailed);
      EXPECT_EQ(outcomes[0].path, file.string());
      EXPECT_FALSE(outcomes[0].error.empty());
    }
    EXPECT_EQ(ReadFileBytes(file), kOriginal);
    EXPECT_EQ(ModeOf(file), 0640u);
    EXPECT_EQ(Names(dir.path()), names_before);
  }
}

TEST(ChapterWriter, GroupCommitReportsEachChapterInOrder) {
  TempDir dir;
  std::vector<std::string> paths;
  for (const char* name : {"1.txt", "2.txt", "3.txt"}) paths.push_back(dir.Write(name, kOriginal).string());
  // The second chapter's rename fails; the others go through.
  FaultScope faults([&](WriteStep step, const std::string& path) {
    return step == WriteStep::kRename && path == paths[1] ? ENOSPC : 0;
  });
  RunFolders folders;
  ChapterWriter writer(folders);
  for (const std::string& path : paths) ASSERT_EQ(writer.Stage(path, kNew + path).status, WriteStatus::kOk);
  EXPECT_EQ(writer.staged_count(), 3u);
  EXPECT_EQ(writer.staged_bytes(), 3 * kNew.size() + paths[0].size() + paths[1].size() + paths[2].size());
  EXPECT_EQ(ReadFileBytes(paths[0]), kOriginal) << "nothing visible changes before the commit";
  const auto outcomes = writer.Commit();
  ASSERT_EQ(outcomes.size(), 3u);
  const WriteStatus expected[] = {WriteStatus::kOk, WriteStatus::kFailed, WriteStatus::kOk};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(outcomes[i].path, paths[i]);
    EXPECT_EQ(outcomes[i].status, expected[i]);
  }
  EXPECT_EQ(ReadFileBytes(paths[0]), kNew + paths[0]);
  EXPECT_EQ(ReadFileBytes(paths[1]), kOriginal);
  EXPECT_EQ(ReadFileBytes(paths[2]), kNew + paths[2]);
  EXPECT_EQ(writer.staged_count(), 0u);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"1.txt", "2.txt", "3.txt"}));
}

TEST(ChapterWriter, DiscardsWhatWasNotCommitted) {
  TempDir dir;
  const fs::path file = dir.Write("c.txt", kOriginal);
  {
    RunFolders folders;
    ChapterWriter writer(folders);
    ASSERT_EQ(writer.Stage(file.string(), kNew).status, WriteStatus::kOk);
    for (const std::string& name : Names(dir.path())) {
      EXPECT_TRUE(name == "c.txt" || IsStagingFileName(name)) << name;
    }
  }
  EXPECT_EQ(ReadFileBytes(file), kOriginal);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"c.txt"});
}

TEST(IsStagingFileName, OnlyTheExactPattern) {
  struct Row {
    const char* name;
    bool staging;
  };
  const Row rows[] = {
      {".velmora-0123456789abcdef.tmp", true},
      {".velmora-0123456789abcdef.copy", true},
      {".velmora-0123456789abcdef.pending", true},
      {".velmora-0123456789ABCDEF.tmp", false},
      {".velmora-0123456789abcde.tmp", false},
      {".velmora-0123456789abcdef0.tmp", false},
      {".velmora-0123456789abcdef.tmp.txt", false},
      {".velmora-0123456789abcdef", false},
      {"velmora-0123456789abcdef.tmp", false},
      {".chapter.txt.tmp-abcd1234", false},
      {"第01章.txt", false},
      {"", false},
  };
  for (const Row& row : rows) EXPECT_EQ(IsStagingFileName(row.name), row.staging) << row.name;
}

// The name of the run's own files never grows with the chapter's: a name of 250 bytes (and
// of 255, the most a name may have) is rewritten crash-safely, alone and with a hard link.
TEST(ChapterWriter, LongNamesAreRewrittenCrashSafely) {
  for (const std::size_t length : {250u, 255u}) {
    for (const bool hard_link : {false, true}) {
      SCOPED_TRACE(std::to_string(length) + (hard_link ? " bytes, hard link" : " bytes"));
      TempDir dir;
      const std::string name = std::string(length - 4, 'n') + ".txt";
      const fs::path file = dir.Write(name, kOriginal);
      if (hard_link) fs::create_hard_link(file, dir.path() / "twin.txt");
      std::vector<WriteStep> steps;
      FaultScope faults([&](WriteStep step, const std::string&) {
        steps.push_back(step);
        return 0;
      });
      ASSERT_TRUE(WriteChapterText(file.string(), kNew));
      EXPECT_EQ(ReadFileBytes(file), kNew);
      const WriteStep protected_step = hard_link ? WriteStep::kRecord : WriteStep::kRename;
      EXPECT_NE(std::find(steps.begin(), steps.end(), protected_step), steps.end());
      EXPECT_EQ(Names(dir.path()).size(), hard_link ? 2u : 1u);
    }
  }
}

// Sets up a chapter of two and a half in-place pieces with a hard link, whose new content
// differs from the old at every piece, so that a rewrite stopped part way is torn.
struct TwinChapter {
  explicit TwinChapter(const TempDir& dir)
      : old_bytes(std::size_t{5} << 19, 'o'), new_bytes((std::size_t{5} << 19) - 7, 'N') {
    file = dir.Write("c.txt", old_bytes);
    fs::create_hard_link(file, dir.path() / "twin.txt");
  }
  std::string old_bytes;
  std::string new_bytes;
  fs::path file;
};

// A recorded in-place rewrite that fails after its first piece is finished at once from its
// copy; when that fails too, the record and the copy stay, and the next run that takes the
// folder finishes the rewrite before anything else.
TEST(ChapterWriter, AnInPlaceRewriteStoppedPartWayIsFinished) {
  {
    SCOPED_TRACE("finished at once");
    TempDir dir;
    const TwinChapter twin(dir);
    int failures = 1;
    FaultScope faults([&](WriteStep step, const std::string&) {
      return step == WriteStep::kWriteInPlace && failures-- > 0 ? EIO : 0;
    });
    EXPECT_TRUE(WriteChapterText(twin.file.string(), twin.new_bytes));
    EXPECT_EQ(ReadFileBytes(twin.file), twin.new_bytes);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"c.txt", "twin.txt"}));
  }
  {
    SCOPED_TRACE("finished by the next run");
    TempDir dir;
    const TwinChapter twin(dir);
    {
      FaultScope faults([&](WriteStep step, const std::string&) { return step == WriteStep::kWriteInPlace ? EIO : 0; });
      RunFolders folders;
      ChapterWriter writer(folders);
      ASSERT_EQ(writer.Stage(twin.file.string(), twin.new_bytes).status, WriteStatus::kOk);
      const auto outcomes = writer.Commit();
      ASSERT_EQ(outcomes.size(), 1u);
      EXPECT_EQ(outcomes[0].status, WriteStatus::kFailed);
      EXPECT_THAT(outcomes[0].error, ::testing::HasSubstr("the next run finishes"));
    }
    const std::string torn = ReadFileBytes(twin.file);
    EXPECT_NE(torn, twin.old_bytes);
    EXPECT_NE(torn, twin.new_bytes);
    EXPECT_EQ(Names(dir.path()).size(), 4u) << "the copy and the record stay";

    RunFolders dry_run(RunFolders::Use::kLookOnly);
    ASSERT_TRUE(dry_run.TakeFolder(dir.path().string()).ok());
    const ChapterRead seen = ReadChapterFile(twin.file.string());
    ASSERT_TRUE(seen.file);
    const auto refusal = dry_run.WhyNotWritable(*seen.file);
    ASSERT_TRUE(refusal) << "a dry run repairs nothing and says so";
    EXPECT_EQ(ReadFileBytes(twin.file), torn);
    EXPECT_TRUE(dry_run.repairs().empty());
  }
}

// A file as a killed run leaves it: named with digits that carry the run's mark (bound to the
// file's own number); gives the digits.
std::string WriteMarkedLeftover(const TempDir& dir, std::string_view suffix, std::string_view bytes) {
  const fs::path made = dir.Write("unmarked-leftover", bytes);
  struct stat st {};
  ::stat(made.c_str(), &st);
  const std::string digits = MarkedDigits(st.st_ino, 0);
  fs::rename(made, dir.path() / StagingName(digits, suffix));
  return digits;
}

TEST(RunFolders, TheNextRunFinishesARecordedRewriteAndRemovesLeftovers) {
  TempDir dir;
  const TwinChapter twin(dir);
  FaultScope faults([&](WriteStep step, const std::string&) { return step == WriteStep::kWriteInPlace ? EIO : 0; });
  {
    RunFolders folders;
    ChapterWriter writer(folders);
    ASSERT_EQ(writer.Stage(twin.file.string(), twin.new_bytes).status, WriteStatus::kOk);
    writer.Commit();
  }
  SetWriteFaultHookForTesting(nullptr);
  const std::string tmp = WriteMarkedLeftover(dir, ".tmp", "a killed run's new content");
  const std::string copy = WriteMarkedLeftover(dir, ".copy", "the copy of a record cut short");
  dir.Write(StagingName(copy, ".pending"), "velmora pending rewrite 1\ninode 1\nsi");  // cut short
  WriteMarkedLeftover(dir, ".copy", "a copy whose record was never written");
  dir.Write(".velmora-0000000000000dd.tmp", "not the pattern: a file of the user's");
  // The pattern, but no mark: a file of the user's that merely looks like a leftover.
  dir.Write(".velmora-0123456789abcdef.tmp", "notes");
  dir.Write(".velmora-0123456789abcdef.pending", "velmora pending rewrite 1\ninode 1\nsi");

  RunFolders folders;
  EXPECT_TRUE(folders.TakeFolder(dir.path().string()).ok());
  EXPECT_EQ(ReadFileBytes(twin.file), twin.new_bytes);
  EXPECT_EQ(ReadFileBytes(dir.path() / "twin.txt"), twin.new_bytes);
  ASSERT_EQ(folders.repairs().size(), 1u);
  EXPECT_EQ(folders.repairs()[0].path, twin.file.string());
  EXPECT_TRUE(folders.repairs()[0].finished);
  EXPECT_EQ(Names(dir.path()),
            (std::vector<std::string>{".velmora-0000000000000dd.tmp", ".velmora-0123456789abcdef.pending",
                                      ".velmora-0123456789abcdef.tmp", "c.txt", "twin.txt"}));
  EXPECT_EQ(dir.Read(".velmora-0123456789abcdef.tmp"), "notes");
  // The test's four, and the record and copy of the rewrite finished.
  EXPECT_EQ(folders.removed_leftovers().size(), 6u);
  for (const std::string& removed : folders.removed_leftovers()) {
    EXPECT_EQ(removed.rfind(dir.path().string() + "/.velmora-", 0), 0u) << removed;
  }
  EXPECT_NE(std::find(folders.removed_leftovers().begin(), folders.removed_leftovers().end(),
                      (dir.path() / StagingName(tmp, ".tmp")).string()),
            folders.removed_leftovers().end());
}

// A record whose chapter is another file by now (replaced since the kill) no longer applies:
// it is dropped and the file that took the chapter's name is left alone.
TEST(RunFolders, ARecordForAReplacedChapterIsDropped) {
  TempDir dir;
  const TwinChapter twin(dir);
  {
    FaultScope faults([&](WriteStep step, const std::string&) { return step == WriteStep::kFinish ? EIO : 0; });
    ASSERT_TRUE(WriteChapterText(twin.file.string(), twin.new_bytes));
  }
  ASSERT_EQ(Names(dir.path()).size(), 4u) << "the record and the copy, as after a crash at the end";
  fs::remove(twin.file);
  dir.Write("c.txt", "another file now");
  RunFolders folders;
  EXPECT_TRUE(folders.TakeFolder(dir.path().string()).ok());
  EXPECT_EQ(dir.Read("c.txt"), "another file now");
  EXPECT_TRUE(folders.repairs().empty());
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"c.txt", "twin.txt"}));
}

// What the next run does with a recorded in-place rewrite depends on what the chapter holds:
// its old content or one torn by the rewrite is finished; the new content is left as it is
// (also when the copy is gone: the record must not block the chapter for good); anything else
// was written after the kill, and is never overwritten: the chapter stays as it is, the new
// content is set aside in the backup folder, and the chapter is named.
TEST(RunFolders, ARecordedRewriteIsFinishedOnlyOverWhatItMayOverwrite) {
  struct Row {
    const char* name;
    std::function<std::string(const TwinChapter&)> chapter;  // what the chapter holds after the kill
    bool copy_lost = false;
    bool finished = true;  // else refused, the chapter kept as it was
  };
  const std::size_t piece = std::size_t{1} << 20;
  auto torn = [piece](const TwinChapter& twin) {
    return twin.new_bytes.substr(0, piece) + twin.old_bytes.substr(piece);
  };
  const std::vector<Row> rows = {
      {"killed before its first byte", [](const TwinChapter& twin) { return twin.old_bytes; }},
      {"killed after its first piece", torn},
      {"killed before its record went", [](const TwinChapter& twin) { return twin.new_bytes; }},
      {"its record left when its copy had gone", [](const TwinChapter& twin) { return twin.new_bytes; }, true},
      {"a note appended after a kill before its first byte",
       [](const TwinChapter& twin) { return twin.old_bytes + "\xB1\xCA\xBC\xC7\n"; }, false, false},
      {"a note appended to a torn chapter",
       [torn](const TwinChapter& twin) { return torn(twin) + "\xB1\xCA\xBC\xC7\n"; }, false, false},
      {"killed part way through its first piece, on a block boundary",
       [](const TwinChapter& twin) { return twin.new_bytes.substr(0, 8192) + twin.old_bytes.substr(8192); }},
      {"killed after its last piece, before the chapter was cut",
       [](const TwinChapter& twin) { return twin.new_bytes + twin.old_bytes.substr(twin.new_bytes.size()); }},
      {"one byte changed in the block just past where the rewrite stopped",
       [torn, piece](const TwinChapter& twin) {
         std::string edited = torn(twin);
         edited[piece + 10] = 'O';
         return edited;
       },
       false, false},
      {"one byte changed in its first block, killed before its first byte",
       [](const TwinChapter& twin) {
         std::string edited = twin.old_bytes;
         edited[100] = 'O';
         return edited;
       },
       false, false},
      {"torn inside a block, as a power cut may leave it",
       [piece](const TwinChapter& twin) {
         return twin.new_bytes.substr(0, piece + 100) + twin.old_bytes.substr(piece + 100);
       },
       false, false},
      {"one byte changed just past the new content, its last piece written",
       [](const TwinChapter& twin) {
         std::string edited = twin.new_bytes + twin.old_bytes.substr(twin.new_bytes.size());
         edited[twin.new_bytes.size() + 1] = 'O';
         return edited;
       },
       false, false},
      {"one byte changed in place, far past where the rewrite stopped",
       [](const TwinChapter& twin) {
         std::string edited = twin.old_bytes;
         edited[std::size_t{2} << 20] = 'O';
         return edited;
       },
       false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const TwinChapter twin(dir);
    {
      FaultScope faults([&](WriteStep step, const std::string&) { return step == WriteStep::kFinish ? EIO : 0; });
      ASSERT_TRUE(WriteChapterText(twin.file.string(), twin.new_bytes));
    }
    std::vector<std::string> left = Names(dir.path());
    ASSERT_EQ(left.size(), 4u) << "the record and the copy, as after a crash";
    const std::string state = row.chapter(twin);
    velmora::testing::WriteFileBytes(twin.file, state);  // in place: the same file
    if (row.copy_lost) {
      for (const std::string& name : left)
        if (name.ends_with(".copy")) fs::remove(dir.path() / name);
    }

    RunFolders folders;
    ASSERT_TRUE(folders.TakeFolder(dir.path().string()).ok());
    ASSERT_EQ(folders.repairs().size(), 1u);
    EXPECT_EQ(folders.repairs()[0].path, twin.file.string());
    EXPECT_EQ(folders.repairs()[0].finished, row.finished) << folders.repairs()[0].detail;
    EXPECT_EQ(ReadFileBytes(twin.file), row.finished ? twin.new_bytes : state);
    EXPECT_EQ(ReadFileBytes(dir.path() / "twin.txt"), ReadFileBytes(twin.file));
    // Nothing blocks the chapter afterwards.
    const ChapterRead seen = ReadChapterFile(twin.file.string());
    ASSERT_TRUE(seen.file);
    EXPECT_FALSE(folders.WhyNotWritable(*seen.file));
    if (row.finished) {
      EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"c.txt", "twin.txt"}));
    } else {
      EXPECT_THAT(folders.repairs()[0].detail, ::testing::HasSubstr("changed after the run was killed"));
      EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{".velmora-backup", "c.txt", "twin.txt"}));
      if (!fs::is_directory(dir.path() / ".velmora-backup")) continue;  // the next row all the same
      const std::vector<std::string> kept = Names(dir.path() / ".velmora-backup");
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_THAT(folders.repairs()[0].detail, ::testing::HasSubstr(kept[0]));
      EXPECT_EQ(ReadFileBytes(dir.path() / ".velmora-backup" / kept[0]), twin.new_bytes);
    }
  }
}

// A copy that is no longer what its record says cannot finish the rewrite, and that is a
// failure, not a refusal: the chapter stays as it is, the record and the copy stay for a later
// run, and until then the chapter is not rewritten.
TEST(RunFolders, ARecordedRewriteWhoseCopyIsDamagedStaysForALaterRun) {
  TempDir dir;
  const TwinChapter twin(dir);
  {
    FaultScope faults([&](WriteStep step, const std::string&) { return step == WriteStep::kFinish ? EIO : 0; });
    ASSERT_TRUE(WriteChapterText(twin.file.string(), twin.new_bytes));
  }
  const std::vector<std::string> left = Names(dir.path());
  ASSERT_EQ(left.size(), 4u) << "the record and the copy, as after a crash";
  velmora::testing::WriteFileBytes(twin.file, twin.old_bytes);  // killed before its first byte
  for (const std::string& name : left) {
    if (!name.ends_with(".copy")) continue;
    std::string damaged = twin.new_bytes;
    damaged[damaged.size() / 2] = 'x';
    velmora::testing::WriteFileBytes(dir.path() / name, damaged);  // in place: its mark stays
  }

  RunFolders folders;
  ASSERT_TRUE(folders.TakeFolder(dir.path().string()).ok());
  ASSERT_EQ(folders.repairs().size(), 1u);
  EXPECT_FALSE(folders.repairs()[0].finished);
  EXPECT_EQ(folders.repairs()[0].detail, "its new content is damaged");
  EXPECT_EQ(ReadFileBytes(twin.file), twin.old_bytes);
  EXPECT_EQ(Names(dir.path()), left);
  const ChapterRead seen = ReadChapterFile(twin.file.string());
  ASSERT_TRUE(seen.file);
  const std::optional<WriteOutcome> refusal = folders.WhyNotWritable(*seen.file);
  ASSERT_TRUE(refusal);
  EXPECT_THAT(refusal->error, ::testing::HasSubstr("an interrupted rewrite of it is not finished"));
}

// A record this run cannot read (another user's, 0600, as a run of root's leaves it in a
// folder of the user's) says nothing of the chapter: it is neither taken for one cut short by
// a crash nor removed. The record and its copy stay, the chapter its mark is bound to is left
// as it is, named, and not rewritten, until a run that can read the record finishes it.
TEST(RunFolders, ARecordThatCannotBeReadStaysAndItsChapterIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to leave a record another user cannot read";
  TempDir dir;
  const TwinChapter twin(dir);
  {
    FaultScope faults([&](WriteStep step, const std::string&) { return step == WriteStep::kWriteInPlace ? EIO : 0; });
    RunFolders folders;
    ChapterWriter writer(folders);
    ASSERT_EQ(writer.Stage(twin.file.string(), twin.new_bytes).status, WriteStatus::kOk);
    writer.Commit();
  }
  const std::string torn = ReadFileBytes(twin.file);
  const std::vector<std::string> left = Names(dir.path());
  ASSERT_EQ(left.size(), 4u) << "the record and the copy, as after a kill";
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  ASSERT_EQ(::chown(twin.file.c_str(), kNobody, kNobody), 0);

  // The owner's run, in a process of its own that is the owner.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int failed = 0;
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
    RunFolders folders;
    if (!folders.TakeFolder(dir.path().string()).ok()) failed |= 1;
    const auto& repairs = folders.repairs();
    if (repairs.size() != 1 || repairs[0].path != twin.file.string() || !repairs[0].record_unread ||
        repairs[0].finished || repairs[0].detail.find("Permission denied") == std::string::npos) {
      failed |= 2;
    }
    // Under either of its names.
    for (const fs::path& name : {twin.file, dir.path() / "twin.txt"}) {
      const ChapterRead seen = ReadChapterFile(name.string());
      const std::optional<WriteOutcome> refusal = seen.file ? folders.WhyNotWritable(*seen.file) : std::nullopt;
      if (!refusal || refusal->error.find("an interrupted rewrite of it is not finished") == std::string::npos) {
        failed |= 4;
      }
    }
    ::_exit(failed);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not taken, 2: not named as unfinished, 4: not refused";
  EXPECT_EQ(Names(dir.path()), left) << "the record and the copy stay";
  EXPECT_EQ(ReadFileBytes(twin.file), torn);

  // Root's next run reads the record and finishes the rewrite.
  RunFolders folders;
  ASSERT_TRUE(folders.TakeFolder(dir.path().string()).ok());
  ASSERT_EQ(folders.repairs().size(), 1u);
  EXPECT_TRUE(folders.repairs()[0].finished);
  EXPECT_EQ(ReadFileBytes(twin.file), twin.new_bytes);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"c.txt", "twin.txt"}));
}

// One run per folder: a second one is refused until the first lets go, and a dry run, which
// takes the folder too, removes nothing.
TEST(RunFolders, OneRunPerFolder) {
  TempDir dir;
  dir.Write("c.txt", kOriginal);
  WriteMarkedLeftover(dir, ".tmp", "left by a killed run");
  {
    RunFolders dry_run(RunFolders::Use::kLookOnly);
    EXPECT_TRUE(dry_run.TakeFolder(dir.path().string()).ok());
    EXPECT_EQ(Names(dir.path()).size(), 2u);
  }
  RunFolders first;
  EXPECT_TRUE(first.TakeFolder(dir.path().string()).ok());
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"c.txt"});
  {
    RunFolders second;
    const platform::Result<void> busy = second.TakeFolder(dir.path().string());
    ASSERT_FALSE(busy.ok());
    EXPECT_TRUE(IsBusy(busy.error()));
    EXPECT_EQ(busy.error().code, EWOULDBLOCK);
    EXPECT_EQ(busy.error().text, "another run is working in this folder");
    ChapterWriter writer(second);
    const WriteOutcome outcome = writer.Stage(dir.Native("c.txt"), kNew);
    EXPECT_EQ(outcome.status, WriteStatus::kFailed);
    EXPECT_THAT(outcome.error, ::testing::HasSubstr("another run"));
  }
  EXPECT_TRUE(first.TakeFolder(dir.path().string()).ok()) << "taking it again is a lookup";
  RunFolders elsewhere;
  const platform::Result<void> missing = elsewhere.TakeFolder(dir.Native("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(IsBusy(missing.error())) << "a folder that is not there is no other run's";
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_THAT(missing.error().text, ::testing::HasSubstr("cannot open the folder"));
}

// A look at a folder before a run answers as taking it would, and holds nothing afterwards.
TEST(RunFolders, AProbeAnswersAsTakingWouldAndHoldsNothing) {
  TempDir dir;
  dir.Write("c.txt", kOriginal);
  const std::string folder = dir.path().string();
  platform::FileStatus status;
  ASSERT_EQ(platform::StatusOfPath(folder, /*follow_links=*/true, status), 0);

  RunFolders first;
  const platform::Result<FileIdentity> free = first.Probe(folder);
  ASSERT_TRUE(free.ok()) << free.error().text;
  EXPECT_TRUE(free.value() == status.identity);
  EXPECT_EQ(first.open_count(), 0u);

  RunFolders second;
  ASSERT_TRUE(second.TakeFolder(folder).ok()) << "the look let go of the folder";
  const platform::Result<FileIdentity> held = first.Probe(folder);
  ASSERT_FALSE(held.ok());
  EXPECT_TRUE(IsBusy(held.error()));
  EXPECT_EQ(held.error().text, "another run is working in this folder");
  const platform::Result<FileIdentity> own = second.Probe(folder);
  ASSERT_TRUE(own.ok()) << "a run's own folder is no other run's";
  EXPECT_TRUE(own.value() == status.identity);

  const platform::Result<FileIdentity> missing = first.Probe(dir.Native("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(IsBusy(missing.error()));
  EXPECT_THAT(missing.error().text, ::testing::HasSubstr("cannot open the folder"));
}

// Another program changes the chapter after it was read: before the check (an append, a
// change of mode, an editor saving by rename) or in the instant between the check and the
// swap. Its change is kept and the chapter is reported, never overwritten.
TEST(ChapterWriter, AChapterChangedAfterItWasReadIsLeftAlone) {
  struct Row {
    const char* name;
    WriteStep when;
    bool hard_link;
    std::function<void(const fs::path&)> change;
    std::string expected;
    const char* second_name = nullptr;  // a name the change gives the chapter
  };
  const auto append = [](const fs::path& file) { std::ofstream(file, std::ios::binary | std::ios::app) << "appended"; };
  const auto save_by_rename = [](const fs::path& file) {
    velmora::testing::WriteFileBytes(file.string() + ".new", "saved by an editor");
    fs::rename(file.string() + ".new", file);
  };
  const auto chmod = [](const fs::path& file) { ::chmod(file.c_str(), 0600); };
  const std::vector<Row> rows = {
      {"append before the check", WriteStep::kFlush, false, append, kOriginal + "appended"},
      {"append just before the swap", WriteStep::kRename, false, append, kOriginal + "appended"},
      {"saved by rename before the check", WriteStep::kFlush, false, save_by_rename, "saved by an editor"},
      {"saved by rename just before the swap", WriteStep::kRename, false, save_by_rename, "saved by an editor"},
      {"mode changed", WriteStep::kLink, false, chmod, kOriginal},
      {"hard link: append before the check", WriteStep::kFlush, true, append, kOriginal + "appended"},
      {"hard link: append before the record", WriteStep::kRecord, true, append, kOriginal + "appended"},
      // Only the number of its names tells this one: the swap itself moves the change time.
      {"a second name given just before the swap", WriteStep::kSwap, false,
       [](const fs::path& file) { fs::create_hard_link(file, file.parent_path() / "second.txt"); }, kOriginal,
       "second.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const fs::path file = dir.Write("c.txt", kOriginal);
    if (row.hard_link) fs::create_hard_link(file, dir.path() / "twin.txt");
    auto names_after = Names(dir.path());
    if (row.second_name != nullptr) names_after.push_back(row.second_name);
    std::sort(names_after.begin(), names_after.end());
    const ChapterRead read = ReadChapterFile(file.string());
    ASSERT_TRUE(read.file);
    bool changed = false;
    FaultScope faults([&](WriteStep step, const std::string&) {
      if (step == row.when && !changed) {
        changed = true;
        row.change(file);
      }
      return 0;
    });
    RunFolders folders;
    ChapterWriter writer(folders);
    ASSERT_EQ(writer.Stage(file.string(), *read.file, kNew).status, WriteStatus::kOk);
    const auto outcomes = writer.Commit();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].status, WriteStatus::kChanged);
    EXPECT_EQ(outcomes[0].error, "changed during the run");
    EXPECT_EQ(ReadFileBytes(file), row.expected);
    EXPECT_EQ(Names(dir.path()), names_after);
    if (row.second_name != nullptr) {
      EXPECT_EQ(fs::hard_link_count(file), 2u) << "the two names stay one file";
    }
  }
}

// A chapter is found as itself, or through its link as the link's final target; what cannot
// be found says why, with the system's code, and its read says the same.
TEST(LocateChapter, FindsAFileOrALinksTargetOrSaysWhyNot) {
  TempDir dir;
  const fs::path file = dir.Write("c.txt", kOriginal);
  fs::create_symlink("c.txt", dir.path() / "link.txt");
  fs::create_symlink("gone.txt", dir.path() / "dangling.txt");

  const ChapterLocation plain = LocateChapter(file.string());
  ASSERT_TRUE(plain.found.ok()) << plain.found.error().text;
  EXPECT_FALSE(plain.via_link);
  EXPECT_TRUE(plain.file.is_open());

  const ChapterLocation linked = LocateChapter(dir.Native("link.txt"));
  ASSERT_TRUE(linked.found.ok()) << linked.found.error().text;
  EXPECT_TRUE(linked.via_link);
  EXPECT_EQ(linked.target, fs::canonical(file).string());

  const struct {
    const char* name;
    std::string path;
    int code;
    const char* words;
  } rows[] = {
      {"a missing file", dir.Native("missing.txt"), ENOENT, "cannot open: "},
      {"a link to nothing", dir.Native("dangling.txt"), ENOENT, "cannot resolve the link: "},
      {"no path at all", "", 0, "empty path"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ChapterLocation location = LocateChapter(row.path);
    ASSERT_FALSE(location.found.ok());
    EXPECT_EQ(location.found.error().code, row.code);
    EXPECT_THAT(location.found.error().text, ::testing::StartsWith(row.words));
    const std::string why = location.found.error().text;
    const ChapterRead read = ReadChapterFile(std::move(location));
    EXPECT_EQ(read.status, ReadStatus::kUnreadable);
    EXPECT_EQ(read.error, why);
    EXPECT_FALSE(read.file);
  }
}

TEST(ReadChapterFile, AFileLargerThanTheLimitIsNotRead) {
  TempDir dir;
  const fs::path file = dir.Write("c.txt", kOriginal);
  const ChapterRead read = ReadChapterFile(LocateChapter(file.string()), kOriginal.size() - 1);
  EXPECT_EQ(read.status, ReadStatus::kTooLarge);
  EXPECT_TRUE(read.bytes.empty());
  ASSERT_TRUE(read.file);
  EXPECT_EQ(read.file->size, static_cast<std::int64_t>(kOriginal.size()));
  EXPECT_EQ(ReadChapterFile(LocateChapter(file.string()), kOriginal.size()).status, ReadStatus::kOk);
  EXPECT_GE(ChapterSizeLimit(), std::uint64_t{64} << 20);
}

// The value of a POSIX access ACL as the kernel stores it in system.posix_acl_access:
// version 2, then (tag, permissions, id) for each entry.
std::string AclValue(std::initializer_list<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> entries) {
  std::string value;
  auto put = [&](auto number) { value.append(reinterpret_cast<const char*>(&number), sizeof number); };
  put(std::uint32_t{2});
  for (const auto& [tag, permissions, id] : entries) {
    put(tag);
    put(permissions);
    put(id);
  }
  return value;
}
constexpr std::uint16_t kUserObj = 0x01, kNamedUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFF;

std::optional<std::string> Attribute(const fs::path& file, const char* name) {
  std::string value(4096, '\0');
  const ssize_t got = ::getxattr(file.c_str(), name, value.data(), value.size());
  if (got < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(got));
  return value;
}

// user.* attributes and a named-user ACL come along with the new content, on the swap path
// and on the in-place path; a folder's default ACL does not creep onto a chapter without one.
TEST(ChapterWriter, KeepsExtendedAttributesAndAcls) {
  TempDir dir;
  const fs::path plain = dir.Write("plain.txt", kOriginal);
  const fs::path linked = dir.Write("linked.txt", kOriginal);
  fs::create_hard_link(linked, dir.path() / "twin.txt");
  const fs::path bare = dir.Write("bare.txt", kOriginal);
  if (::setxattr(plain.c_str(), "user.velmora.source", "downloaded", 10, 0) != 0) {
    GTEST_SKIP() << "the file system under test holds no extended attributes: " << std::strerror(errno);
  }
  const std::string acl = AclValue(
      {{kUserObj, 6, kNoId}, {kNamedUser, 4, 4321}, {kGroupObj, 4, kNoId}, {kMask, 6, kNoId}, {kOther, 4, kNoId}});
  for (const fs::path& file : {plain, linked}) {
    ASSERT_EQ(::setxattr(file.c_str(), "user.velmora.source", "downloaded", 10, 0), 0);
    ASSERT_EQ(::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
        << std::strerror(errno);
  }
  const std::optional<std::string> stored_acl = Attribute(plain, "system.posix_acl_access");
  ASSERT_TRUE(stored_acl);
  const mode_t mode = ModeOf(plain);
  // New files in the folder get a default ACL from now on.
  const std::string default_acl = AclValue(
      {{kUserObj, 7, kNoId}, {kNamedUser, 7, 4321}, {kGroupObj, 5, kNoId}, {kMask, 7, kNoId}, {kOther, 5, kNoId}});
  ASSERT_EQ(::setxattr(dir.path().c_str(), "system.posix_acl_default", default_acl.data(), default_acl.size(), 0), 0);
  const mode_t bare_mode = ModeOf(bare);

  for (const fs::path& file : {plain, linked, bare}) ASSERT_TRUE(WriteChapterText(file.string(), kNew)) << file;
  for (const fs::path& file : {plain, linked}) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_EQ(ReadFileBytes(file), kNew);
    EXPECT_EQ(Attribute(file, "user.velmora.source"), std::optional<std::string>("downloaded"));
    EXPECT_EQ(Attribute(file, "system.posix_acl_access"), stored_acl);
    EXPECT_EQ(ModeOf(file), mode);
  }
  EXPECT_EQ(ReadFileBytes(bare), kNew);
  EXPECT_EQ(Attribute(bare, "system.posix_acl_access"), std::nullopt);
  EXPECT_EQ(ModeOf(bare), bare_mode);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"bare.txt", "linked.txt", "plain.txt", "twin.txt"}));
}

}  // namespace
}  // namespace velmora::files
