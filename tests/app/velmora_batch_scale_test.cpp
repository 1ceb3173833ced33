// SPDX-License-Identifier: MIT
// velmora-batch over whole libraries and under the eyes of a recorder: thousands of novels
// under the usual limit of open files, the order of its flushes and swaps as the system sees
// them, a dry run over what a killed run left, a folder that cannot be flushed, and a large
// chapter whose only NUL byte sits near its end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/cli_runner.h"
#include "tests/support/batch_fixture.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view kOld = "\xA3\xC1\xB9\xE3\xB8\xE6\r\n";  // "Ａ广告" in GBK
constexpr std::string_view kNew = "A\r\n";

// Every file and folder under `root`: bytes, file number and modification time, by path.
struct Look {
  std::string bytes;
  std::uint64_t inode = 0;
  std::int64_t modified_ns = 0;
  friend bool operator==(const Look&, const Look&) = default;
};
std::map<std::string, Look> LookAt(const fs::path& root) {
  std::map<std::string, Look> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    Look look{S_ISREG(st.st_mode) ? ReadFileBytes(entry.path()) : std::string(), st.st_ino,
              st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
    tree[entry.path().string().substr(root.string().size())] = look;
  }
  return tree;
}

std::string Names(const std::map<std::string, Look>& tree) {
  std::string out;
  for (const auto& [name, look] : tree) out += "  " + name + " (" + std::to_string(look.bytes.size()) + " bytes)\n";
  return out;
}

bool HavePrlimit() { return std::system("prlimit --version > /dev/null 2>&1") == 0; }

class ScaleTest : public ::testing::Test {
 protected:
  // A library of `novels` novels of `chapters` chapters each, under lib/.
  void MakeLibrary(int novels, int chapters) {
    for (int n = 0; n < novels; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "lib/n%05d", n);
      const fs::path folder = dir_.path() / name;
      fs::create_directories(folder);
      for (int c = 0; c < chapters; ++c) WriteFileBytes(folder / (std::to_string(c) + ".txt"), kOld);
    }
  }

  CliRun Run(std::vector<std::string> arguments, CliLaunch launch = {}) {
    launch.working_directory = dir_.native();
    return RunCli(arguments, launch);
  }

  TempDir dir_;
};

// Every novel's folder used to stay open for the whole run: 3,000 novels of two chapters
// failed every chapter under a limit of 1,024 open files. Novel by novel, they all go.
TEST_F(ScaleTest, ThreeThousandNovelsUnderALimitOfAThousandOpenFiles) {
  if (!HavePrlimit()) GTEST_SKIP() << "prlimit (util-linux) is not installed";
  MakeLibrary(3000, 2);
  CliLaunch limited;
  limited.prefix = {"prlimit", "--nofile=1024:1024"};
  const CliRun run = Run({"-q", "-r", "--ad", std::string(kAdUtf8), "lib"}, limited);
  EXPECT_EQ(run.exit_code, 0) << run.Describe().substr(0, 4000);
  EXPECT_THAT(run.LastLine(), StartsWith("3000 novels, 6000 files rewritten, 6000 occurrences replaced, 0 skipped "
                                         "(not text), 0 failed in "));
  int cleaned = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path() / "lib")) {
    if (entry.is_regular_file()) cleaned += ReadFileBytes(entry.path()) == kNew ? 1 : 0;
  }
  EXPECT_EQ(cleaned, 6000);
}

// With --backup each novel holds the backup's folders and list too, while it is in hand.
TEST_F(ScaleTest, ABackedUpLibraryUnderALimitOfAThousandOpenFiles) {
  if (!HavePrlimit()) GTEST_SKIP() << "prlimit (util-linux) is not installed";
  constexpr int kNovels = 400;  // four descriptors each while held: more than the limit
  MakeLibrary(kNovels, 2);
  CliLaunch limited;
  limited.prefix = {"prlimit", "--nofile=1024:1024"};
  const CliRun run = Run({"-q", "-r", "--backup", "--ad", std::string(kAdUtf8), "lib"}, limited);
  EXPECT_EQ(run.exit_code, 0) << run.Describe().substr(0, 4000);
  EXPECT_THAT(run.LastLine(), StartsWith("400 novels, 800 files rewritten, 800 occurrences replaced"));
  int kept = 0;
  int cleaned = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path() / "lib")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".txt") continue;
    const bool in_backup = entry.path().string().find("/.velmora-backup/") != std::string::npos;
    const std::string bytes = ReadFileBytes(entry.path());
    if (in_backup) kept += bytes == kOld ? 1 : 0;
    if (!in_backup) cleaned += bytes == kNew ? 1 : 0;
  }
  EXPECT_EQ(cleaned, 2 * kNovels);
  EXPECT_EQ(kept, 2 * kNovels);
}

// One recorded line of call_recorder.cpp.
struct Call {
  std::string kind;
  std::vector<std::string> ids;
};

std::vector<Call> ReadCalls(const fs::path& log) {
  std::vector<Call> calls;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    Call call;
    words >> call.kind;
    for (std::string id; words >> id;) call.ids.push_back(id);
    calls.push_back(std::move(call));
  }
  return calls;
}

