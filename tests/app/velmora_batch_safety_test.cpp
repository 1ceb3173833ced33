// SPDX-License-Identifier: MIT
// velmora-batch keeps every chapter old or new whatever happens to the run: killed at any
// step, stopped by a signal, beside another run, over a huge file, as a user who may not
// write everything. The real executable, and its test build that can be killed at a chosen
// step (kill_switch.cpp), on fresh folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "chapters/chapter_listing.h"
#include "files/run_folders.h"
#include "tests/app/cli_runner.h"
#include "tests/support/batch_fixture.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A chapter of a test folder: what it holds before a run and what a run makes of it.
struct Chapter {
  std::string name;
  std::string old_bytes;
  std::string new_bytes;
};

// `units` full-width letters and the ad, in GBK; a half-width run deleting the ad leaves
// `units` ASCII letters, so every stage of a rewrite shows in the bytes.
Chapter WideChapter(std::string name, std::size_t units) {
  std::string old_bytes;
  old_bytes.reserve(units * 2 + kAdGbk.size());
  for (std::size_t i = 0; i < units; ++i) old_bytes += "\xA3\xC1";
  old_bytes += kAdGbk;
  return {std::move(name), std::move(old_bytes), std::string(units, 'A')};
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The names a listing gives (the read button, or the tool's next run).
std::vector<std::string> ListedNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& chapter : chapters::ListChapterFiles(folder.string())) {
    names.push_back(fs::path(chapter.native).filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Listing(const fs::path& folder) {
  std::string listing = "folder " + folder.string() + ":";
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::error_code error;
    listing += "\n  " + entry.path().filename().string() + " (" +
               std::to_string(fs::is_regular_file(entry.path(), error) ? fs::file_size(entry.path(), error) : 0) +
               " bytes)";
  }
  return listing + "\n";
}

#ifdef _WIN32
// What the test build of the tool exits with when it plays a crash (kill_switch.cpp).
constexpr int kKilledExitCode = 137;
bool WasKilled(const CliRun& run) { return run.exit_code == kKilledExitCode; }
void MakeWritable(const fs::path&) {}
// The names a file has, as the file system counts them (the C runtime's count says 1).
std::uintmax_t LinkCount(const fs::path& path) {
  HANDLE file =
      ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = ::GetFileInformationByHandle(file, &information) != FALSE;
  ::CloseHandle(file);
  return known ? information.nNumberOfLinks : 0;
}
#else
bool WasKilled(const CliRun& run) { return run.signal == SIGKILL; }
std::uintmax_t LinkCount(const fs::path& path) { return fs::hard_link_count(path); }
void MakeWritable(const fs::path& folder) { ::chmod(folder.c_str(), 0755); }
#endif

void Empty(const fs::path& folder) {
  MakeWritable(folder);
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
}

#ifndef _WIN32
std::optional<std::pair<uid_t, gid_t>> Nobody() {
  const passwd* user = ::getpwnam("nobody");
  if (user == nullptr) return std::nullopt;
  return std::make_pair(user->pw_uid, user->pw_gid);
}

// The words that run a command as nobody, when this process may and a tool for it is there.
std::optional<std::vector<std::string>> AsNobody() {
  if (::geteuid() != 0 || !Nobody()) return std::nullopt;
  const std::string uid = std::to_string(Nobody()->first);
  const std::string gid = std::to_string(Nobody()->second);
  for (const char* folder : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    if (::access((std::string(folder) + "/setpriv").c_str(), X_OK) == 0) {
      return std::vector<std::string>{std::string(folder) + "/setpriv", "--reuid=" + uid, "--regid=" + gid,
                                      "--clear-groups", "--"};
    }
    if (::access((std::string(folder) + "/runuser").c_str(), X_OK) == 0) {
      return std::vector<std::string>{std::string(folder) + "/runuser", "-u", "nobody", "--"};
    }
  }
  return std::nullopt;
}

// A small tmpfs mounted over a fresh folder, unmounted at the end; nothing when mounting is
// not allowed here.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& at, const std::string& options) : at_(at) {
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

#endif

// A folder of chapters and hard links to them, and how the tool is run over it.
struct Scenario {
  std::vector<Chapter> chapters;
  std::vector<std::pair<std::string, std::string>> hard_links;  // a new name, the chapter it shares
  std::function<void(const fs::path&)> prepare;                 // after the files are made
  CliLaunch launch;                                             // both runs: as whom, with what
  bool rewritable = true;  // false: every chapter is to keep its old bytes, and the run exits 1
};

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeWritable(base_.path()); }

  void Make(const fs::path& folder, const Scenario& scenario) {
    Empty(folder);
    for (const Chapter& chapter : scenario.chapters) WriteFileBytes(folder / chapter.name, chapter.old_bytes);
    for (const auto& [name, shared] : scenario.hard_links) fs::create_hard_link(folder / shared, folder / name);
    if (scenario.prepare) scenario.prepare(folder);
  }

  // Every listed chapter with the bytes it holds before and after a run.
  std::map<std::string, const Chapter*> Expected(const Scenario& scenario) {
    std::map<std::string, const Chapter*> expected;
    for (const Chapter& chapter : scenario.chapters) expected[chapter.name] = &chapter;
    for (const auto& [name, shared] : scenario.hard_links) expected[name] = expected.at(shared);
    return expected;
  }

  // Runs the tool over the scenario's folder once per step of its write path, killed at
  // that step, until a run gets to its end. After each kill every chapter reads as its old
  // or its new bytes (a chapter with several links may be torn only with the record of its
  // rewrite beside it), and the listing shows the chapters and nothing else; then the next
  // run, the shipped tool, finishes the job and leaves nothing of either run behind. With
  // `backup` the killed run keeps the old chapters, and the next run is an undo instead,
  // which puts back every old chapter, whatever the killed run got to.
  void KillAtEveryStep(const fs::path& folder, const Scenario& scenario, bool backup = false) {
    std::vector<std::string> arguments = {"-q", "--ad", std::string(kAdUtf8), folder.string()};
    if (backup) arguments.insert(arguments.begin(), "--backup");
    const std::vector<std::string> undo = {"-q", "--undo", folder.string()};
    const auto expected = Expected(scenario);
    std::vector<std::string> chapter_names;
    for (const auto& [name, chapter] : expected) chapter_names.push_back(name);
    for (int step = 1; step <= 300; ++step) {
      SCOPED_TRACE("killed at step " + std::to_string(step));
      Make(folder, scenario);
      CliLaunch killable = scenario.launch;
      killable.executable = VELMORA_BATCH_KILLABLE_EXECUTABLE;
      killable.environment.push_back("VELMORA_TEST_KILL_AT_STEP=" + std::to_string(step));
      const CliRun killed = RunCli(arguments, killable);
      const bool reached_the_end = !WasKilled(killed);
      if (reached_the_end) {
        EXPECT_EQ(killed.exit_code, scenario.rewritable ? 0 : 1) << killed.Describe();
      }

      const std::vector<std::string> names = Names(folder);
      const bool recorded = std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return files::IsStagingFileName(name) && name.ends_with(".pending");
      });
      for (const auto& [name, chapter] : expected) {
        const std::string bytes = ReadFileBytes(folder / name);
        const bool old_or_new = bytes == chapter->old_bytes || (scenario.rewritable && bytes == chapter->new_bytes);
        const bool linked = LinkCount(folder / name) > 1;
        EXPECT_TRUE(old_or_new || (linked && recorded))
            << name << " is neither old nor new (" << bytes.size() << " bytes)\n"
            << killed.Describe() << Listing(folder);
      }
      EXPECT_EQ(ListedNames(folder), chapter_names) << Listing(folder);

      const CliRun next = RunCli(backup ? undo : arguments, scenario.launch);
      // An undo after a run killed before it kept anything finds nothing to put back.
      if (backup) {
        EXPECT_TRUE(next.exit_code == 0 || next.exit_code == 1) << next.Describe();
      } else {
        EXPECT_EQ(next.exit_code, scenario.rewritable ? 0 : 1) << next.Describe();
      }
      for (const auto& [name, chapter] : expected) {
        EXPECT_EQ(ReadFileBytes(folder / name),
                  scenario.rewritable && !backup ? chapter->new_bytes : chapter->old_bytes)
            << name << "\n"
            << next.Describe() << Listing(folder);
      }
      EXPECT_EQ(Names(folder), chapter_names) << "files of a run left behind\n" << Listing(folder);
      if (reached_the_end || HasFailure()) {
        EXPECT_GT(step, static_cast<int>(expected.size())) << "the run took fewer steps than it has chapters";
        return;
      }
    }
    ADD_FAILURE() << "no run got to its end";
  }

  TempDir base_;
};

