// SPDX-License-Identifier: MIT
// velmora-batch's messages in the user's language: the real executable with the catalogue the
// build put beside it, under Chinese locales made for the test, under C and with LANGUAGE.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/app/cli_runner.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The summary of the dry run below, in English and in simplified Chinese (UTF-8 and GBK).
constexpr std::string_view kEnglishSummary =
    "1 novel, 1 file would be rewritten, 1 would stay unchanged, 1 occurrence would be replaced, 0 skipped (not "
    "text), 0 would fail in ";
constexpr std::string_view kChineseSummary =
    "1 部小说，1 个文件将被改写，1 个将保持不变，1 处将被替换，0 个跳过（非文本），0 个将失败，用时 ";
constexpr std::string_view kChineseDryRun = " 秒（试运行：未写入任何内容）";
constexpr std::string_view kGbkNovel = "1 \xB2\xBF\xD0\xA1\xCB\xB5";  // 1 部小说
constexpr std::string_view kGbkDryRun =                               // （试运行：未写入任何内容）
    "\xA3\xA8\xCA\xD4\xD4\xCB\xD0\xD0\xA3\xBA\xCE\xB4\xD0\xB4\xC8\xEB\xC8\xCE\xBA\xCE\xC4\xDA\xC8\xDD\xA3\xA9";
constexpr std::string_view kGbkCannotList = "velmora-batch: \xCE\xDE\xB7\xA8\xC1\xD0\xB3\xF6 ";  // 无法列出

class MessagesCliTest : public ::testing::Test {
 protected:
  // The Chinese locales and one whose numbers have a decimal comma, made once (the system
  // need not have them: localedef from the locales package).
  static void SetUpTestSuite() {
    locales_ = new TempDir();
    for (const char* locale : {"zh_CN -f UTF-8 zh_CN.UTF-8", "zh_CN -f GBK zh_CN.GBK", "de_DE -f UTF-8 de_DE.UTF-8"}) {
      std::string definition(locale);
      const std::string name = definition.substr(definition.rfind(' ') + 1);
      definition.erase(definition.rfind(' '));
      const std::string command = "localedef -i " + definition + " '" + locales_->Native(name) + "' 2>&1";
      ASSERT_EQ(std::system(command.c_str()), 0) << "cannot make a locale (scripts/setup.sh installs the locales "
                                                    "package): "
                                                 << command;
    }
  }
  static void TearDownTestSuite() {
    delete locales_;
    locales_ = nullptr;
  }

  void SetUp() override {
    dir_.Write("novel/1.txt", "第一章\n本章未完，请访问\n正文\n");
    dir_.Write("novel/2.txt", "第二章\n正文\n");
  }

  // Runs in the test's folder with `environment` besides the private locales.
  void Run(std::vector<std::string> arguments, std::vector<std::string> environment) {
    CliLaunch launch;
    launch.environment = std::move(environment);
    launch.environment.push_back("LOCPATH=" + locales_->native());
    launch.working_directory = dir_.native();
    run_ = RunCli(arguments, launch);
  }
  void DryRun(std::vector<std::string> environment) {
    Run({"-n", "--ad", "本章未完", "--ad", "不存在", "novel"}, std::move(environment));
  }
  std::string Context() const { return run_.Describe(); }

  static TempDir* locales_;
  TempDir dir_;
  CliRun run_;
};

TempDir* MessagesCliTest::locales_ = nullptr;

