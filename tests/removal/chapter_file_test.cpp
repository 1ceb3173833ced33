/*
 * Tests ReadChapterFile, ReadChapterText, WriteChapterText and ChapterWriter, which stages new
 * content on disk and replaces chapters on Commit. Each test builds files in a fresh TempDir, and
 * many end by listing the directory to prove that no staged copy was left behind. FaultScope
 * installs a process-wide hook that the writer calls at each WriteStep. A nonzero errno from the
 * hook makes that step fail, and the hook can also delete the chapter partway through. Tables of
 * rows under SCOPED_TRACE cover NUL bytes, missing paths, folders, modes, owners, symbolic and
 * hard links, vanished chapters and a failure at each step.
 */
#include "removal/chapter_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace velmora::removal {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ReadFileBytes;
using velmora::testing::TempDir;

// The high bytes and CRLF endings mean the equality checks catch any read or write that alters
// bytes or line endings instead of copying them exactly.
const std::string kOriginal = "\xB5\xDA\xD2\xBB\xD5\xC2\r\nold text\r\n";
// Longer than kOriginal, so a rewrite has to grow the file. The hard-link test later writes
// "short" to cover shrinking.
const std::string kNew = "new text, somewhat longer than the old one\r\n";

// Every name in the directory: a temporary file left behind shows up here.
std::vector<std::string> Names(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  // directory_iterator order is unspecified, so the names are sorted before tests compare them
  // with literal sorted lists.
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  // EXPECT rather than ASSERT because the function returns a value. If stat fails, st stays zeroed
  // and 0 is returned.
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  // Keeps permission and setuid/setgid/sticky bits and drops the file-type bits, so a regular file
  // with mode 0640 gives 0640, not 0100640.
  return st.st_mode & 07777;
}

// Sets a fault hook for the lifetime of the object.
class FaultScope {
 public:
  // The destructor clears the hook even when an ASSERT ends the test early, so a fault hook never
  // reaches later tests.
  explicit FaultScope(WriteFaultHook hook) { SetWriteFaultHookForTesting(std::move(hook)); }
  ~FaultScope() { SetWriteFaultHookForTesting(nullptr); }
};

TEST(ReadChapterFile, Cases) {
  TempDir dir;
  dir.Write("text.txt", kOriginal);
  dir.Write("empty.txt", "");
  // The literal is split so that 'a' is not absorbed into the \xFE hex escape. The explicit length
  // 6 keeps the embedded NULs, which would otherwise end the string.
  dir.Write("utf16.txt", std::string("\xFF\xFE"
                                     "a\0b\0",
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
      {"NUL byte: left alone", "utf16.txt", ReadStatus::kHoldsNul, ""},
      {"missing", "gone.txt", ReadStatus::kUnreadable, ""},
      {"a folder", "folder", ReadStatus::kUnreadable, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ChapterRead read = ReadChapterFile(dir.Native(row.file));
    EXPECT_EQ(read.status, row.status);
    EXPECT_EQ(read.bytes, row.bytes);
    // Error text must be present exactly when the status is not kOk, including for kHoldsNul.
    EXPECT_EQ(read.error.empty(), row.status == ReadStatus::kOk);
  }
  // An empty path is reported as unreadable rather than throwing.
  EXPECT_EQ(ReadChapterFile("").status, ReadStatus::kUnreadable);
}

TEST(ReadChapterText, StopsAtTheFirstNulAndGivesEmptyOnFailure) {
  TempDir dir;
  dir.Write("nul.txt", std::string("ab\0cd", 5));
  dir.Write("first.txt", std::string("\0cd", 3));
  // ReadChapterText cuts at the first NUL: "ab\0cd" gives "ab", a NUL at index 0 gives "", and a
  // read failure also gives "".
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
  // Empty content truncates the chapter to zero bytes but keeps the file.
  EXPECT_TRUE(WriteChapterText(dir.Native("a.txt"), ""));
  EXPECT_TRUE(fs::exists(dir.path() / "a.txt"));
  EXPECT_EQ(fs::file_size(dir.path() / "a.txt"), 0u);
  EXPECT_FALSE(WriteChapterText("", "x"));
  EXPECT_FALSE(WriteChapterText(dir.Native("no-such-folder/a.txt"), "x"));
  // Neither the successful nor the failed writes left a staged copy, and the missing folder was
  // not created.
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a.txt", "new.txt"}));
}

TEST(ChapterWriter, KeepsPermissionBits) {
  TempDir dir;
  // 0602 and 0777 carry group and other write bits that a common umask such as 022 strips from a
  // newly created file. Matching them shows the mode is carried over from the original.
  for (const mode_t mode : {0600, 0640, 0664, 0602, 0777}) {
    SCOPED_TRACE(mode);
    // Each iteration rewrites c.txt with kOriginal before changing its mode.
    const fs::path file = dir.Write("c.txt", kOriginal);
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    ASSERT_TRUE(WriteChapterText(file.string(), kNew));
    EXPECT_EQ(ReadFileBytes(file), kNew);
    EXPECT_EQ(ModeOf(file), mode);
  }
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"c.txt"});
}

