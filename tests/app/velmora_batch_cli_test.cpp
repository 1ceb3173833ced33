// SPDX-License-Identifier: MIT
// velmora-batch end to end: the real executable on a fresh temp directory per test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "platform/files.h"
#include "tests/app/cli_runner.h"
#include "tests/support/batch_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wine.h"

namespace velmora::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// True when `line` is `prefix` followed by a duration such as "0.21 s". Spelled out by hand:
// Google Test's own expressions have no brackets on Windows, and std::regex trips GCC 12's
// maybe-uninitialized warning in optimised sanitizer builds.
bool EndsWithSeconds(std::string_view line, std::string_view prefix) {
  if (!line.starts_with(prefix) || !line.ends_with(" s")) return false;
  const std::string_view number = line.substr(prefix.size(), line.size() - prefix.size() - 2);
  const std::size_t dot = number.find('.');
  if (dot == std::string_view::npos || dot == 0 || number.size() - dot - 1 != 2) return false;
  for (std::size_t i = 0; i < number.size(); ++i) {
    if (i != dot && (number[i] < '0' || number[i] > '9')) return false;
  }
  return true;
}

class VelmoraBatchTest : public ::testing::Test {
 protected:
  CliRun Run(std::vector<std::string> arguments) {
    run_ = RunVelmoraBatch(arguments);
    return run_;
  }
  // What a failing check prints: the command, both outputs and the directory.
  std::string Context() const { return run_.Describe() + DescribeDirectory(dir_); }
  std::string Dir() const { return dir_.native(); }

  TempDir dir_;
  CliRun run_;
};

class VelmoraBatchModeTest : public VelmoraBatchTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(VelmoraBatchModeTest, CleansEveryChapterOfTheDirectory) {
  const ModeCase& mode = GetParam();
  dir_.Write("a.txt", kChapterGbk);
  dir_.Write("b.txt", kChapterGbk);
  std::vector<std::string> arguments = {"--ad", std::string(kAdUtf8)};
  if (mode.mark) arguments.push_back("--mark");
  if (mode.width == text::Width::kFull) arguments.push_back("--full-width");
  arguments.push_back(Dir());
  Run(arguments);
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(dir_.Read("a.txt"), mode.expected) << Context();
  EXPECT_EQ(dir_.Read("b.txt"), mode.expected) << Context();
  EXPECT_TRUE(EndsWithSeconds(run_.LastLine(),
                              "1 novel, 2 files rewritten, 2 occurrences replaced, 0 "
                              "skipped (not text), 0 failed in "))
      << Context();
  EXPECT_EQ(run_.err, "") << Context();
}