// A plain chapter, one with a 250-byte name, and one with two hard links, rewritten in place
// in two pieces (a kill between them tears it until the next run finishes it).
Scenario EveryWritePath() {
  Scenario scenario;
  scenario.chapters = {WideChapter("plain.txt", 40), WideChapter(std::string(246, 'n') + ".txt", 40),
                       WideChapter("linked.txt", std::size_t{3} << 19)};
  scenario.hard_links = {{"linked-twin.txt", "linked.txt"}};
  return scenario;
}

TEST_F(CrashTest, EveryChapterIsOldOrNewAfterAKillAtAnyStep) {
  const fs::path folder = base_.path() / "novel";
  fs::create_directory(folder);
  KillAtEveryStep(folder, EveryWritePath());
}

// With --backup, at any step: the chapters are old or new, and an undo then puts every old
// one back.
TEST_F(CrashTest, AnUndoAfterAKillAtAnyStepPutsEveryOldChapterBack) {
  const fs::path folder = base_.path() / "novel";
  fs::create_directory(folder);
  KillAtEveryStep(folder, EveryWritePath(), /*backup=*/true);
}

// An undo killed at any step, after a whole --backup run: every chapter reads as its old or
// its new bytes, and the next undo puts every old chapter back (also one the killed undo had
// swapped back just before it died) and leaves nothing of the backup. Then the same with an
// injected failure at each undo step instead of a kill: the undo exits 1, and the next one
// finishes.
TEST_F(CrashTest, AnUndoKilledAtAnyStepIsFinishedByTheNext) {
  const fs::path folder = base_.path() / "novel";
  fs::create_directory(folder);
  Scenario scenario = EveryWritePath();
  scenario.chapters.push_back(WideChapter("second.txt", 40));
  const auto expected = Expected(scenario);
  std::vector<std::string> chapter_names;
  for (const auto& [name, chapter] : expected) chapter_names.push_back(name);
  const std::vector<std::string> backup = {"-q", "--backup", "--ad", std::string(kAdUtf8), folder.string()};
  const std::vector<std::string> undo = {"-q", "--undo", folder.string()};
  bool reached_the_end = false;
  for (int step = 1; step <= 100 && !reached_the_end; ++step) {
    SCOPED_TRACE("undo killed at step " + std::to_string(step));
    Make(folder, scenario);
    std::map<std::string, fs::file_time_type> times;
    for (const auto& [name, chapter] : expected) times[name] = fs::last_write_time(folder / name);
    const CliRun run = RunCli(backup, scenario.launch);
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    CliLaunch killable = scenario.launch;
    killable.executable = VELMORA_BATCH_KILLABLE_EXECUTABLE;
    killable.environment.push_back("VELMORA_TEST_KILL_AT_STEP=" + std::to_string(step));
    const CliRun killed = RunCli(undo, killable);
    reached_the_end = !WasKilled(killed);
    const std::vector<std::string> left = Names(folder);
    const bool recorded =
        std::any_of(left.begin(), left.end(), [](const std::string& n) { return n.ends_with(".pending"); });
    for (const auto& [name, chapter] : expected) {
      const std::string bytes = ReadFileBytes(folder / name);
      EXPECT_TRUE(bytes == chapter->old_bytes || bytes == chapter->new_bytes ||
                  (LinkCount(folder / name) > 1 && recorded))
          << name << " is neither old nor new\n"
          << killed.Describe() << Listing(folder);
    }
    const CliRun next = RunCli(undo, scenario.launch);
    // Killed after every chapter was back, the killed undo leaves the next one nothing to put
    // back but its backup to remove: exit 1, and no chapter named.
    if (reached_the_end) {
      EXPECT_EQ(killed.exit_code, 0) << killed.Describe();
    } else {
      EXPECT_TRUE(next.exit_code == 0 || (next.exit_code == 1 && next.err == "velmora-batch: nothing was put back\n"))
          << next.Describe() << killed.Describe();
    }
    for (const auto& [name, chapter] : expected) {
      EXPECT_EQ(ReadFileBytes(folder / name), chapter->old_bytes) << name << "\n" << next.Describe() << Listing(folder);
      EXPECT_EQ(fs::last_write_time(folder / name), times[name]) << name << ": the old modification time";
    }
    EXPECT_EQ(Names(folder), chapter_names) << "the backup left behind\n" << next.Describe() << Listing(folder);
    if (HasFailure()) return;
  }
  EXPECT_TRUE(reached_the_end) << "no undo got to its end";

  // A failure to remove what the backup no longer needs fails nothing, and the next undo
  // removes it, with nothing to put back. (A failure to put a chapter back is any failed call
  // of EveryOpenReadFlushAndRenameCanFailInARepairAndAnUndo.)
  struct Fault {
    const char* step;
    int exit_code;
    int next_exit_code;
  };
  for (const Fault& fault : {Fault{"drop-kept", 0, 1}, Fault{"drop-backup", 0, 1}}) {
    SCOPED_TRACE(fault.step);
    Make(folder, scenario);
    ASSERT_EQ(RunCli(backup, scenario.launch).exit_code, 0);
    CliLaunch failing = scenario.launch;
    failing.executable = VELMORA_BATCH_KILLABLE_EXECUTABLE;
    failing.environment.push_back(std::string("VELMORA_TEST_FAIL_STEP=") + fault.step + ":EIO");
    const CliRun failed = RunCli(undo, failing);
    EXPECT_EQ(failed.exit_code, fault.exit_code) << failed.Describe();
    if (fault.exit_code != 0) {
      EXPECT_THAT(failed.err, HasSubstr("could not put back")) << failed.Describe();
    }
    const CliRun next = RunCli(undo, scenario.launch);
    EXPECT_EQ(next.exit_code, fault.next_exit_code) << next.Describe() << Listing(folder);
    for (const auto& [name, chapter] : expected) EXPECT_EQ(ReadFileBytes(folder / name), chapter->old_bytes) << name;
    EXPECT_EQ(Names(folder), chapter_names) << Listing(folder);
  }
}

