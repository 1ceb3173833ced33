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
  EXPECT_THAT(run_.out, HasSubstr(dir_.Native(std::string(MixedNovel::kGood)) + ":1: Ab 广告\n")) << Context();
  EXPECT_THAT(run_.out, HasSubstr(dir_.Native("6-wide.txt") + ": width conversion only\n")) << Context();
  EXPECT_THAT(run_.out, Not(HasSubstr("5-plain.txt"))) << Context();
  EXPECT_THAT(run_.err, HasSubstr("would skip")) << Context();
  EXPECT_THAT(run_.LastLine(), HasSubstr("1 novel, 3 files would be rewritten (2 changed), 1 occurrence would be "
                                         "replaced, 1 skipped (not text), 1 would fail"))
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
  EXPECT_THAT(run_.LastLine(), HasSubstr("88890 files would be rewritten")) << run_.Describe();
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

#endif

}  // namespace
}  // namespace velmora::testing