std::string DeviceOf(const std::string& id) { return id.substr(0, id.find(':')); }

std::string Describe(const std::vector<Call>& calls) {
  std::string out;
  for (const Call& call : calls) {
    out += "  " + call.kind;
    for (const std::string& id : call.ids) out += " " + id;
    out += "\n";
  }
  return out;
}

// The calls as the system saw them: every new content swapped in was flushed after it was
// last written and before the swap (by a flush of that file or of its whole file system),
// and the folder was flushed after its last swap. Skipping the flush, or making it after the
// first swap, leaves a power cut free to put an empty file in a chapter's place.
TEST_F(ScaleTest, EveryNewContentIsFlushedBeforeItsSwapAndTheFolderAfterTheSwaps) {
  struct Case {
    const char* name;
    int chapters;  // one is flushed by itself; several with one flush of the file system
  };
  for (const Case& c : {Case{"one chapter", 1}, Case{"five chapters", 5}}) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_.path() / c.name;
    fs::create_directories(folder);
    for (int i = 0; i < c.chapters; ++i) WriteFileBytes(folder / (std::to_string(i) + ".txt"), kOld);
    const fs::path log = dir_.path() / (std::string(c.name) + ".log");
    CliLaunch recorded;
    recorded.environment = {"LD_PRELOAD=" VELMORA_CALL_RECORDER, "VELMORA_TEST_CALL_LOG=" + log.string(),
                            // a sanitizer build wants its own library first
                            "ASAN_OPTIONS=verify_asan_link_order=0"};
    const CliRun run = Run({"-q", "--ad", std::string(kAdUtf8), c.name}, recorded);
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    const std::vector<Call> calls = ReadCalls(log);

    std::size_t exchanges = 0;
    std::size_t last_exchange = 0;
    std::string folder_id;
    for (std::size_t e = 0; e < calls.size(); ++e) {
      if (calls[e].kind != "exchange") continue;
      ASSERT_EQ(calls[e].ids.size(), 3u) << Describe(calls);
      ++exchanges;
      last_exchange = e;
      folder_id = calls[e].ids[2];
      const std::string& content = calls[e].ids[0];
      std::size_t last_write = 0;
      bool written = false;
      for (std::size_t k = 0; k < e; ++k) {
        if (calls[k].kind == "write" && calls[k].ids.at(0) == content) {
          last_write = k;
          written = true;
        }
      }
      ASSERT_TRUE(written) << "the new content " << content << " was never written\n" << Describe(calls);
      bool flushed = false;
      for (std::size_t k = last_write + 1; k < e; ++k) {
        flushed = flushed || (calls[k].kind == "fdatasync" && calls[k].ids.at(0) == content) ||
                  (calls[k].kind == "syncfs" && calls[k].ids.at(0) == DeviceOf(content));
      }
      EXPECT_TRUE(flushed) << "swap #" << exchanges << " of " << content << " before its flush\n" << Describe(calls);
    }
    EXPECT_EQ(exchanges, static_cast<std::size_t>(c.chapters)) << Describe(calls);
    bool folder_flushed = false;
    for (std::size_t k = last_exchange + 1; k < calls.size(); ++k) {
      folder_flushed = folder_flushed || (calls[k].kind == "fsync" && calls[k].ids.size() == 2 &&
                                          calls[k].ids[0] == folder_id && calls[k].ids[1] == "dir");
    }
    EXPECT_TRUE(folder_flushed) << "the folder " << folder_id << " is not flushed after its swaps\n" << Describe(calls);
  }
}