// Every open, read, flush and rename of a run that repairs a killed run's rewrite in place,
// and of an undo, made to fail in turn, the first, then the second, ... until a run makes
// fewer such calls (call_log_shim.cpp): a step nobody named can fail too. After each, every
// chapter reads as its old or its new bytes (the chapter with several links may stay torn
// only with the record of its rewrite beside it), and the next run without a fault finishes
// the job and leaves nothing of either run behind.
TEST_F(CrashTest, EveryOpenReadFlushAndRenameCanFailInARepairAndAnUndo) {
#ifdef _WIN32
  GTEST_SKIP() << "the calls are failed by a library preloaded with LD_PRELOAD, which Windows has not";
#else
  const fs::path folder = fs::canonical(base_.path()) / "novel";
  fs::create_directory(folder);
  const Scenario scenario = EveryWritePath();
  const auto expected = Expected(scenario);
  std::vector<std::string> chapter_names;
  for (const auto& [name, chapter] : expected) chapter_names.push_back(name);
  const std::vector<std::string> run = {"-q", "--ad", std::string(kAdUtf8), folder.string()};
  const std::vector<std::string> backup = {"-q", "--backup", "--ad", std::string(kAdUtf8), folder.string()};
  const std::vector<std::string> undo = {"-q", "--undo", folder.string()};
  const Chapter& linked = *expected.at("linked.txt");
  const TempDir logs;
  const fs::path log = logs.path() / "calls.log";

  // The first step at which a kill leaves the linked chapter torn, with its record.
  int tearing_step = 0;
  for (int step = 1; step <= 100 && tearing_step == 0; ++step) {
    Make(folder, scenario);
    CliLaunch killable;
    killable.executable = VELMORA_BATCH_KILLABLE_EXECUTABLE;
    killable.environment.push_back("VELMORA_TEST_KILL_AT_STEP=" + std::to_string(step));
    if (!WasKilled(RunCli(run, killable))) break;
    const std::string bytes = ReadFileBytes(folder / "linked.txt");
    if (bytes != linked.old_bytes && bytes != linked.new_bytes) tearing_step = step;
  }
  ASSERT_NE(tearing_step, 0) << "no kill tore the chapter with several links";

  // Whether the shim failed a call in the run just made (else the run made fewer than asked).
  auto failed_a_call = [&] {
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line))
      if (line.starts_with("failed\t")) return true;
    return false;
  };
  auto check_old_or_new = [&](const CliRun& faulted, bool undoing) {
    EXPECT_TRUE(faulted.signal == 0 && (faulted.exit_code == 0 || faulted.exit_code == 1)) << faulted.Describe();
    const std::vector<std::string> names = Names(folder);
    const bool recorded =
        std::any_of(names.begin(), names.end(), [](const std::string& name) { return name.ends_with(".pending"); });
    for (const auto& [name, chapter] : expected) {
      const std::string bytes = ReadFileBytes(folder / name);
      EXPECT_TRUE(bytes == chapter->old_bytes || bytes == chapter->new_bytes ||
                  (LinkCount(folder / name) > 1 && recorded))
          << name << " is neither old nor new (" << bytes.size() << " bytes)\n"
          << faulted.Describe() << Listing(folder);
    }
    if (!undoing) {
      EXPECT_EQ(ListedNames(folder), chapter_names) << Listing(folder);
    }
  };

  struct Kind {
    const char* call;
    const char* error;
  };
  for (const Kind& kind : {Kind{"open", "EMFILE"}, Kind{"read", "EIO"}, Kind{"fsync", "EIO"}, Kind{"rename", "EIO"}}) {
    for (const bool undoing : {false, true}) {
      bool exhausted = false;
      for (int nth = 1; nth <= 400 && !exhausted; ++nth) {
        SCOPED_TRACE(std::string(undoing ? "undo" : "repair") + ": call " + std::to_string(nth) + " of " + kind.call +
                     " fails with " + kind.error);
        Make(folder, scenario);
        if (undoing) {
          ASSERT_EQ(RunCli(backup, {}).exit_code, 0);
        } else {
          CliLaunch killable;
          killable.executable = VELMORA_BATCH_KILLABLE_EXECUTABLE;
          killable.environment.push_back("VELMORA_TEST_KILL_AT_STEP=" + std::to_string(tearing_step));
          ASSERT_TRUE(WasKilled(RunCli(run, killable)));
        }
        fs::remove(log);
        CliLaunch faulty;
        faulty.environment = {
            std::string("LD_PRELOAD=") + VELMORA_CALL_LOG_SHIM, "VELMORA_TEST_CALL_LOG=" + log.string(),
            std::string("VELMORA_TEST_FAIL_CALL=") + kind.call + ":" + std::to_string(nth) + ":" + kind.error,
            "VELMORA_TEST_FAIL_UNDER=" + folder.string(), "ASAN_OPTIONS=verify_asan_link_order=0"};
        const CliRun faulted = RunCli(undoing ? undo : run, faulty);
        exhausted = !failed_a_call();
        if (exhausted) {
          EXPECT_GT(nth, 1) << "no call was failed: was the shim preloaded?";
          EXPECT_EQ(faulted.exit_code, 0) << faulted.Describe();
        }
        check_old_or_new(faulted, undoing);
        // A run that says it did everything did: a failure that cost a chapter fails the run.
        if (faulted.exit_code == 0) {
          for (const auto& [name, chapter] : expected) {
            EXPECT_EQ(ReadFileBytes(folder / name), undoing ? chapter->old_bytes : chapter->new_bytes)
                << name << ": exit 0, but not " << (undoing ? "put back" : "rewritten") << "\n"
                << faulted.Describe();
          }
        }

        const CliRun next = RunCli(undoing ? undo : run, {});
        // An undo that put every chapter back before its fault leaves the next one only its
        // backup to remove, or nothing at all.
        EXPECT_TRUE(next.exit_code == 0 ||
                    (undoing && next.exit_code == 1 &&
                     (next.err == "velmora-batch: nothing was put back\n" ||
                      next.err.starts_with("velmora-batch: nothing to put back: no run with --backup"))))
            << next.Describe() << faulted.Describe();
        for (const auto& [name, chapter] : expected) {
          EXPECT_EQ(ReadFileBytes(folder / name), undoing ? chapter->old_bytes : chapter->new_bytes)
              << name << "\n"
              << faulted.Describe() << next.Describe() << Listing(folder);
        }
        EXPECT_EQ(LinkCount(folder / "linked.txt"), 2u) << "the two names stay one file";
        EXPECT_EQ(Names(folder), chapter_names) << "files of a run left behind\n"
                                                << faulted.Describe() << next.Describe() << Listing(folder);
        if (HasFailure()) return;
      }
      EXPECT_TRUE(exhausted) << "the run makes more calls than the test tries";
    }
  }