TEST(ChapterWriter, KeepsOwnerWhenPrivileged) {
  // Handing a file to another uid needs root, so unprivileged runs skip.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs privileges";
  TempDir dir;
  const fs::path file = dir.Write("owned.txt", kOriginal);
  // These ids differ from root's 0, so a replacement file created by the process would show up as
  // a changed owner.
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
  ChapterWriter writer;
  // Stage rejects the file by its mode bits before staging anything, so Commit has nothing to
  // apply.
  const WriteOutcome outcome = writer.Stage(file.string(), kNew);
  EXPECT_EQ(outcome.status, WriteStatus::kReadOnly);
  EXPECT_EQ(writer.staged_count(), 0u);
  EXPECT_TRUE(writer.Commit().empty());
  EXPECT_EQ(ReadFileBytes(file), kOriginal);
  EXPECT_EQ(ModeOf(file), 0444u);
  // WriteChapterText refuses the same file, even when running as root.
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
  // No staged copy is left in the target's folder.
  EXPECT_EQ(Names(dir.path() / "real"), std::vector<std::string>{"chapter.txt"});
}

TEST(ChapterWriter, DanglingLinkCreatesNothing) {
  TempDir dir;
  fs::create_symlink("nowhere.txt", dir.path() / "dangling.txt");
  EXPECT_FALSE(WriteChapterText(dir.Native("dangling.txt"), kNew));
  // A write through a dangling link must not create the file the link points at.
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere.txt"));
}

TEST(ChapterWriter, HardLinksKeepSharingTheNewContent) {
  TempDir dir;
  const fs::path first = dir.Write("first.txt", kOriginal);
  const fs::path second = dir.path() / "second.txt";
  fs::create_hard_link(first, second);
  ASSERT_TRUE(WriteChapterText(first.string(), kNew));
  EXPECT_EQ(ReadFileBytes(second), kNew);
  // A link count of 2 and a shared identity mean the same file was rewritten in place. A rename
  // would have split the pair.
  EXPECT_EQ(fs::hard_link_count(first), 2u);
  EXPECT_TRUE(fs::equivalent(first, second));
  ASSERT_TRUE(WriteChapterText(second.string(), "short"));
  // "short" is shorter than kNew, so the in-place write must also truncate the file.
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
  // Row 1 removes the file at kExamine, so a refusing Stage fails. Rows 2 and 3 remove it just
  // before the rename, so staging succeeds and Commit fails, even with kCreate, because the file
  // existed when it was staged.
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
      // Returning 0 lets every step proceed. The hook only deletes the file.
      return 0;
    });
    ChapterWriter writer;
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
    // An empty directory means the chapter was not recreated and no staged copy was left.
    EXPECT_TRUE(Names(dir.path()).empty()) << "created anew, or a temporary file left";
  }

  TempDir dir;
  ChapterWriter writer;
  EXPECT_EQ(writer.Stage(dir.Native("missing.txt"), kNew, MissingChapter::kRefuse).status, WriteStatus::kFailed);
  // The two-argument Stage, given a path that never existed, creates it on Commit.
  EXPECT_EQ(writer.Stage(dir.Native("made.txt"), kNew).status, WriteStatus::kOk);
  writer.Commit();
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"made.txt"});
}

TEST(ChapterWriter, NotARegularFileIsNotWritten) {
  TempDir dir;
  fs::create_directory(dir.path() / "folder");
  ChapterWriter writer;
  EXPECT_EQ(writer.Stage(dir.Native("folder"), kNew).status, WriteStatus::kFailed);
  EXPECT_EQ(writer.Stage("", kNew).status, WriteStatus::kFailed);
  // A failed Stage on a folder leaves the folder as it was.
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
}