TEST_F(MessagesCliTest, AChineseLocaleGetsChineseMessages) {
  // LC_ALL empty is LC_ALL unset: LANG and LC_MESSAGES decide.
  for (const char* variable : {"LC_ALL=zh_CN.UTF-8", "LANG=zh_CN.UTF-8", "LC_MESSAGES=zh_CN.UTF-8"}) {
    SCOPED_TRACE(variable);
    DryRun(std::string_view(variable).starts_with("LC_ALL=") ? std::vector<std::string>{variable}
                                                             : std::vector<std::string>{"LC_ALL=", variable});
    EXPECT_EQ(run_.exit_code, 0) << Context();
    EXPECT_THAT(run_.LastLine(), StartsWith(kChineseSummary)) << Context();
    EXPECT_THAT(run_.LastLine(), EndsWith(kChineseDryRun)) << Context();
    EXPECT_THAT(run_.err, HasSubstr("velmora-batch: 广告“不存在”在所有章节中都没有找到\n")) << Context();
  }
  // A chapter named with its status, a usage error, a problem with a folder and an undo with
  // nothing to put back.
  dir_.Write("novel/3.txt", std::string("\0", 1));
  Run({"--ad", "本章未完", "novel"}, {"LC_ALL=zh_CN.UTF-8"});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_THAT(run_.err, HasSubstr("velmora-batch: 已跳过 novel/3.txt: 含有 NUL 字节，不是文本\n")) << Context();
  EXPECT_THAT(run_.LastLine(),
              StartsWith("1 部小说，1 个文件已改写，1 个未改动，1 处已替换，1 个跳过（非文本），0 个失败，用时 "))
      << Context();
  Run({"novel"}, {"LC_ALL=zh_CN.UTF-8"});
  EXPECT_EQ(run_.exit_code, 2) << Context();
  EXPECT_THAT(run_.err, StartsWith("velmora-batch: 没有广告文本：请用 --ad TEXT、")) << Context();
  Run({"--ad", "x", "no-such-folder"}, {"LC_ALL=zh_CN.UTF-8"});
  EXPECT_EQ(run_.exit_code, 2) << Context();
  EXPECT_THAT(run_.err, StartsWith("velmora-batch: 无法列出 no-such-folder: ")) << Context();
  Run({"--undo", "novel"}, {"LC_ALL=zh_CN.UTF-8"});
  EXPECT_EQ(run_.exit_code, 1) << Context();
  EXPECT_THAT(run_.err, HasSubstr("velmora-batch: 没有可放回的内容：")) << Context();
  // The command line's own mistakes too, which its parser says in English.
  const struct {
    std::vector<std::string> arguments;
    const char* said;
  } mistakes[] = {
      {{"--ad-fiel", "ads.txt", "novel"}, "velmora-batch: 未知的选项：--ad-fiel；是不是想用 --ad-file？\n"},
      {{"-novel", "--ad", "x"}, "velmora-batch: 未知的选项：-novel（一个短横线之后每个字母都是一个单独的选项；"},
      {{"novel", "--ad"}, "velmora-batch: --ad：缺少它的值\n"},
      {{"--suggest", "--json", "novel"}, "velmora-batch: 不能同时使用 --suggest 和 --json\n"},
      {{"--color=pink", "--ad", "x", "novel"}, "velmora-batch: --color: pink 不是以下之一：auto,always,never\n"},
  };
  for (const auto& mistake : mistakes) {
    Run(mistake.arguments, {"LC_ALL=zh_CN.UTF-8"});
    EXPECT_EQ(run_.exit_code, 2) << Context();
    EXPECT_THAT(run_.err, StartsWith(mistake.said)) << Context();
  }
}

TEST_F(MessagesCliTest, EnglishUnderCAndWhenLanguageSaysSo) {
  // LANGUAGE is the user's choice over the locale's language, and a C locale is English
  // whatever LANGUAGE says.
  const std::vector<std::vector<std::string>> environments = {
      {"LC_ALL=C"}, {"LC_ALL=C.UTF-8"}, {"LC_ALL=zh_CN.UTF-8", "LANGUAGE=en"}, {"LC_ALL=C", "LANGUAGE=zh_CN"}};
  for (const std::vector<std::string>& environment : environments) {
    SCOPED_TRACE(::testing::PrintToString(environment));
    DryRun(environment);
    EXPECT_EQ(run_.exit_code, 0) << Context();
    EXPECT_THAT(run_.LastLine(), StartsWith(kEnglishSummary)) << Context();
    EXPECT_THAT(run_.LastLine(), EndsWith(" s (dry run: nothing written)")) << Context();
    EXPECT_THAT(run_.err, HasSubstr("velmora-batch: the ad \"不存在\" was found in no chapter\n")) << Context();
  }
}