#endif
}

// Chapters in a file system without a free inode: nothing can be staged beside them, so each
// is left alone and reported, never rewritten in place. A small tmpfs when mounting is
// allowed here, else the writer is told that the file system is full.
TEST_F(CrashTest, NoFreeInodesLeavesEveryChapterAlone) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows file system runs out of room, not of file numbers; the injected failure is a POSIX errno";
#else
  const fs::path folder = base_.path() / "full";
  fs::create_directory(folder);
  Scenario scenario = EveryWritePath();
  scenario.rewritable = false;
  // The folder itself and one per name: tmpfs counts a hard link as one more.
  const SmallFileSystem full(
      folder, "size=16m,nr_inodes=" + std::to_string(1 + scenario.chapters.size() + scenario.hard_links.size()));
  if (!full.mounted()) scenario.launch.environment.push_back("VELMORA_TEST_FAIL_STEP=create-temp:ENOSPC");
  if (!full.mounted()) scenario.launch.executable = VELMORA_BATCH_KILLABLE_EXECUTABLE;
  KillAtEveryStep(folder, scenario);
#endif
}

// A user who may write the chapters but not their folder: no copy can be made beside them,
// so each is left alone and reported.
TEST_F(CrashTest, AFolderWithoutWritePermissionLeavesEveryChapterAlone) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the tool as another user with setpriv, which Windows has not";
#else
  const std::optional<std::vector<std::string>> as_nobody = AsNobody();
  if (!as_nobody) GTEST_SKIP() << "needs root and setpriv or runuser to run the tool as nobody";
  const fs::path folder = base_.path() / "locked";
  fs::create_directory(folder);
  Scenario scenario = EveryWritePath();
  scenario.rewritable = false;
  scenario.launch.prefix = *as_nobody;
  scenario.prepare = [](const fs::path& at) {
    for (const auto& entry : fs::directory_iterator(at))
      ::chown(entry.path().c_str(), Nobody()->first, Nobody()->second);
    ::chmod(at.c_str(), 0555);
  };
  KillAtEveryStep(folder, scenario);
  ::chmod(folder.c_str(), 0755);