// A dry run over a folder where a killed run left the old content of a chapter and the
// record and copy of an unfinished in-place rewrite: no name and no byte changes, although
// a writing run would remove the one and finish the other.
TEST_F(ScaleTest, ADryRunOverWhatAKilledRunLeftChangesNothing) {
  const fs::path novel = dir_.path() / "n";
  fs::create_directories(novel);
  fs::create_directories(dir_.path() / "other");
  WriteFileBytes(novel / "a.txt", kOld);
  fs::create_hard_link(novel / "a.txt", dir_.path() / "other" / "a.txt");  // rewritten in place
  WriteFileBytes(novel / "b.txt", kOld);
  CliLaunch failing;
  failing.executable = VELMORA_BATCH_KILLABLE_EXECUTABLE;
  // As a crash would: b's old content stays under its staging name, a's record and copy stay.
  failing.environment = {"VELMORA_TEST_FAIL_STEP=remove-old:EIO,finish:EIO"};
  const CliRun left = Run({"-q", "--ad", std::string(kAdUtf8), "n"}, failing);
  ASSERT_EQ(left.exit_code, 0) << left.Describe();
  const auto before = LookAt(novel);
  std::size_t leftovers = 0;
  bool record = false;
  for (const auto& [name, look] : before) {
    leftovers += name.starts_with("/.velmora-") ? 1 : 0;
    record = record || name.ends_with(".pending");
  }
  ASSERT_EQ(leftovers, 3u) << Names(before);  // b's old content, a's copy and record
  ASSERT_TRUE(record) << Names(before);

  for (const std::vector<std::string>& dry : {std::vector<std::string>{"-n", "--ad", std::string(kAdUtf8), "n"},
                                              std::vector<std::string>{"--diff", "--ad", std::string(kAdUtf8), "n"}}) {
    SCOPED_TRACE(dry.front());
    const CliRun run = Run(dry);
    EXPECT_THAT(run.err, HasSubstr("a.txt")) << run.Describe();  // its rewrite is unfinished
    EXPECT_EQ(LookAt(novel), before) << run.Describe() << "before:\n"
                                     << Names(before) << "after:\n"
                                     << Names(LookAt(novel));
  }
  // The writing run that follows does both, and names what it removes.
  const CliRun next = Run({"-q", "--ad", std::string(kAdUtf8), "n"});
  EXPECT_EQ(next.exit_code, 0) << next.Describe();
  EXPECT_THAT(next.err, HasSubstr(", left by an interrupted run")) << next.Describe();
  const auto after = LookAt(novel);
  EXPECT_EQ(after.size(), 2u) << Names(after);
  EXPECT_EQ(ReadFileBytes(novel / "a.txt"), kNew);
  EXPECT_EQ(ReadFileBytes(novel / "b.txt"), kNew);
}

// A folder whose flush after the swaps fails (EIO) may lose the new names in a power cut:
// its chapters are failures, each named, not a clean exit.
TEST_F(ScaleTest, AFolderThatCannotBeFlushedAfterItsSwapsFailsItsChapters) {
  dir_.Write("n/a.txt", kOld);
  dir_.Write("n/b.txt", kOld);
  CliLaunch failing;
  failing.executable = VELMORA_BATCH_KILLABLE_EXECUTABLE;
  failing.environment = {"VELMORA_TEST_FAIL_STEP=flush-folder:EIO"};
  const CliRun run = Run({"-q", "--ad", std::string(kAdUtf8), "n"}, failing);
  EXPECT_EQ(run.exit_code, 1) << run.Describe();
  for (const char* name : {"n/a.txt", "n/b.txt"}) {
    EXPECT_THAT(run.err, HasSubstr(std::string(name) + ": could not be rewritten (its new content is in place, but "
                                                       "the folder could not be flushed"))
        << run.Describe();
  }
  EXPECT_THAT(run.LastLine(), StartsWith("1 novel, 0 files rewritten, 0 occurrences replaced, 0 skipped (not "
                                         "text), 2 failed in "));
}

// The backup folder taken for a novel would rewrite the kept old chapters, and the next undo
// would put the damaged copies back: a folder inside it is refused before anything is written.
TEST_F(ScaleTest, AFolderInsideTheBackupFolderIsRefused) {
  dir_.Write("n/a.txt", kOld);
  ASSERT_EQ(Run({"-q", "--backup", "--ad", std::string(kAdUtf8), "n"}).exit_code, 0);
  std::string stamp;
  for (const auto& entry : fs::directory_iterator(dir_.path() / "n" / ".velmora-backup")) {
    if (entry.is_directory()) stamp = entry.path().filename().string();
  }
  ASSERT_FALSE(stamp.empty());
  const auto before = LookAt(dir_.path());
  for (const std::string& folder : {"n/.velmora-backup/" + stamp + "/", std::string("n/.velmora-backup")}) {
    SCOPED_TRACE(folder);
    const CliRun run = Run({"--full-width", "--ad", std::string(kAdUtf8), folder});
    EXPECT_EQ(run.exit_code, 2) << run.Describe();
    EXPECT_THAT(run.err, HasSubstr(folder + ": lies inside .velmora-backup")) << run.Describe();
  }
  EXPECT_EQ(LookAt(dir_.path()), before);
}

// The NUL check looks at the whole chapter, not its first pages: a large chapter whose only
// NUL byte sits a few bytes before its end is left alone; the same chapter without it is
// rewritten.
TEST_F(ScaleTest, ALargeChapterWithOneNulNearItsEndIsSkipped) {
  std::string text;
  while (text.size() < (std::size_t{8} << 20)) text += kOld;
  std::string with_nul = text;
  with_nul[with_nul.size() - 3] = '\0';
  dir_.Write("n/nul.txt", with_nul);
  dir_.Write("n/text.txt", text);
  const CliRun run = Run({"-q", "--ad", std::string(kAdUtf8), "n"});
  EXPECT_EQ(run.exit_code, 0) << run.Describe();
  EXPECT_THAT(run.err, HasSubstr("skipped n/nul.txt: holds a NUL byte, not a text")) << run.Describe();
  EXPECT_EQ(ReadFileBytes(dir_.path() / "n" / "nul.txt"), with_nul);
  EXPECT_EQ(ReadFileBytes(dir_.path() / "n" / "text.txt").substr(0, 6), "A\r\nA\r\n");
}

}  // namespace
}  // namespace velmora::testing
