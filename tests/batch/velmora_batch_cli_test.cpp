// velmora-batch end to end: the real executable on a fresh temp directory per test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/batch/batch_fixture.h"
#include "tests/batch/cli_runner.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each test gets a fresh fixture object, and with it a new temp directory. run_ holds the most
// recent CliRun, so Context() always describes the last command that ran.
class VelmoraBatchTest : public ::testing::Test {
 protected:
  // Stores the result in run_ before returning a copy. Most tests ignore the returned value and
  // read run_, which is also what Context() prints.
  CliRun Run(std::vector<std::string> arguments) {
    run_ = RunVelmoraBatch(arguments);
    return run_;
  }
  // What a failing check prints: the command, both outputs and the directory.
  std::string Context() const { return run_.Describe() + DescribeDirectory(dir_); }
  // The temp directory as a plain string. It is passed as the DIRECTORY argument, always last on
  // the command line.
  std::string Dir() const { return dir_.path().string(); }

  TempDir dir_;
  CliRun run_;
};

// Parameterised by ModeCase. Each row supplies mark, width, the expected chapter bytes and a name;
// the instantiation below runs one test per row.
class VelmoraBatchModeTest : public VelmoraBatchTest, public ::testing::WithParamInterface<ModeCase> {};

// Both chapters start with identical text, so each must end up equal to mode.expected. The total
// of 2 occurrences across 2 identical files means one ad occurrence per chapter.
TEST_P(VelmoraBatchModeTest, CleansEveryChapterOfTheDirectory) {
  const ModeCase& mode = GetParam();
  dir_.Write("a.txt", kChapterGbk);
  dir_.Write("b.txt", kChapterGbk);
  std::vector<std::string> arguments = {"--ad", std::string(kAdUtf8)};
  // Flags are added only for non-default modes: --mark when mode.mark is set, --full-width only
  // for Width::kFull. The directory must still come last.
  if (mode.mark) arguments.push_back("--mark");
  if (mode.width == removal::Width::kFull) arguments.push_back("--full-width");
  arguments.push_back(Dir());
  Run(arguments);
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(dir_.Read("a.txt"), mode.expected) << Context();
  EXPECT_EQ(dir_.Read("b.txt"), mode.expected) << Context();
  // The elapsed time varies, so only its shape is checked: digits, a point and exactly two
  // decimals, e.g. "in 0.04 s".
  EXPECT_THAT(run_.LastLine(), ::testing::MatchesRegex("2 files rewritten, 2 occurrences replaced, 0 skipped in "
                                                       "[0-9]+\\.[0-9][0-9] s"))
      << Context();
  // A successful run with no skipped chapters writes nothing at all to stderr.
  EXPECT_EQ(run_.err, "") << Context();
}