#endif
}

class SafetyTest : public ::testing::Test {
 protected:
  std::string Context(const CliRun& run) const { return run.Describe() + DescribeDirectory(dir_); }
  std::vector<std::string> Arguments(std::vector<std::string> extra = {}) const {
    std::vector<std::string> arguments = {"-q", "--ad", std::string(kAdUtf8)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(dir_.path().string());
    return arguments;
  }
  TempDir dir_;
};

// SIGINT, SIGTERM or SIGHUP (the terminal closed; here raised at the examination of the
// fourth chapter): the run stages that chapter, commits the four, leaves no file of its own,
// prints its summary and exits 128 + the signal.
TEST_F(SafetyTest, ASignalStopsTheRunAfterTheChapterInHand) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no SIGINT or SIGTERM to send; console_events_test plays the console's events";
#else
  struct Case {
    const char* signal;
    int exit_code;
    const char* summary;
  };
  for (const Case& c : {Case{"INT", 130, "SIGINT"}, Case{"TERM", 143, "SIGTERM"}, Case{"HUP", 129, "SIGHUP"}}) {
    SCOPED_TRACE(c.signal);
    Empty(dir_.path());
    const Chapter chapter = WideChapter("", 40);
    for (int i = 0; i < 8; ++i) dir_.Write("c" + std::to_string(i) + ".txt", chapter.old_bytes);
    CliLaunch launch;
    launch.executable = VELMORA_BATCH_KILLABLE_EXECUTABLE;
    // Staging takes three steps a chapter: the tenth is the fourth chapter's first.
    launch.environment.push_back(std::string("VELMORA_TEST_SIGNAL_AT_STEP=10:") + c.signal);
    const CliRun run = RunCli(Arguments(), launch);
    EXPECT_EQ(run.exit_code, c.exit_code) << Context(run);
    EXPECT_EQ(run.LastLine().substr(0, run.LastLine().find(" in ")),
              std::string("1 novel, 4 files rewritten, 4 occurrences replaced, 0 skipped (not text), 0 failed, 4 not "
                          "reached (stopped by ") +
                  c.summary + ")")
        << Context(run);
    int rewritten = 0;
    for (int i = 0; i < 8; ++i) {
      const std::string bytes = dir_.Read("c" + std::to_string(i) + ".txt");
      EXPECT_TRUE(bytes == chapter.old_bytes || bytes == chapter.new_bytes) << i << Context(run);
      rewritten += bytes == chapter.new_bytes ? 1 : 0;
    }
    EXPECT_EQ(rewritten, 4) << Context(run);
    EXPECT_EQ(Names(dir_.path()).size(), 8u) << Context(run);
  }
#endif
}

// SIGINT, SIGTERM or SIGHUP during an undo (raised as the second chapter is put back, the third step
// of the undo: two a chapter): that chapter
// is put back, the rest are not, the undo says so and exits 128 + the signal; the next undo
// puts back the rest.
TEST_F(SafetyTest, ASignalStopsAnUndoAfterTheChapterInHand) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no SIGINT or SIGTERM to send; console_events_test plays the console's events";
#else
  for (const auto& [signal, exit_code] : {std::pair{"INT", 130}, std::pair{"TERM", 143}, std::pair{"HUP", 129}}) {
    SCOPED_TRACE(signal);
    Empty(dir_.path());
    const Chapter chapter = WideChapter("", 40);
    for (int i = 0; i < 4; ++i) dir_.Write("c" + std::to_string(i) + ".txt", chapter.old_bytes);
    ASSERT_EQ(RunVelmoraBatch(Arguments({"--backup"})).exit_code, 0);
    CliLaunch launch;
    launch.executable = VELMORA_BATCH_KILLABLE_EXECUTABLE;
    launch.environment.push_back(std::string("VELMORA_TEST_SIGNAL_AT_STEP=3:") + signal);
    const CliRun run = RunCli({"--undo", dir_.path().string()}, launch);
    EXPECT_EQ(run.exit_code, exit_code) << Context(run);
    EXPECT_THAT(run.LastLine(), HasSubstr("2 chapters put back in 1 novel")) << Context(run);
    EXPECT_THAT(run.LastLine(), HasSubstr(std::string("stopped by SIG") + signal)) << Context(run);
    int old_ones = 0;
    for (int i = 0; i < 4; ++i) old_ones += dir_.Read("c" + std::to_string(i) + ".txt") == chapter.old_bytes ? 1 : 0;
    EXPECT_EQ(old_ones, 2) << Context(run);
    const CliRun next = RunVelmoraBatch({"--undo", dir_.path().string()});
    EXPECT_EQ(next.exit_code, 0) << Context(next);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dir_.Read("c" + std::to_string(i) + ".txt"), chapter.old_bytes) << i;
    EXPECT_EQ(Names(dir_.path()).size(), 4u) << Context(next);
  }