INSTANTIATE_TEST_SUITE_P(FourModes, VelmoraBatchModeTest, ::testing::ValuesIn(kModeCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The ads apply one after the other: "BC" leaves "AD", which the second ad then finds; in
// the other order nothing of "AD" would go.
TEST_F(VelmoraBatchTest, SeveralAdsApplyInOrder) {
  dir_.Write("a.txt", "ABCD" + std::string(kAdGbk));
  Run({"-a", "BC", "-a", "AD", "--ad", std::string(kAdUtf8), Dir()});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(dir_.Read("a.txt"), "") << Context();
  EXPECT_THAT(run_.LastLine(), HasSubstr("1 file rewritten, 3 occurrences replaced, 0 skipped")) << Context();
}

// In full-width mode an ASCII ad is looked for in its full-width form, as the chapter has it.
TEST_F(VelmoraBatchTest, FullWidthFindsAnAsciiAdInItsFullWidthForm) {
  dir_.Write("a.txt", "ABC" + std::string(kAdGbk));
  Run({"--full-width", "-m", "--ad", "AB", "--ad", std::string(kAdUtf8), Dir()});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(dir_.Read("a.txt"), "=====\xA3\xC3=====") << Context();
  EXPECT_THAT(run_.LastLine(), HasSubstr("1 file rewritten, 2 occurrences replaced")) << Context();
}

TEST_F(VelmoraBatchTest, ChaptersNotRewrittenAreReportedWithTheirReasonAndExitOne) {
  const MixedNovel novel(dir_);
  std::filesystem::create_directory(dir_.path() / "subdirectory");
  // The vanished chapter cannot vanish between listing and run here; a dangling link is
  // listed as the read button lists it and cannot be read either. On Windows, where links
  // take an administrator, it is a chapter another program holds open for itself.
#ifdef _WIN32
  dir_.Write(MixedNovel::kVanished, "held");
  const std::wstring held_path = PathOfNative(dir_.Native(MixedNovel::kVanished)).wstring();
  HANDLE held = ::CreateFileW(held_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The folder typed with slashes, as Windows allows: printed with backslashes all the same.
  std::string typed = Dir();
  std::replace(typed.begin(), typed.end(), '\\', '/');
  Run({"-a", std::string(kAdUtf8), typed});
  ::CloseHandle(held);
  // In the terms a Windows user knows, with one kind of separator.
  EXPECT_THAT(run_.err, HasSubstr(Dir() + "\\" + std::string(MixedNovel::kVanished) +
                                  ": cannot be read (cannot open: in use by another program)"))
      << Context();
#else
  std::filesystem::create_symlink(dir_.path() / "gone", dir_.path() / MixedNovel::kVanished);
  Run({"-a", std::string(kAdUtf8), Dir()});
#endif
  EXPECT_EQ(run_.exit_code, 1) << Context();
  EXPECT_EQ(dir_.Read(MixedNovel::kGood), "Ab \r\n") << Context();
  EXPECT_EQ(dir_.Read(MixedNovel::kNul), MixedNovel::kNulContent) << Context();
  EXPECT_EQ(dir_.Read(MixedNovel::kReadOnly), kChapterGbk) << Context();
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "gone")) << Context();
  EXPECT_THAT(run_.err, HasSubstr(std::string(MixedNovel::kNul) + ": holds a NUL byte")) << Context();
  EXPECT_THAT(run_.err, HasSubstr(std::string(MixedNovel::kReadOnly) + ": read-only")) << Context();
  EXPECT_THAT(run_.err, HasSubstr(std::string(MixedNovel::kVanished) + ": cannot be read")) << Context();
  EXPECT_THAT(run_.err, Not(HasSubstr(std::string(MixedNovel::kGood)))) << Context();
  // Regression: the file layer's reason was printed again after a status that said the same.
  EXPECT_THAT(run_.err, Not(HasSubstr("(read-only)"))) << Context();
  EXPECT_THAT(run_.err, Not(HasSubstr("(holds a NUL byte)"))) << Context();
  EXPECT_THAT(run_.err, HasSubstr(": cannot be read (")) << Context();  // with the detail
  EXPECT_THAT(run_.LastLine(), HasSubstr("1 file rewritten, 1 occurrence replaced, 1 skipped (not text), 2 failed"))
      << Context();
}

// The preview names only the chapters that would change: each occurrence with its line
// and context, or that the width conversion alone changes it.
TEST_F(VelmoraBatchTest, DryRunWritesNothingAndTellsWhatWouldChange) {
  const MixedNovel novel(dir_);
  dir_.Write("5-plain.txt", "abc\r\n");
  dir_.Write("6-wide.txt", "\xA3\xC1\r\n");
  const std::string before = DescribeDirectory(dir_);
  Run({"--dry-run", "-a", std::string(kAdUtf8), Dir()});
  EXPECT_EQ(DescribeDirectory(dir_), before) << Context();
  EXPECT_EQ(run_.exit_code, 1) << Context();
  EXPECT_THAT(run_.out, HasSubstr(dir_.Native(std::string(MixedNovel::kGood)) + ":1: Ab >>广告<<\n")) << Context();
  EXPECT_THAT(run_.out, HasSubstr(dir_.Native("6-wide.txt") + ": width conversion only\n")) << Context();
  EXPECT_THAT(run_.out, Not(HasSubstr("5-plain.txt"))) << Context();
  EXPECT_THAT(run_.err, HasSubstr("would skip")) << Context();
  // The chapter the cleaning leaves as it was is unchanged, as the run itself would call it.
  EXPECT_THAT(run_.LastLine(), HasSubstr("1 novel, 2 files would be rewritten, 1 would stay unchanged, 1 occurrence "
                                         "would be replaced, 1 skipped (not text), 1 would fail"))
      << Context();
}

// A folder as users have them: a GBK chapter, a UTF-8 one, one whose name holds a character
// GBK lacks, and a read-only one with such a name. Each is cleaned in its own encoding or
// left alone and named; a name is printed as the terminal's encoding can show it (on
// Windows a file or a pipe gets the console's code page, where 한국 is "??").
TEST_F(VelmoraBatchTest, AFolderOfEveryKindOfChapter) {
  const std::string korean = "\xED\x95\x9C\xEA\xB5\xAD";  // 한국, outside GBK
  dir_.Write("gbk.txt", kChapterGbk);
  dir_.Write("utf8.txt", "第二章 广告 ＡＢ\n");
  dir_.Write(korean + ".txt", kChapterGbk);
  const auto read_only = dir_.Write(korean + "-read-only.txt", kChapterGbk);
  std::filesystem::permissions(read_only, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                              std::filesystem::perms::others_read);
  Run({"-a", std::string(kAdUtf8), Dir()});
  EXPECT_EQ(run_.exit_code, 1) << Context();
  EXPECT_EQ(dir_.Read("gbk.txt"), kModeCases[0].expected) << Context();
  EXPECT_EQ(dir_.Read("utf8.txt"), "第二章  AB\n") << Context();
  EXPECT_EQ(dir_.Read(korean + ".txt"), kModeCases[0].expected) << Context();
  EXPECT_EQ(dir_.Read(korean + "-read-only.txt"), kChapterGbk) << Context();
#ifdef _WIN32
  const std::string shown = "??";
#else
  const std::string shown = korean;
#endif
  EXPECT_THAT(run_.err, HasSubstr(dir_.native() + platform::kPathSeparator + shown + "-read-only.txt: read-only"))
      << Context();
  EXPECT_THAT(run_.LastLine(), HasSubstr("1 novel, 3 files rewritten, 3 occurrences replaced, 0 skipped (not text), "
                                         "1 failed"))
      << Context();
}

TEST_F(VelmoraBatchTest, QuietPrintsOnlyProblemsAndTheSummary) {
  dir_.Write("a.txt", kChapterGbk);
  dir_.Write("b.txt", MixedNovel::kNulContent);
  Run({"-q", "-n", "-a", std::string(kAdUtf8), Dir()});
  // A file that is no text is named, but is no failure.
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(run_.out, run_.LastLine() + "\n") << Context();
  EXPECT_THAT(run_.err, HasSubstr("b.txt")) << Context();
  EXPECT_THAT(run_.err, Not(HasSubstr("a.txt"))) << Context();
}

// stderr is a file here, not a terminal: no progress bar may end up in it.
TEST_F(VelmoraBatchTest, NoProgressBarWhenStderrIsNoTerminal) {
  for (int i = 0; i < 5; ++i) dir_.Write("c" + std::to_string(i) + ".txt", kChapterGbk);
  Run({"-a", std::string(kAdUtf8), Dir()});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(run_.err, "") << Context();
}

TEST_F(VelmoraBatchTest, ASecondDeletionRunChangesNothing) {
  dir_.Write("a.txt", kChapterGbk);
  dir_.Write("b.txt", std::string(kAdGbk) + "\xA3\xA1" + std::string(kAdGbk));
  Run({"-a", std::string(kAdUtf8), Dir()});
  ASSERT_EQ(run_.exit_code, 0) << Context();
  const std::string after_first = DescribeDirectory(dir_);
  // Nothing is written the second time: the chapters keep their modification times.
  const auto an_hour_ago = std::filesystem::last_write_time(dir_.path() / "a.txt") - std::chrono::hours(1);
  for (const char* name : {"a.txt", "b.txt"}) std::filesystem::last_write_time(dir_.path() / name, an_hour_ago);
  Run({"-a", std::string(kAdUtf8), Dir()});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(DescribeDirectory(dir_), after_first) << Context();
  for (const char* name : {"a.txt", "b.txt"}) {
    EXPECT_EQ(std::filesystem::last_write_time(dir_.path() / name), an_hour_ago) << name;
  }
  EXPECT_THAT(run_.LastLine(), HasSubstr("0 files rewritten, 2 unchanged, 0 occurrences replaced")) << Context();
}

TEST_F(VelmoraBatchTest, AnEmptyDirectoryIsNoError) {
  Run({"-a", "x", Dir()});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_THAT(run_.LastLine(), HasSubstr("0 files rewritten, 0 occurrences replaced, 0 skipped")) << Context();
}

TEST_F(VelmoraBatchTest, UsageErrorsExitTwoAndTouchNothing) {
  dir_.Write("a.txt", kChapterGbk);
  dir_.Write("plain-file", "x");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {"no ad", {Dir()}, "--ad"},
      {"empty ad", {"-a", "", Dir()}, "must not be empty"},
      {"no directory", {"-a", "x"}, "FOLDER"},
      {"unknown option", {"-a", "x", "--bogus", Dir()}, "--bogus"},
      {"missing directory", {"-a", "x", dir_.Native("missing")}, "cannot list"},
      {"a file, not a directory", {"-a", "x", dir_.Native("plain-file")}, "cannot list"},
  // Windows hands every argument over as UTF-16: there are no bytes that are not text.
#ifndef _WIN32
      {"ad not in the locale's encoding", {"-a", std::string(kAdGbk), Dir()}, "is not UTF-8 text"},
#endif
  };
  const std::string before = DescribeDirectory(dir_);
  for (const Case& c : cases) {
    Run(c.arguments);
    EXPECT_EQ(run_.exit_code, 2) << c.name << "\n" << Context();
    EXPECT_THAT(run_.err, HasSubstr(c.message)) << c.name << "\n" << Context();
    EXPECT_EQ(DescribeDirectory(dir_), before) << c.name;
  }
}

