// SPDX-License-Identifier: MIT
// velmora-batch.exe's messages in the user's language on Windows: the catalogue beside the
// program, chosen by LANGUAGE or else by the user's display language.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/app/cli_runner.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Only the opening of each summary, which is enough to tell the language; it is matched against
// the start of the last line.
constexpr std::string_view kEnglishSummary = "1 novel, 1 file would be rewritten, ";
constexpr std::string_view kChineseSummary = "1 部小说，1 个文件将被改写，";

class MessagesWin32Test : public ::testing::Test {
 protected:
  // A chapter with CR LF endings that holds the ad 本章未完, so the dry run has one file it would
  // rewrite.
  void SetUp() override { dir_.Write("novel\\1.txt", "第一章\r\n本章未完，请访问\r\n"); }
  void DryRun(const std::string& language) {
    CliLaunch launch;
    // The launch carries just this one LANGUAGE entry, so the catalogue comes from it or, when it
    // is empty, from the display language.
    launch.environment = {language};
    launch.working_directory = dir_.native();
    // 不存在 is in no chapter, which is what brings out the "found in no chapter" message that each
    // test checks on stderr.
    run_ = RunCli({"-n", "--ad", "本章未完", "--ad", "不存在", "novel"}, launch);
  }
  void ExpectChinese() {
    EXPECT_EQ(run_.exit_code, 0) << run_.Describe();
    EXPECT_THAT(run_.LastLine(), StartsWith(kChineseSummary)) << run_.Describe();
    EXPECT_THAT(run_.err, HasSubstr("velmora-batch: 广告“不存在”在所有章节中都没有找到")) << run_.Describe();
  }

  TempDir dir_;
  CliRun run_;
};

TEST_F(MessagesWin32Test, LanguageChoosesTheCatalogue) {
  // zh_CN first picks Chinese, with or without an encoding and even with a fallback to en after
  // it.
  for (const char* language : {"LANGUAGE=zh_CN", "LANGUAGE=zh_CN.UTF-8", "LANGUAGE=zh_CN:en"}) {
    SCOPED_TRACE(language);
    DryRun(language);
    ExpectChinese();
  }
  // English, or a language without a catalogue.
  for (const char* language : {"LANGUAGE=en", "LANGUAGE=fr_FR", "LANGUAGE=en:zh_CN"}) {
    // English first wins over a zh_CN after it, and fr_FR, which has no catalogue, falls back to
    // English.
    SCOPED_TRACE(language);
    DryRun(language);
    EXPECT_EQ(run_.exit_code, 0) << run_.Describe();
    EXPECT_THAT(run_.LastLine(), StartsWith(kEnglishSummary)) << run_.Describe();
    EXPECT_THAT(run_.err, HasSubstr("velmora-batch: the ad \"不存在\" was found in no chapter")) << run_.Describe();
  }
}

TEST_F(MessagesWin32Test, WithoutLanguageTheDisplayLanguageChooses) {
  const LANGID display = ::GetUserDefaultUILanguage();
  // Only the PRC and Singapore sublanguages count as simplified Chinese here; any other display
  // language skips the test.
  if (PRIMARYLANGID(display) != LANG_CHINESE ||
      (SUBLANGID(display) != SUBLANG_CHINESE_SIMPLIFIED && SUBLANGID(display) != SUBLANG_CHINESE_SINGAPORE)) {
    GTEST_SKIP() << "the display language is not simplified Chinese (Wine's prefix of scripts/wine-prefix.sh is)";
  }
  // LANGUAGE is set but empty, so it names no language and the display language chooses.
  DryRun("LANGUAGE=");
  ExpectChinese();
}

}  // namespace
}  // namespace velmora::testing