#endif
}

// One call of a run as the preloaded call log wrote it down: what, and the paths.
#ifndef _WIN32
struct LoggedCall {
  std::string what;
  std::string path;
  std::string to;  // renames and links
};

std::vector<LoggedCall> ReadCallLog(const fs::path& log) {
  std::vector<LoggedCall> calls;
  std::istringstream lines(ReadFileBytes(log));
  for (std::string line; std::getline(lines, line);) {
    LoggedCall call;
    std::istringstream words(line);
    std::getline(words, call.what, '\t');
    std::getline(words, call.path, '\t');
    std::getline(words, call.to);
    calls.push_back(std::move(call));
  }
  return calls;
}

#endif

// The flushes of a --backup run, recorded in order: each comes before what depends on it.
// The list is named only once its header is flushed, and its folder flushed before any
// chapter is swapped; every list line is flushed before the swap it describes; the old file's
// name in the backup is flushed before the run's own name for it is removed; the copy of a
// chapter with several links is flushed, and named durably, before its first byte changes.
TEST_F(SafetyTest, BackupFlushesComeBeforeWhatDependsOnThem) {
#ifdef _WIN32
  GTEST_SKIP() << "the calls are logged by a library preloaded with LD_PRELOAD, which Windows has not";
#else
  const fs::path folder = fs::canonical(dir_.path());
  const Chapter chapter = WideChapter("", 40);
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) dir_.Write(name, chapter.old_bytes);
  fs::create_hard_link(folder / "c.txt", folder / "twin.txt");
  CliLaunch launch;
  const TempDir logs;
  const fs::path log = logs.path() / "calls.log";
  launch.environment = {std::string("LD_PRELOAD=") + VELMORA_CALL_LOG_SHIM, "VELMORA_TEST_CALL_LOG=" + log.string(),
                        "ASAN_OPTIONS=verify_asan_link_order=0"};
  const CliRun run = RunCli(Arguments({"--backup"}), launch);
  ASSERT_EQ(run.exit_code, 0) << Context(run);
  const std::vector<LoggedCall> calls = ReadCallLog(log);
  ASSERT_FALSE(calls.empty()) << "nothing was logged: was the shim preloaded?";

  const std::string root = (folder / ".velmora-backup").string();
  std::string stamp_folder;
  for (const std::string& name : Names(root))
    if (!name.ends_with(".list")) stamp_folder = root + "/" + name;
  ASSERT_FALSE(stamp_folder.empty());
  const std::string list = stamp_folder + ".list";
  auto find = [&](std::size_t from, const std::function<bool(const LoggedCall&)>& match) {
    for (std::size_t at = from; at < calls.size(); ++at)
      if (match(calls[at])) return at;
    return calls.size();
  };
  auto is = [](std::string what, std::string path) {
    return [what, path](const LoggedCall& call) { return call.what == what && call.path == path; };
  };
  auto starts = [](std::string what, std::string prefix) {
    return [what, prefix](const LoggedCall& call) { return call.what == what && call.path.starts_with(prefix); };
  };
  const std::size_t end = calls.size();

  // The list: header written and flushed under its temporary name, named, the folder flushed.
  const std::size_t named = find(0, [&](const LoggedCall& call) {
    return call.what == "rename-noreplace" && call.path == list + ".new" && call.to == list;
  });
  ASSERT_NE(named, end) << "the list is not named from a temporary name";
  const std::size_t header = find(0, is("pwrite", list + ".new"));
  const std::size_t header_flushed = find(header, is("fdatasync", list + ".new"));
  EXPECT_LT(header_flushed, named) << "the list is named before its header is flushed";
  const std::size_t first_swap = find(0, starts("exchange", folder.string() + "/.velmora-"));
  ASSERT_NE(first_swap, end) << "no chapter was swapped";
  EXPECT_LT(find(named, is("fsync", root)), first_swap) << "the backup folder is not flushed before the first swap";

  // Every line of the list is flushed before a swap that follows it.
  for (std::size_t at = 0; at < end; ++at) {
    if (calls[at].what != "exchange" || !calls[at].path.starts_with(folder.string() + "/.velmora-")) continue;
    std::size_t last_line = end;
    for (std::size_t before = 0; before < at; ++before)
      if (calls[before].what == "pwrite" && calls[before].path == list) last_line = before;
    if (last_line == end) continue;
    EXPECT_LT(find(last_line, is("fdatasync", list)), at)
        << "a list line not flushed before the swap of " << calls[at].to;
  }

  // Every old file's name in the backup is flushed before the run's own name for it goes.
  std::size_t kept = 0;
  for (std::size_t at = 0; at < end; ++at) {
    const LoggedCall& call = calls[at];
    if (call.what != "link" || call.path.find("/.velmora-backup/") != std::string::npos ||
        !call.to.starts_with(stamp_folder + "/")) {
      continue;
    }
    ++kept;
    const std::string old_name = call.path;  // the chapter's name, swapped away from it next
    const std::size_t swap = find(at, [&](const LoggedCall& c) { return c.what == "exchange" && c.to == old_name; });
    ASSERT_NE(swap, end) << old_name;
    const std::size_t removed = find(swap, is("unlink", calls[swap].path));
    ASSERT_NE(removed, end) << "the run's name for the old " << old_name << " stays";
    EXPECT_LT(find(at, is("fsync", stamp_folder)), removed) << "the old " << old_name << " lost its last flushed name";
  }
  EXPECT_EQ(kept, 2u) << "a.txt and b.txt keep their old files in the backup";

  // The copy of the chapter with two links: flushed, named, its name flushed, before the
  // chapter is written in place.
  const std::size_t copy_named = find(0, [&](const LoggedCall& c) {
    return c.what == "link" && (c.to == stamp_folder + "/c.txt" || c.to == stamp_folder + "/twin.txt");
  });
  ASSERT_NE(copy_named, end) << "no copy of the chapter with two links";
  const std::size_t copy_flushed = find(0, [&](const LoggedCall& c) {
    return c.what == "fdatasync" && c.path.starts_with(stamp_folder + "/") && c.path.ends_with(" (deleted)");
  });
  EXPECT_LT(copy_flushed, copy_named) << "the copy is named before it is flushed";
  const std::size_t in_place = find(0, [&](const LoggedCall& c) {
    return c.what == "pwrite" && (c.path == (folder / "c.txt").string() || c.path == (folder / "twin.txt").string());
  });
  ASSERT_NE(in_place, end) << "the chapter with two links was not written in place";
  EXPECT_LT(find(copy_named, is("fsync", stamp_folder)), in_place) << "the copy's name is not flushed first";