// A failure at any step leaves the original bytes and no temporary file.
TEST(ChapterWriter, FailureAtAnyStepKeepsTheOriginal) {
  struct Row {
    const char* name;
    std::vector<WriteStep> failing;
    bool hard_link;
    WriteStatus stage_status;
    WriteStatus commit_status;
  };
  // kWriteTemp failures surface at Stage. Flush and rename failures surface at Commit. When
  // kCreateTemp fails, the writer falls back to an in-place write, which succeeds unless
  // kWriteInPlace fails too. Hard-linked files go straight to the in-place write.
  const std::vector<Row> rows = {
      {"temporary file write", {WriteStep::kWriteTemp}, false, WriteStatus::kFailed, WriteStatus::kFailed},
      {"flush", {WriteStep::kFlush}, false, WriteStatus::kOk, WriteStatus::kFailed},
      {"rename", {WriteStep::kRename}, false, WriteStatus::kOk, WriteStatus::kFailed},
      {"in-place write of a hard-linked file",
       {WriteStep::kWriteInPlace},
       true,
       WriteStatus::kOk,
       WriteStatus::kFailed},
      {"in-place write without a temporary file",
       {WriteStep::kCreateTemp, WriteStep::kWriteInPlace},
       false,
       WriteStatus::kOk,
       WriteStatus::kFailed},
      {"no temporary file: the in-place write succeeds",
       {WriteStep::kCreateTemp},
       false,
       WriteStatus::kOk,
       WriteStatus::kOk},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const fs::path file = dir.Write("c.txt", kOriginal);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    if (row.hard_link) fs::create_hard_link(file, dir.path() / "twin.txt");
    const auto names_before = Names(dir.path());
    FaultScope faults([&](WriteStep step, const std::string&) {
      // Only the steps listed in the row return EIO. All others proceed.
      return std::find(row.failing.begin(), row.failing.end(), step) != row.failing.end() ? EIO : 0;
    });
    ChapterWriter writer;
    EXPECT_EQ(writer.Stage(file.string(), kNew).status, row.stage_status);
    const auto outcomes = writer.Commit();
    if (row.stage_status == WriteStatus::kOk) {
      ASSERT_EQ(outcomes.size(), 1u);
      EXPECT_EQ(outcomes[0].status, row.commit_status);
      EXPECT_EQ(outcomes[0].path, file.string());
      EXPECT_EQ(outcomes[0].error.empty(), row.commit_status == WriteStatus::kOk);
    }
    EXPECT_EQ(ReadFileBytes(file), row.commit_status == WriteStatus::kOk ? kNew : kOriginal);
    // The 0640 mode must survive whether the write succeeded or failed.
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
    // ENOSPC hits only the second chapter's rename.
    return step == WriteStep::kRename && path == paths[1] ? ENOSPC : 0;
  });
  ChapterWriter writer;
  // Appending the path makes each chapter's new content distinct, so a mix-up between files would
  // show.
  for (const std::string& path : paths) ASSERT_EQ(writer.Stage(path, kNew + path).status, WriteStatus::kOk);
  EXPECT_EQ(writer.staged_count(), 3u);
  // staged_bytes sums the staged content sizes: three copies of kNew plus the length of each path.
  EXPECT_EQ(writer.staged_bytes(), 3 * kNew.size() + paths[0].size() + paths[1].size() + paths[2].size());
  EXPECT_EQ(ReadFileBytes(paths[0]), kOriginal) << "nothing visible changes before the commit";
  const auto outcomes = writer.Commit();
  ASSERT_EQ(outcomes.size(), 3u);
  // One failed rename does not stop the later chapters from being committed.
  const WriteStatus expected[] = {WriteStatus::kOk, WriteStatus::kFailed, WriteStatus::kOk};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(outcomes[i].path, paths[i]);
    EXPECT_EQ(outcomes[i].status, expected[i]);
  }
  EXPECT_EQ(ReadFileBytes(paths[0]), kNew + paths[0]);
  EXPECT_EQ(ReadFileBytes(paths[1]), kOriginal);
  EXPECT_EQ(ReadFileBytes(paths[2]), kNew + paths[2]);
  // Commit empties the staging list whatever the outcomes.
  EXPECT_EQ(writer.staged_count(), 0u);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"1.txt", "2.txt", "3.txt"}));
}

TEST(ChapterWriter, DiscardsWhatWasNotCommitted) {
  TempDir dir;
  const fs::path file = dir.Write("c.txt", kOriginal);
  {
    ChapterWriter writer;
    ASSERT_EQ(writer.Stage(file.string(), kNew).status, WriteStatus::kOk);
    // Staging writes a second file into the chapter's directory.
    EXPECT_EQ(Names(dir.path()).size(), 2u) << "the staged copy sits beside the chapter";
  }
  // The writer was destroyed without Commit, so the staged copy is deleted and the original bytes
  // are untouched.
  EXPECT_EQ(ReadFileBytes(file), kOriginal);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"c.txt"});
}

}  // namespace
}  // namespace velmora::removal
