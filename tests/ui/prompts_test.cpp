// SPDX-License-Identifier: MIT
#include "ui/prompts.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scripted_services.h"

namespace velmora::ui {
namespace {

// One table row: the input text, the byte limit and the exact expected result; name becomes the
// suffix of the generated test's name.
struct CutCase {
  const char* name;
  std::string text;
  std::size_t max_bytes;
  std::string expected;
};

const std::string kZhong = "中";  // three bytes in UTF-8

// The rows imply a six-byte cut mark: 11 bytes over a limit of 10 keep 4 + 6 = 10; 10 bytes over a
// limit of 9 leave 3 bytes, exactly one 中; under a limit of 5 not even the mark fits, so the
// result is empty.
const CutCase kCutCases[] = {
    {"ShortKept", "任务完成！", 64, "任务完成！"},
    {"ExactlyFullKept", std::string(10, 'a'), 10, std::string(10, 'a')},
    {"OneOverCut", std::string(11, 'a'), 10, std::string(4, 'a') + "……"},
    // 8 bytes leave 2 for text: not even one "中".
    {"CharacterNeverSplit", kZhong + kZhong + kZhong, 8, "……"},
    {"CharacterKeptWhole", kZhong + kZhong + kZhong + "a", 9, kZhong + "……"},
    {"BytesNotUtf8CutWhereTheyFall", std::string(12, '\x80'), 10, std::string(4, '\x80') + "……"},
    {"NoRoomEvenForTheMark", "abcdefgh", 5, ""},
};

// Lets gtest print a failing row by its name rather than dumping its raw byte strings.
void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class CutToFitTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutToFitTest, StaysWithinTheLimitOnACharacterBoundary) {
  const CutCase& c = GetParam();
  const std::string cut = CutToFit(c.text, c.max_bytes);
  EXPECT_EQ(cut, c.expected);
  // Checked apart from equality, so a wrong expected string still reports whether the byte limit
  // itself was broken.
  EXPECT_LE(cut.size(), c.max_bytes);
}

INSTANTIATE_TEST_SUITE_P(Table, CutToFitTest, ::testing::ValuesIn(kCutCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ShowPromptTest, NoBoxCarriesMegabytes) {
  testing::ScriptedApp app;
  // 8 << 20 bytes of x serve as both text and title: the shown text comes back exactly
  // kMaxPromptTextBytes long, beginning with the six bytes of 开头 and two x, and ending in the cut
  // mark.
  const std::string huge(8 << 20, 'x');
  ShowPrompt(app.context, "开头" + huge, platform::kStyleIconInformation, huge);
  ASSERT_EQ(app.message_boxes.shown.size(), 1u);
  const testing::ShownMessage& shown = app.message_boxes.shown[0];
  EXPECT_EQ(shown.text.size(), kMaxPromptTextBytes);
  EXPECT_EQ(shown.text.substr(0, 8), "开头xx");
  EXPECT_EQ(shown.text.substr(shown.text.size() - kCutMark.size()), kCutMark);
  EXPECT_LE(shown.title.size(), kMaxPromptTitleBytes);
}

TEST(ShowPromptTest, AnOrdinaryPromptIsShownAsItIs) {
  testing::ScriptedApp app;
  // The scripted box answers kButtonNo, and the returned 6 follows the minus-one rule checked in
  // the next test.
  app.message_boxes.answers = {platform::kButtonNo};
  EXPECT_EQ(ShowPrompt(app.context, "本地版本与最新版本相同，无需更新！", platform::kStyleYesNo, "提示"), 6);
  ASSERT_EQ(app.message_boxes.shown.size(), 1u);
  EXPECT_EQ(app.message_boxes.shown[0].text, "本地版本与最新版本相同，无需更新！");
  EXPECT_EQ(app.message_boxes.shown[0].title, "提示");
  EXPECT_EQ(app.message_boxes.shown[0].style, platform::kStyleYesNo);
}

struct PromptCase {
  const char* name;
  int button;
  int result;
};

TEST(ShowPromptTest, ReturnsTheButtonIdentifierMinusOne) {
  // The row named no_box, scripted with kButtonNone, gives -1; each other button gives one less
  // than its identifier, from ok as 0 up to no as 6.
  const PromptCase cases[] = {
      {"no_box", platform::kButtonNone, -1},  {"ok", platform::kButtonOk, 0},
      {"cancel", platform::kButtonCancel, 1}, {"abort", platform::kButtonAbort, 2},
      {"retry", platform::kButtonRetry, 3},   {"ignore", platform::kButtonIgnore, 4},
      {"yes", platform::kButtonYes, 5},       {"no", platform::kButtonNo, 6},
  };
  for (const auto& c : cases) {
    // A fresh app per row, so each ShowPrompt call takes exactly the one answer pushed for it.
    testing::ScriptedApp app;
    app.message_boxes.answers.push_back(c.button);
    EXPECT_EQ(ShowPrompt(app.context, "text", 0x44, "标题"), c.result) << c.name;
  }
}

TEST(ShowPromptTest, PassesTextStyleAndTitleWithTheirDefaults) {
  testing::ScriptedApp app;
  // Called with text alone, the box is recorded with style 0x40 and title 提示, and the CR LF pair
  // in the text passes through unchanged.
  ShowPrompt(app.context, "第一行\r\n第二行");
  ShowPrompt(app.context, "问题", 0x44, "询问");
  ASSERT_EQ(app.message_boxes.shown.size(), 2u);
  EXPECT_EQ(app.message_boxes.shown[0].text, "第一行\r\n第二行");
  EXPECT_EQ(app.message_boxes.shown[0].style, 0x40u);
  EXPECT_EQ(app.message_boxes.shown[0].title, "提示");
  EXPECT_EQ(app.message_boxes.shown[1].text, "问题");
  EXPECT_EQ(app.message_boxes.shown[1].style, 0x44u);
  EXPECT_EQ(app.message_boxes.shown[1].title, "询问");
}

}  // namespace
}  // namespace velmora::ui