TEST_F(VelmoraBatchTest, HelpAndVersionExitZero) {
  Run({"--help"});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  for (const char* option : {"--ad", "--mark", "--full-width", "--dry-run", "--quiet", "--version", "FOLDER"}) {
    EXPECT_THAT(run_.out, HasSubstr(option)) << Context();
  }
  Run({"--version"});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_THAT(run_.out, StartsWith("velmora-batch 1.03\nCopyright (c) 2026 The Velmora authors\nLicense: MIT "))
      << Context();
}

// The chapter of the command-line table, "本章未完请访问 X -x [a,b] 请 访问\n": the usual
// ad, story text that must stay, and the texts the rows give as ads.
constexpr std::string_view kUnfinishedGbk = "\xB1\xBE\xD5\xC2\xCE\xB4\xCD\xEA";  // 本章未完
constexpr std::string_view kVisitGbk = "\xC7\xEB\xB7\xC3\xCE\xCA";               // 请访问
constexpr std::string_view kVisitSpacedGbk = "\xC7\xEB \xB7\xC3\xCE\xCA";        // 请 访问

std::string GbkChapter(std::string_view unfinished, std::string_view middle, std::string_view visit_spaced) {
  return std::string(unfinished) + std::string(kVisitGbk) + std::string(middle) + std::string(visit_spaced) + "\n";
}
const std::string kTableChapterGbk = GbkChapter(kUnfinishedGbk, " X -x [a,b] ", kVisitSpacedGbk);
const std::string kTableChapterUtf8 = "本章未完请访问 X -x [a,b] 请 访问\n";