#endif
}

// Another run holds one of the folders: nothing is written in any of them, exit status 3.
TEST_F(SafetyTest, ASecondRunInTheSameFolderIsRefused) {
  TempDir other;
  dir_.Write("a.txt", kChapterGbk);
  other.Write("b.txt", kChapterGbk);
  files::RunFolders first_run;
  ASSERT_TRUE(first_run.TakeFolder(dir_.path().string()).ok());
  for (const bool busy_one_first : {true, false}) {
    std::vector<std::string> arguments = {"--ad", std::string(kAdUtf8)};
    if (busy_one_first) arguments.push_back(dir_.path().string());
    arguments.push_back(other.path().string());
    if (!busy_one_first) arguments.push_back(dir_.path().string());
    const CliRun run = RunVelmoraBatch(arguments);
    EXPECT_EQ(run.exit_code, 3) << Context(run);
    EXPECT_THAT(run.err, HasSubstr("another run is working in " + dir_.path().string())) << Context(run);
    EXPECT_THAT(run.err, HasSubstr("nothing was written")) << Context(run);
    EXPECT_EQ(dir_.Read("a.txt"), kChapterGbk);
    EXPECT_EQ(other.Read("b.txt"), kChapterGbk);
  }
}

TEST_F(SafetyTest, AHugeSparseFileIsSkippedAndTheRestCleaned) {
  dir_.Write("a.txt", kChapterGbk);
  dir_.Write("c.txt", kChapterGbk);
  std::error_code error;
  WriteFileBytes(dir_.path() / "b.txt", "x");
  fs::resize_file(dir_.path() / "b.txt", std::uintmax_t{64} << 30, error);
  if (error) GTEST_SKIP() << "this file system cannot hold a 64 GiB sparse file: " << error.message();
  const CliRun run = RunVelmoraBatch(Arguments());
  EXPECT_EQ(run.exit_code, 1) << run.Describe();
  EXPECT_THAT(run.err, HasSubstr("skipped " + dir_.Native("b.txt") + ": too large (68719476736 bytes"))
      << run.Describe();
  EXPECT_EQ(dir_.Read("a.txt"), "Ab \r\n");
  EXPECT_EQ(dir_.Read("c.txt"), "Ab \r\n");
  EXPECT_EQ(fs::file_size(dir_.path() / "b.txt"), std::uintmax_t{64} << 30);
}

TEST_F(SafetyTest, LinksOutOfTheFolderAreLeftAloneUnlessFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows";
#else
  TempDir home;
  const fs::path profile = home.Write("profile", kChapterGbk);
  fs::create_symlink(profile, dir_.path() / "a.txt");
  CliRun run = RunVelmoraBatch(Arguments());
  EXPECT_EQ(run.exit_code, 1) << Context(run);
  EXPECT_THAT(run.err,
              HasSubstr("skipped " + dir_.Native("a.txt") + ": links outside the folder (to " + profile.string() + ")"))
      << Context(run);
  EXPECT_EQ(ReadFileBytes(profile), kChapterGbk);
  run = RunVelmoraBatch(Arguments({"--follow-links"}));
  EXPECT_EQ(run.exit_code, 0) << Context(run);
  EXPECT_EQ(ReadFileBytes(profile), "Ab \r\n");
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "a.txt"));
#endif
}