// --help is Chinese in every part, the options' texts of the table and the headings of their
// groups too, with the option names as they are typed; the completion scripts are the same in
// any language, as a shell's menus must not change with the locale.
TEST_F(MessagesCliTest, TheHelpIsChineseThroughoutAndTheCompletionsStayEnglish) {
  Run({"--help"}, {"LC_ALL=zh_CN.UTF-8"});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  for (const char* part : {"用法：velmora-batch [OPTION]...", "\n广告：\n", "\n输出：\n",
                           "  -f, --ad-file FILE     FILE 中的广告，每行一个", "      --json             以 JSON Lines",
                           "\n退出状态：\n", "\n示例"}) {
    EXPECT_THAT(run_.out, HasSubstr(part)) << Context();
  }
  for (const char* english : {"Usage:", "Ads:", "the ads of FILE", "report on stdout", "Exit status:"}) {
    EXPECT_THAT(run_.out, Not(HasSubstr(english))) << Context();
  }
  Run({"--help"}, {"LC_ALL=C.UTF-8"});
  EXPECT_THAT(run_.out, HasSubstr("  -f, --ad-file FILE     the ads of FILE, one a line")) << Context();
  // The scripts whose options carry a description (bash's carry none).
  for (const char* shell : {"zsh", "fish"}) {
    SCOPED_TRACE(shell);
    Run({"--generate", shell}, {"LC_ALL=C.UTF-8"});
    const std::string english = run_.out;
    EXPECT_THAT(english, HasSubstr("the ads of a file, one a line")) << Context();
    Run({"--generate", shell}, {"LC_ALL=zh_CN.UTF-8"});
    EXPECT_EQ(run_.out, english) << Context();
  }
}

// Under a GBK locale the Chinese messages are printed in GBK, the C library's own (an error's
// reason) too: nothing of them turns into question marks.
TEST_F(MessagesCliTest, AGbkLocaleGetsTheMessagesInGbk) {
  // The ads typed in GBK: 本章未完 and 不存在.
  Run({"-n", "--ad", "\xB1\xBE\xD5\xC2\xCE\xB4\xCD\xEA", "--ad", "\xB2\xBB\xB4\xE6\xD4\xDA", "novel"},
      {"LC_ALL=zh_CN.GBK"});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_THAT(run_.LastLine(), StartsWith(kGbkNovel)) << Context();
  EXPECT_THAT(run_.LastLine(), EndsWith(kGbkDryRun)) << Context();
  Run({"--ad", "x", "no-such-folder"}, {"LC_ALL=zh_CN.GBK"});
  EXPECT_EQ(run_.exit_code, 2) << Context();
  EXPECT_THAT(run_.err, StartsWith(kGbkCannotList)) << Context();
  EXPECT_THAT(run_.err, Not(HasSubstr("?"))) << Context();
}

// The language of the messages leaves the numbers alone: the time keeps its decimal point
// where the locale's numbers would have a comma.
TEST_F(MessagesCliTest, NumbersKeepTheirPointInAnyLocale) {
  DryRun({"LC_ALL=", "LANG=de_DE.UTF-8", "LC_MESSAGES=zh_CN.UTF-8"});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  const std::string line = run_.LastLine();
  ASSERT_THAT(line, StartsWith(kChineseSummary)) << Context();
  const std::string time =
      line.substr(kChineseSummary.size(), line.find(' ', kChineseSummary.size()) - kChineseSummary.size());
  EXPECT_EQ(time.size(), 4U) << Context();
  EXPECT_EQ(time[1], '.') << Context();
}

}  // namespace
}  // namespace velmora::testing