struct CommandLineCase {
  const char* name;
  std::vector<std::string> arguments;  // run in the novels' parent directory
  int exit_code;
  std::map<std::string, std::string> changed;  // every other file keeps its bytes
  std::string output;                          // on stderr for a usage error, else on the summary line
};

// Four novels side by side: GBK ones, a UTF-8 one, and one whose name starts with a dash.
const std::map<std::string, std::string> kNovels = {
    {"book1/1.txt", kTableChapterGbk},
    {"book2/2.txt", kTableChapterUtf8},
    {"book3/3.txt", kTableChapterGbk},
    {"-dir/4.txt", kTableChapterGbk},
};

const CommandLineCase kCommandLineCases[] = {
    // Each --ad takes one text: the words after it are operands, and these are no directories.
    {"ExtraWordsAfterAnAdAreOperands",
     {"--ad", "本章未完", "请访问", "example.com", "book1"},
     2,
     {},
     "cannot list 请访问: No such file or directory"},
    {"OneAdThenTheNovel",
     {"--ad", "本章未完", "book1"},
     0,
     {{"book1/1.txt", GbkChapter("", " X -x [a,b] ", kVisitSpacedGbk)}},
     "1 file rewritten, 1 occurrence replaced, 0 skipped"},
    {"SeveralNovels",
     {"--ad", "X", "book1", "book2", "book3"},
     0,
     {{"book1/1.txt", GbkChapter(kUnfinishedGbk, "  -x [a,b] ", kVisitSpacedGbk)},
      {"book2/2.txt", "本章未完请访问  -x [a,b] 请 访问\n"},
      {"book3/3.txt", GbkChapter(kUnfinishedGbk, "  -x [a,b] ", kVisitSpacedGbk)}},
     "3 files rewritten, 3 occurrences replaced, 0 skipped"},
    // What `find book1 book2 -type f -print0 | xargs -0 velmora-batch --ad X` passes.
    {"FileOperandsAreNoNovels",
     {"--ad", "X", "book1/1.txt", "book2/2.txt"},
     2,
     {},
#ifdef _WIN32
     "cannot list book2\\2.txt: Not a directory"},  // printed with the system's separator
#else
     "cannot list book2/2.txt: Not a directory"},
#endif
    {"OneMissingOperandStopsEveryNovel",
     {"--ad", "X", "book1", "missing", "book3"},
     2,
     {},
     "cannot list missing: No such file or directory"},
    {"DashDashEndsTheOptions",
     {"--ad", "x", "--", "-dir"},
     0,
     {{"-dir/4.txt", GbkChapter(kUnfinishedGbk, " X - [a,b] ", kVisitSpacedGbk)}},
     "1 file rewritten, 1 occurrence replaced, 0 skipped"},
    {"DashOperandWithoutDashDashIsAnOption", {"--ad", "x", "-dir"}, 2, {}, ""},
    {"QuotedAdHoldingSpaces",
     {"--ad", "请 访问", "book1"},
     0,
     {{"book1/1.txt", GbkChapter(kUnfinishedGbk, " X -x [a,b] ", "")}},
     "1 file rewritten, 1 occurrence replaced, 0 skipped"},
    {"AdStartingWithADash",
     {"--ad=-x", "book1"},
     0,
     {{"book1/1.txt", GbkChapter(kUnfinishedGbk, " X  [a,b] ", kVisitSpacedGbk)}},
     "1 file rewritten, 1 occurrence replaced, 0 skipped"},
    // A bracketed list is one text, not the two ads "a" and "b".
    {"BracketsAreText",
     {"--ad", "[a,b]", "book1"},
     0,
     {{"book1/1.txt", GbkChapter(kUnfinishedGbk, " X -x  ", kVisitSpacedGbk)}},
     "1 file rewritten, 1 occurrence replaced, 0 skipped"},
};