// The suite names each instance from the row's name field, so every name must be unique and usable
// as a gtest name.
INSTANTIATE_TEST_SUITE_P(FourModes, VelmoraBatchModeTest, ::testing::ValuesIn(kModeCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The ads apply one after the other: "BC" leaves "AD", which the second ad then finds; in
// the other order nothing of "AD" would go.
TEST_F(VelmoraBatchTest, SeveralAdsApplyInOrder) {
  // Trace: removing "BC" from "ABCD" leaves "AD", the second ad removes that, and the third
  // removes the Chinese ad. The result is an empty file and 1 + 1 + 1 = 3 occurrences.
  dir_.Write("a.txt", "ABCD" + std::string(kAdGbk));
  Run({"-a", "BC", "-a", "AD", "--ad", std::string(kAdUtf8), Dir()});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(dir_.Read("a.txt"), "") << Context();
  EXPECT_THAT(run_.LastLine(), HasSubstr("1 files rewritten, 3 occurrences replaced, 0 skipped")) << Context();
}

TEST_F(VelmoraBatchTest, FullWidthNeverFindsAnAsciiAdButFindsAChineseOne) {
  dir_.Write("a.txt", "AB" + std::string(kAdGbk));
  // "AB" is passed as an ad, but with --full-width only the Chinese ad is counted. The expected
  // file keeps bytes in place of "AB" followed by the replacement text.
  Run({"--full-width", "-m", "--ad", "AB", "--ad", std::string(kAdUtf8), Dir()});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(dir_.Read("a.txt"), "\xA3\xC1\xA3\xC2=====") << Context();
  EXPECT_THAT(run_.LastLine(), HasSubstr("1 files rewritten, 1 occurrences replaced")) << Context();
}

// A subdirectory is added beside the MixedNovel chapters; it must be neither listed nor counted.
// Three skipped chapters force exit code 1 while the one good chapter is still rewritten.
TEST_F(VelmoraBatchTest, ChaptersNotRewrittenAreReportedWithTheirReasonAndExitOne) {
  const MixedNovel novel(dir_);
  std::filesystem::create_directory(dir_.path() / "subdirectory");
  // The vanished chapter cannot vanish between listing and run here; a dangling link is
  // listed as the read button lists it and cannot be read either.
  std::filesystem::create_symlink(dir_.path() / "gone", dir_.path() / MixedNovel::kVanished);
  Run({"-a", std::string(kAdUtf8), Dir()});
  EXPECT_EQ(run_.exit_code, 1) << Context();
  EXPECT_EQ(dir_.Read(MixedNovel::kGood), "Ab \r\n") << Context();
  EXPECT_EQ(dir_.Read(MixedNovel::kNul), MixedNovel::kNulContent) << Context();
  EXPECT_EQ(dir_.Read(MixedNovel::kReadOnly), kChapterGbk) << Context();
  // Rewriting must not follow the dangling link and create its missing target.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "gone")) << Context();
  EXPECT_THAT(run_.err, HasSubstr(std::string(MixedNovel::kNul) + ": holds a NUL byte")) << Context();
  EXPECT_THAT(run_.err, HasSubstr(std::string(MixedNovel::kReadOnly) + ": read-only")) << Context();
  EXPECT_THAT(run_.err, HasSubstr(std::string(MixedNovel::kVanished) + ": cannot be read")) << Context();
  // Only problems go to stderr, so the good chapter's name must not appear there.
  EXPECT_THAT(run_.err, Not(HasSubstr(std::string(MixedNovel::kGood)))) << Context();
  // Regression: the file layer's reason was printed again after a status that said the same.
  EXPECT_THAT(run_.err, Not(HasSubstr("(read-only)"))) << Context();
  EXPECT_THAT(run_.err, Not(HasSubstr("(holds a NUL byte)"))) << Context();
  // Unlike the NUL and read-only reasons, an unreadable chapter keeps its detail in parentheses
  // after the status.
  EXPECT_THAT(run_.err, HasSubstr(": cannot be read (")) << Context();  // with the detail
  EXPECT_THAT(run_.LastLine(), HasSubstr("1 files rewritten, 1 occurrences replaced, 3 skipped")) << Context();
}

// MixedNovel plus one plain chapter. Nothing may change on disk, yet stdout reports per file what
// a real run would do.
TEST_F(VelmoraBatchTest, DryRunWritesNothingAndTellsWhatWouldChange) {
  const MixedNovel novel(dir_);
  dir_.Write("5-plain.txt", "abc\r\n");
  // The snapshot is taken after setup and before the run, so any write by the dry run shows up as
  // a difference.
  const std::string before = DescribeDirectory(dir_);
  Run({"--dry-run", "-a", std::string(kAdUtf8), Dir()});
  EXPECT_EQ(DescribeDirectory(dir_), before) << Context();
  // Exit code 1 even in a dry run, because chapters would be skipped.
  EXPECT_EQ(run_.exit_code, 1) << Context();
  EXPECT_THAT(run_.out, HasSubstr(std::string(MixedNovel::kGood) +
                                  ": 1 occurrence to replace; width conversion changes the text"))
      << Context();
  // A file with no ad is still reported on stdout, with 0 occurrences and its width verdict.
  EXPECT_THAT(run_.out, HasSubstr("5-plain.txt: 0 occurrences to replace; width conversion changes nothing"))
      << Context();
  EXPECT_THAT(run_.err, HasSubstr("would skip")) << Context();
  EXPECT_THAT(run_.LastLine(), HasSubstr("2 files would be rewritten, 1 occurrences would be replaced, 2 skipped"))
      << Context();
}

// b.txt holds NUL content and is skipped, which causes exit 1 and its name on stderr. a.txt is
// fine, so quiet mode must not mention it anywhere.
TEST_F(VelmoraBatchTest, QuietPrintsOnlyProblemsAndTheSummary) {
  dir_.Write("a.txt", kChapterGbk);
  dir_.Write("b.txt", MixedNovel::kNulContent);
  Run({"-q", "-n", "-a", std::string(kAdUtf8), Dir()});
  EXPECT_EQ(run_.exit_code, 1) << Context();
  // With -q, stdout holds exactly the summary line and its newline, nothing else.
  EXPECT_EQ(run_.out, run_.LastLine() + "\n") << Context();
  EXPECT_THAT(run_.err, HasSubstr("b.txt")) << Context();
  EXPECT_THAT(run_.err, Not(HasSubstr("a.txt"))) << Context();
}

// stderr is a file here, not a terminal: no progress bar may end up in it.
TEST_F(VelmoraBatchTest, NoProgressBarWhenStderrIsNoTerminal) {
  // Five chapters give a progress bar something to draw, if one were drawn.
  for (int i = 0; i < 5; ++i) dir_.Write("c" + std::to_string(i) + ".txt", kChapterGbk);
  Run({"-a", std::string(kAdUtf8), Dir()});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(run_.err, "") << Context();
}

// The second run works on already-cleaned files. The directory must stay byte-identical, yet the
// summary still counts 2 files rewritten with 0 occurrences.
TEST_F(VelmoraBatchTest, ASecondDeletionRunChangesNothing) {
  dir_.Write("a.txt", kChapterGbk);
  // b.txt holds the ad twice, with other bytes between them.
  dir_.Write("b.txt", std::string(kAdGbk) + "\xA3\xA1" + std::string(kAdGbk));
  Run({"-a", std::string(kAdUtf8), Dir()});
  // ASSERT so the second run is never compared against a first run that failed.
  ASSERT_EQ(run_.exit_code, 0) << Context();
  const std::string after_first = DescribeDirectory(dir_);
  Run({"-a", std::string(kAdUtf8), Dir()});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(DescribeDirectory(dir_), after_first) << Context();
  EXPECT_THAT(run_.LastLine(), HasSubstr("2 files rewritten, 0 occurrences replaced")) << Context();
}

// An empty directory yields all-zero counts and exit 0.
TEST_F(VelmoraBatchTest, AnEmptyDirectoryIsNoError) {
  Run({"-a", "x", Dir()});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_THAT(run_.LastLine(), HasSubstr("0 files rewritten, 0 occurrences replaced, 0 skipped")) << Context();
}

// Each case must exit 2, name the problem on stderr, and leave the directory as it was.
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
      {"no directory", {"-a", "x"}, "DIRECTORY"},
      {"unknown option", {"-a", "x", "--backup", Dir()}, "--backup"},
      {"missing directory", {"-a", "x", Dir() + "/missing"}, "cannot list"},
      {"a file, not a directory", {"-a", "x", Dir() + "/plain-file"}, "cannot list"},
      {"ad not in the locale's encoding", {"-a", std::string(kAdGbk), Dir()}, "not valid"},
  };
  // The snapshot is taken once, so a case that wrote anything would also fail every later case's
  // comparison.
  const std::string before = DescribeDirectory(dir_);
  for (const Case& c : cases) {
    Run(c.arguments);
    // The case name is printed first so a failing row can be identified in the loop output.
    EXPECT_EQ(run_.exit_code, 2) << c.name << "\n" << Context();
    EXPECT_THAT(run_.err, HasSubstr(c.message)) << c.name << "\n" << Context();
    EXPECT_EQ(DescribeDirectory(dir_), before) << c.name;
  }
}

// --help must list every option and the DIRECTORY operand; --version prints exactly one line.
TEST_F(VelmoraBatchTest, HelpAndVersionExitZero) {
  Run({"--help"});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  for (const char* option : {"--ad", "--mark", "--full-width", "--dry-run", "--quiet", "--version", "DIRECTORY"}) {
    EXPECT_THAT(run_.out, HasSubstr(option)) << Context();
  }
  Run({"--version"});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(run_.out, "velmora-batch v1.03\n") << Context();
}

}  // namespace
}  // namespace velmora::testing