// One folder reached under two spellings within one run (a link to a chapter beside it, the
// folder given as "n" and as "n/."): the run holds it once instead of refusing it its own
// lock as though another run were working there.
TEST_F(SafetyTest, AFolderReachedTwiceInOneRunIsItsOwn) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows";
#else
  dir_.Write("a.txt", kChapterGbk);
  fs::create_symlink("a.txt", dir_.path() / "b.txt");
  CliRun run = RunVelmoraBatch(Arguments());
  EXPECT_EQ(run.exit_code, 0) << Context(run);
  EXPECT_EQ(ReadFileBytes(dir_.path() / "a.txt"), "Ab \r\n") << Context(run);
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "b.txt"));

  dir_.Write("a.txt", kChapterGbk);
  run = RunVelmoraBatch(Arguments({(dir_.path() / ".").string()}));
  EXPECT_EQ(run.exit_code, 0) << Context(run);
  EXPECT_EQ(ReadFileBytes(dir_.path() / "a.txt"), "Ab \r\n") << Context(run);
#endif
}

// What a chapter's line says: "rewritten", or the status and reason after "skip(ped) NAME: ".
#ifndef _WIN32
std::map<std::string, std::string> Verdicts(const CliRun& run, const std::vector<std::string>& paths) {
  std::map<std::string, std::string> verdicts;
  for (const std::string& path : paths) verdicts[path] = "rewritten";
  std::size_t at = 0;
  while (at < run.err.size()) {
    const std::size_t end = run.err.find('\n', at);
    const std::string line = run.err.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? run.err.size() : end + 1;
    for (const std::string& path : paths) {
      for (const char* verb : {"would skip ", "skipped "}) {
        const std::string prefix = std::string("velmora-batch: ") + verb + path + ": ";
        if (line.starts_with(prefix)) verdicts[path] = line.substr(prefix.size());
      }
    }
  }
  return verdicts;
}

#endif

// The dry run and the real run decide alike, for a user who may not write everything: the
// same chapters would be and are rewritten, the same are skipped for the same reason.
TEST_F(SafetyTest, DryRunAndRealRunDecideAlikeForAnOrdinaryUser) {
#ifdef _WIN32
  GTEST_SKIP() << "needs files of two owners and POSIX modes, which Windows has not";
#else
  const std::optional<std::vector<std::string>> as_nobody = AsNobody();
  if (!as_nobody) GTEST_SKIP() << "needs root (to make files of two owners) and setpriv or runuser";
  const auto [nobody, nogroup] = *Nobody();
  ::chmod(dir_.path().c_str(), 0755);
  const fs::path own = dir_.path() / "own";        // the user's folder
  const fs::path shared = dir_.path() / "shared";  // root's folder, not writable by the user
  fs::create_directory(own);
  fs::create_directory(shared);
  ASSERT_EQ(::chown(own.c_str(), nobody, nogroup), 0);
  struct Row {
    fs::path path;
    uid_t owner;
    mode_t mode;
    std::string verdict;
  };
  std::vector<Row> rows = {
      {own / "1-own.txt", nobody, 0644, "rewritten"},
      {own / "2-read-only.txt", nobody, 0444, "read-only"},
      {own / "3-root-writable-by-all.txt", 0, 0666, "could not be rewritten (its owner or group cannot be kept)"},
      {own / "4-root-not-writable.txt", 0, 0644, "could not be rewritten (not writable: Permission denied)"},
      {own / "5-root-two-links.txt", 0, 0666, "rewritten"},
      {own / "6-root-two-links-twin.txt", 0, 0666, "rewritten"},
      {shared / "7-own-in-roots-folder.txt", nobody, 0644,
       "could not be rewritten (the folder is not writable: Permission denied)"},
      {own / "8-own-with-a-security-attribute.txt", nobody, 0644,
       "could not be rewritten (its extended attribute security.velmora cannot be carried over)"},
  };
  std::vector<std::string> paths;
  for (const Row& row : rows) {
    paths.push_back(row.path.string());
    if (row.path.filename() == "6-root-two-links-twin.txt") {
      fs::create_hard_link(own / "5-root-two-links.txt", row.path);
      continue;
    }
    WriteFileBytes(row.path, kChapterGbk);
    ASSERT_EQ(::chown(row.path.c_str(), row.owner, row.owner == 0 ? 0 : nogroup), 0);
    ASSERT_EQ(::chmod(row.path.c_str(), row.mode), 0);
  }
  // Only a privileged process may set this attribute, on the new file as on the old one.
  if (::setxattr(rows.back().path.c_str(), "security.velmora", "x", 1, 0) != 0) {
    std::cerr << "no attribute security.velmora here (" << std::strerror(errno) << "): that row is left out\n";
    rows.back().verdict = "rewritten";
  }
  CliLaunch launch;
  launch.prefix = *as_nobody;
  const std::vector<std::string> arguments = {"--ad", std::string(kAdUtf8), own.string(), shared.string()};
  std::vector<std::string> dry_arguments = arguments;
  dry_arguments.insert(dry_arguments.begin(), "--dry-run");
  const CliRun dry = RunCli(dry_arguments, launch);
  const CliRun real = RunCli(arguments, launch);
  const auto dry_verdicts = Verdicts(dry, paths);
  const auto real_verdicts = Verdicts(real, paths);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path.filename().string());
    EXPECT_EQ(dry_verdicts.at(row.path.string()), row.verdict) << dry.Describe();
    EXPECT_EQ(real_verdicts.at(row.path.string()), row.verdict) << real.Describe();
    EXPECT_EQ(ReadFileBytes(row.path), row.verdict == "rewritten" ? "Ab \r\n" : std::string(kChapterGbk));
    struct stat status {};
    ASSERT_EQ(::stat(row.path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, row.owner) << "the owner is kept";
  }
  EXPECT_EQ(dry.exit_code, 1) << dry.Describe();
  EXPECT_EQ(real.exit_code, 1) << real.Describe();
#endif
}

}  // namespace
}  // namespace velmora::testing