void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

class VelmoraBatchCommandLineTest : public VelmoraBatchTest, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(VelmoraBatchCommandLineTest, LeavesExactlyTheExpectedFiles) {
  const CommandLineCase& c = GetParam();
  for (const auto& [name, bytes] : kNovels) dir_.Write(name, bytes);
  run_ = RunVelmoraBatch(c.arguments, Dir());
  EXPECT_EQ(run_.exit_code, c.exit_code) << Context();
  for (const auto& [name, original] : kNovels) {
    const auto changed = c.changed.find(name);
    EXPECT_EQ(dir_.Read(name), changed == c.changed.end() ? original : changed->second) << name << "\n" << Context();
  }
  if (c.exit_code == 2) {
    EXPECT_THAT(run_.err, HasSubstr(c.output)) << Context();
    EXPECT_EQ(run_.out, "") << Context();
  } else {
    EXPECT_THAT(run_.LastLine(), HasSubstr(c.output)) << Context();
    EXPECT_EQ(run_.err, "") << Context();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, VelmoraBatchCommandLineTest, ::testing::ValuesIn(kCommandLineCases),
                         [](const auto& row) { return std::string(row.param.name); });

#ifdef _WIN32
// In cmd "C:\My Novel\" reaches the program as C:\My Novel": the backslash kept the quote.
TEST_F(VelmoraBatchTest, AQuotedFolderEndingInABackslashGetsAHint) {
  dir_.Write("a.txt", kChapterGbk);
  Run({"-a", std::string(kAdUtf8), Dir() + "\""});
  EXPECT_EQ(run_.exit_code, 2) << Context();
  EXPECT_THAT(run_.err, HasSubstr("must not end with a backslash")) << Context();
  EXPECT_THAT(run_.err, HasSubstr("write \"" + Dir() + "\"")) << Context();
  EXPECT_EQ(dir_.Read("a.txt"), kChapterGbk) << Context();
}
#endif

// The window lists at most 88,889 chapters; a script must get every one.
TEST_F(VelmoraBatchTest, ListsEveryFilePastTheWindowsCap) {
  // Wine looks through the whole folder for every name it creates: hours, not seconds.
  if (RunningUnderWine()) GTEST_SKIP() << "Wine creates 88,890 files in one folder too slowly";
  constexpr std::size_t kFiles = 88'890;
  for (std::size_t i = 0; i < kFiles; ++i) WriteFileBytes(dir_.path() / std::to_string(i), "");
  Run({"-q", "-n", "-a", "x", Dir()});
  EXPECT_EQ(run_.exit_code, 0) << run_.Describe();
  EXPECT_THAT(run_.LastLine(), HasSubstr("0 files would be rewritten, 88890 would stay unchanged")) << run_.Describe();
}

// "| head -n 1" closes the pipe while the run still reports; every chapter is cleaned all
// the same. The skipped chapters report enough (long names) to overflow the pipe.
TEST_F(VelmoraBatchTest, AReaderThatLeavesEarlyStopsNoCleaning) {
  constexpr int kEach = 100;
  const std::string padding(100, 'n');
  for (int i = 0; i < kEach; ++i) {
    dir_.Write("good-" + std::to_string(i) + ".txt", kChapterGbk);
    dir_.Write("nul-" + std::to_string(i) + padding + ".txt", MixedNovel::kNulContent);
  }
  run_ = RunVelmoraBatchIntoClosedPipe({"-a", std::string(kAdUtf8), Dir()});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_THAT(run_.out, HasSubstr("skipped")) << Context();
  for (int i = 0; i < kEach; ++i) {
    EXPECT_EQ(dir_.Read("good-" + std::to_string(i) + ".txt"), kModeCases[0].expected) << i << "\n" << Context();
    EXPECT_EQ(dir_.Read("nul-" + std::to_string(i) + padding + ".txt"), MixedNovel::kNulContent) << i;
  }
}

#ifndef _WIN32  // no Windows name holds a control character
// A chapter name cannot clear the terminal or forge a line of the report.
TEST_F(VelmoraBatchTest, NamesAreReportedWithTheirControlCharactersWrittenOut) {
  dir_.Write("a\x1b[2Jb\nvelmora-batch: fake.txt", MixedNovel::kNulContent);
  Run({"-a", "x", Dir()});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_THAT(run_.err, HasSubstr("a\\x1b[2Jb\\nvelmora-batch: fake.txt: holds a NUL byte")) << Context();
  EXPECT_THAT(run_.err, Not(HasSubstr("\x1b"))) << Context();
  // Two lines: the skipped file, and the ad found nowhere.
  EXPECT_EQ(std::count(run_.err.begin(), run_.err.end(), '\n'), 2) << Context();
}

// Runs velmora-batch on a pseudo-terminal of `columns` columns (script(1) makes it), with
// TERM=xterm and `environment`; `shell_end` is added to the command line (such as "> out.txt"
// to keep stdout off the terminal). `out` is what the terminal received.
CliRun RunOnTerminal(const std::vector<std::string>& arguments, int columns, std::vector<std::string> environment,
                     const std::string& working_directory, const std::string& shell_end = {}) {
  CliLaunch launch;
  launch.prefix = {"/bin/bash", "-c",
                   "command=$(printf '%q ' \"$@\"); exec /usr/bin/script -qec \"stty cols " + std::to_string(columns) +
                       " rows 24; exec $command " + shell_end + "\" /dev/null",
                   "bash"};
  environment.push_back("TERM=xterm");
  environment.push_back("PATH=/usr/bin:/bin");
  launch.environment = std::move(environment);
  launch.working_directory = working_directory;
  return RunCli(arguments, launch);
}

// The rows a terminal `columns` wide shows after `bytes`, as xterm draws them: a character
// past the last column goes to the next row, CR goes to the row's start, LF down a row, and
// ESC [ K clears the rest of the row; other escape sequences draw nothing.
std::vector<std::string> Screen(std::string_view bytes, std::size_t columns) {
  std::vector<std::string> rows(1);
  std::size_t row = 0, column = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      if (++row == rows.size()) rows.emplace_back();
      column = 0;  // the terminal's line discipline writes CR LF
    } else if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() && !(bytes[end] >= '@' && bytes[end] <= '~')) ++end;
      if (end < bytes.size() && bytes[end] == 'K' && rows[row].size() > column) rows[row].resize(column);
      i = end;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      if (column == columns) {
        if (++row == rows.size()) rows.emplace_back();
        column = 0;
      }
      if (rows[row].size() <= column) rows[row].resize(column + 1, ' ');
      rows[row][column++] = c;
    }
  }
  return rows;
}

// A progress bar redrawn in a narrow terminal never wraps, so that nothing of it is left.
TEST_F(VelmoraBatchTest, TheProgressBarFitsANarrowTerminalAndLeavesNoLine) {
  for (const int columns : {30, 12}) {
    const std::string novel = "novel-" + std::to_string(columns);
    for (int i = 0; i < 150; ++i) dir_.Write(novel + "/" + std::to_string(1000 + i) + ".txt", kChapterGbk);
    run_ = RunOnTerminal({"-a", std::string(kAdUtf8), novel}, columns, {}, Dir(), "> out.txt");
    EXPECT_EQ(run_.exit_code, 0) << run_.Describe();
    // The bar was drawn, more than once.
    EXPECT_GE(std::count(run_.out.begin(), run_.out.end(), '%'), 3) << run_.Describe();
    for (const std::string& row : Screen(run_.out, static_cast<std::size_t>(columns))) {
      EXPECT_EQ(row.find_first_not_of(' '), std::string::npos) << columns << " columns: \"" << row << "\"";
    }
    EXPECT_THAT(dir_.Read("out.txt"), HasSubstr("150 files rewritten")) << run_.Describe();
  }
}

// The preview on a terminal colours each occurrence; NO_COLOR and --color=never mark it
// instead, with no escape byte; --color=always colours a file too.
TEST_F(VelmoraBatchTest, ColourOnlyWhereWantedAndMarksOtherwise) {
  dir_.Write("novel/1.txt", kChapterGbk);
  struct Row {
    std::vector<std::string> options;
    std::vector<std::string> environment;
    bool colour;
  };
  const std::vector<Row> rows = {
      {{}, {}, true},
      {{}, {"NO_COLOR=1"}, false},
      {{"--color=never"}, {}, false},
      {{"--color=always"}, {"NO_COLOR=1"}, true},
      {{}, {"NO_COLOR="}, true},
  };
  for (const Row& row : rows) {
    std::vector<std::string> arguments = row.options;
    for (const char* word : {"-n", "-a"}) arguments.push_back(word);
    arguments.push_back(std::string(kAdUtf8));
    arguments.push_back("novel");
    // stderr, with its progress bar, off the terminal: the preview alone is on it.
    run_ = RunOnTerminal(arguments, 80, row.environment, Dir(), "2>/dev/null");
    EXPECT_EQ(run_.exit_code, 0) << run_.Describe();
    if (row.colour) {
      EXPECT_THAT(run_.out, HasSubstr("\x1b[1;31m广告\x1b[0m")) << run_.Describe();
    } else {
      EXPECT_THAT(run_.out, Not(HasSubstr("\x1b"))) << run_.Describe();
      EXPECT_THAT(run_.out, HasSubstr(">>广告<<")) << run_.Describe();
    }
  }
  // Into a file: marks, unless colour is asked for.
  Run({"-n", "-a", std::string(kAdUtf8), dir_.Native("novel")});
  EXPECT_THAT(run_.out, HasSubstr(">>广告<<")) << run_.Describe();
  EXPECT_THAT(run_.out, Not(HasSubstr("\x1b"))) << run_.Describe();
  Run({"-n", "--color=always", "-a", std::string(kAdUtf8), dir_.Native("novel")});
  EXPECT_THAT(run_.out, HasSubstr("\x1b[1;31m")) << run_.Describe();
}

// Ads from standard input, /dev/stdin, a shell's <(...) and a FIFO, as from a file.
TEST_F(VelmoraBatchTest, AdFilesFromStandardInputPipesAndFifos) {
  const std::string fifo = dir_.Native("ads.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Row {
    const char* name;
    std::string script;  // runs "$0" "$@": velmora-batch and the folder
    std::string ad_file;
  };
  const std::vector<Row> rows = {
      {"-f -", "printf '# ads\\n广告\\n' | exec \"$0\" -f - \"$@\"", ""},
      {"/dev/stdin", "printf '广告\\n' | exec \"$0\" -f /dev/stdin \"$@\"", ""},
      {"<(...)", "exec \"$0\" -f <(printf '广告\\n') \"$@\"", ""},
      {"a FIFO", "printf '广告\\n' > '" + fifo + "' & exec \"$0\" -f '" + fifo + "' \"$@\"", ""},
  };
  for (const Row& row : rows) {
    dir_.Write("novel/1.txt", kChapterGbk);
    CliLaunch launch;
    launch.prefix = {"/bin/bash", "-c", row.script};
    run_ = RunCli({dir_.Native("novel")}, launch);
    EXPECT_EQ(run_.exit_code, 0) << row.name << "\n" << run_.Describe();
    EXPECT_EQ(dir_.Read("novel/1.txt"), kModeCases[0].expected) << row.name << "\n" << run_.Describe();
  }
  // A folder is still no ad file.
  Run({"-f", dir_.Native("novel"), dir_.Native("novel")});
  EXPECT_EQ(run_.exit_code, 2) << run_.Describe();
  EXPECT_THAT(run_.err, HasSubstr("Is a directory")) << run_.Describe();
}

// An ad file that never ends (/dev/zero) is read no further than any list of ads could be,
// and refused; a FIFO whose writer never closes it is left on Ctrl-C, which ends the run
// (130) with nothing written. Without the bound the first ran out of memory; without the
// stop the second waited for ever (the script gives up on it after a minute).
TEST_F(VelmoraBatchTest, AnAdFileThatNeverEndsIsBoundedAndCtrlCEndsItsRead) {
  dir_.Write("novel/1.txt", kChapterGbk);
  Run({"-f", "/dev/zero", dir_.Native("novel")});
  EXPECT_EQ(run_.exit_code, 2) << run_.Describe();
  EXPECT_THAT(run_.err, HasSubstr("cannot read the ad file /dev/zero: larger than 16 MiB")) << run_.Describe();
  EXPECT_EQ(dir_.Read("novel/1.txt"), kChapterGbk);

  const std::string fifo = dir_.Native("ads.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening the FIFO for writing returns once the run has opened it to read; the writer then
  // writes a line and keeps it open while the run is asked to stop.
  const std::string script = "\"$0\" -f '" + fifo +
                             "' \"$@\" & run=$!\n"
                             "exec 3> '" +
                             fifo +
                             "'\n"
                             "printf '广告\\n' >&3\n"
                             "kill -INT $run\n"
                             "for i in $(seq 600); do kill -0 $run 2>/dev/null || break; sleep 0.1; done\n"
                             "kill -KILL $run 2>/dev/null\n"
                             "wait $run\n";
  CliLaunch launch;
  launch.prefix = {"/bin/bash", "-c", script};
  run_ = RunCli({dir_.Native("novel")}, launch);
  EXPECT_EQ(run_.exit_code, 130) << run_.Describe();
  EXPECT_THAT(run_.err, HasSubstr("ads.fifo: stopped before its end")) << run_.Describe();
  EXPECT_EQ(dir_.Read("novel/1.txt"), kChapterGbk);
}

// Every report lists the chapters by path, whatever order the file system keeps them in.
TEST_F(VelmoraBatchTest, ReportsListChaptersByPath) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("novel/" + std::to_string((i * 37) % 40 + 100) + ".txt");
  for (const std::string& name : names) dir_.Write(name, kChapterGbk);
  std::sort(names.begin(), names.end());
  for (const std::vector<std::string>& mode :
       std::vector<std::vector<std::string>>{{"-n"}, {"--diff"}, {"--json", "-n"}}) {
    std::vector<std::string> arguments = mode;
    for (const std::string& word : {std::string("-a"), std::string(kAdUtf8), std::string("novel")}) {
      arguments.push_back(word);
    }
    CliLaunch launch;
    launch.working_directory = Dir();
    run_ = RunCli(arguments, launch);
    EXPECT_EQ(run_.exit_code, 0) << run_.Describe();
    std::vector<std::string> seen;
    for (const std::string& name : names) {
      const std::size_t at = run_.out.find(name);
      ASSERT_NE(at, std::string::npos) << name << "\n" << run_.Describe();
      seen.push_back(std::to_string(at + 1000000000) + name);
    }
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << mode[0] << "\n" << run_.Describe();
  }
}

// A saved --diff, applied with patch, writes exactly what the real run writes: GBK chapters
// stay GBK, CR LF and a missing last line break stay as they are.
TEST_F(VelmoraBatchTest, ASavedDiffAppliedWithPatchGivesTheRealRunsBytes) {
  const std::map<std::string, std::string> chapters = {
      {"novel/1-gbk.txt", std::string(kChapterGbk)},
      {"novel/2-gbk-crlf.txt", "\xB5\xDA\xD2\xBB\xD5\xC2\r\n\xB9\xE3\xB8\xE6\xA3\xC1\r\n\xCE\xB2"},
      {"novel/3-utf8.txt", "第一章\n广告正文，Ａ\n第三行\n"},
      {"novel/4-utf8-no-end.txt", "广告"},
      {"novel/5-unchanged.txt", "abc\n"},
  };
  for (const auto& [name, bytes] : chapters) {
    dir_.Write(name, bytes);
    dir_.Write("copy/" + name, bytes);
  }
  CliLaunch launch;
  launch.working_directory = Dir();
  run_ = RunCli({"--diff", "-a", std::string(kAdUtf8), "novel"}, launch);
  ASSERT_EQ(run_.exit_code, 0) << run_.Describe();
  dir_.Write("copy/fix.patch", run_.out);
  CliLaunch patch;
  patch.executable = "/usr/bin/patch";
  patch.working_directory = dir_.Native("copy");
  const CliRun patched = RunCli({"-p0", "--binary", "-s", "-i", "fix.patch"}, patch);
  ASSERT_EQ(patched.exit_code, 0) << patched.Describe() << run_.out;
  run_ = RunCli({"-a", std::string(kAdUtf8), "novel"}, launch);
  ASSERT_EQ(run_.exit_code, 0) << run_.Describe();
  for (const auto& [name, bytes] : chapters) {
    EXPECT_EQ(dir_.Read("copy/" + name), dir_.Read(name)) << name;
    if (name != "novel/5-unchanged.txt") {
      EXPECT_NE(dir_.Read(name), bytes) << name;
    }
  }
}

// --json: one object per chapter, then the summary, each a line python's json module reads.
TEST_F(VelmoraBatchTest, JsonLinesForScripts) {
  const MixedNovel novel(dir_);
  dir_.Write("novel/1.txt", "广告正文\n");
  CliLaunch launch;
  launch.working_directory = Dir();
  run_ = RunCli({"--json", "-a", std::string(kAdUtf8), "novel", dir_.Native("")}, launch);
  EXPECT_EQ(run_.exit_code, 1) << run_.Describe();
  dir_.Write("report.jsonl", run_.out);
  CliLaunch python;
  python.executable = "python3";
  python.environment = {"PATH=/usr/bin:/bin:/usr/local/bin"};
  const CliRun parsed = RunCli({"-m", "json.tool", "--json-lines", dir_.Native("report.jsonl")}, python);
  EXPECT_EQ(parsed.exit_code, 0) << parsed.Describe();
  EXPECT_THAT(run_.out, HasSubstr("{\"type\":\"chapter\",\"path\":\"novel/1.txt\",\"encoding\":\"utf-8\","
                                  "\"status\":\"rewritten\",\"occurrences\":1,\"reason\":null}\n"));
  EXPECT_THAT(run_.out, HasSubstr("\"encoding\":\"gbk\",\"status\":\"rewritten\",\"occurrences\":1,"));
  EXPECT_THAT(run_.out, HasSubstr("\"encoding\":null,\"status\":\"not-text\",\"occurrences\":0,\"reason\":\"holds"));
  EXPECT_THAT(run_.out, HasSubstr("\"status\":\"read-only\""));
  EXPECT_THAT(run_.LastLine(), StartsWith("{\"type\":\"summary\",\"dry_run\":false,\"novels\":2,\"rewritten\":2,"));
  EXPECT_THAT(run_.LastLine(), HasSubstr("\"exit_status\":1}"));
  // Nothing else on stdout: every line is an object.
  std::size_t lines = 0;
  for (std::size_t at = 0; at < run_.out.size(); at = run_.out.find('\n', at) + 1, ++lines) {
    EXPECT_EQ(run_.out[at], '{') << run_.out.substr(at);
  }
  EXPECT_EQ(lines, 5u) << run_.out;
}

#endif

}  // namespace
}  // namespace velmora::testing
