// SPDX-License-Identifier: MIT
// The batch run over a folder whose chapters come in every encoding, damaged or spliced:
// each is cleaned in its own encoding with every damaged byte kept, or left untouched and
// reported when two encodings meet in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handlers/batch_removal.h"
#include "removal/batch_engine.h"
#include "removal/run_report.h"
#include "tests/support/batch_fixture.h"
#include "tests/support/encoding_cases.h"
#include "tests/support/scripted_services.h"
#include "tests/support/temp_dir.h"
#include "ui/control_names.h"

namespace velmora::removal {
namespace {

using text::CleanSettings;
using text::Width;

using velmora::testing::DescribeDirectory;
using velmora::testing::EncodingCase;
using velmora::testing::EncodingCases;
using velmora::testing::TempDir;

struct Mode {
  const char* name;
  Width width;
  bool mark;
};

class EncodingBatchTest : public ::testing::TestWithParam<Mode> {};

TEST_P(EncodingBatchTest, EachChapterInItsOwnEncodingOrLeftAlone) {
  const Mode& mode = GetParam();
  const std::vector<EncodingCase> cases = EncodingCases();
  TempDir dir;
  std::vector<std::string> paths;
  for (const EncodingCase& c : cases) {
    dir.Write(c.file, c.chapter);
    paths.push_back(dir.Native(c.file));
  }
  const BatchReport report = RunBatch(paths, CleanSettings{mode.width, mode.mark, velmora::testing::kEncodingAds});

  ASSERT_EQ(report.outcomes.size(), cases.size());
  std::size_t left_alone = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const EncodingCase& c = cases[i];
    SCOPED_TRACE(c.file);
    const std::string& expected = c.left_alone ? c.chapter : mode.mark ? c.full_mark : c.half_delete;
    EXPECT_EQ(dir.Read(c.file), expected) << DescribeDirectory(dir);
    // A chapter the mode leaves as it was (ASCII in half-width, an empty one) is not written.
    const FileStatus status = c.left_alone            ? FileStatus::kMixedEncodings
                              : expected == c.chapter ? FileStatus::kUnchanged
                                                      : FileStatus::kRewritten;
    EXPECT_EQ(report.outcomes[i].status, status);
    EXPECT_EQ(report.outcomes[i].replacements, c.replaced);
    left_alone += c.left_alone ? 1 : 0;
  }
  EXPECT_EQ(report.not_rewritten, left_alone);
  EXPECT_STREQ(WordsOf(FileStatus::kMixedEncodings).english, "mixed encodings");
}

// The expectations hold the two runs that differ everywhere: half-width deleting, full-width
// marking.
INSTANTIATE_TEST_SUITE_P(Modes, EncodingBatchTest,
                         ::testing::Values(Mode{"HalfWidthDelete", Width::kHalf, false},
                                           Mode{"FullWidthMark", Width::kFull, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// A dry run reports a mixed chapter the same way and writes nothing.
TEST(EncodingBatchDryRun, ReportsMixedChaptersAndWritesNothing) {
  TempDir dir;
  std::vector<std::string> paths;
  for (const EncodingCase& c : EncodingCases()) {
    dir.Write(c.file, c.chapter);
    paths.push_back(dir.Native(c.file));
  }
  BatchOptions options;
  options.dry_run = true;
  const BatchReport report =
      RunBatch(paths, CleanSettings{Width::kHalf, false, velmora::testing::kEncodingAds}, options);
  const std::vector<EncodingCase> cases = EncodingCases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].file);
    EXPECT_EQ(dir.Read(cases[i].file), cases[i].chapter);
    EXPECT_EQ(report.outcomes[i].status, cases[i].left_alone ? FileStatus::kMixedEncodings : FileStatus::kRewritten);
  }
}

// The window's batch command names each chapter left alone with its reason.
TEST(EncodingBatchWindow, CompletionPromptNamesMixedChapters) {
  namespace controls = ui::controls;
  TempDir dir;
  velmora::testing::ScriptedApp app;
  const std::vector<EncodingCase> cases = EncodingCases();
  for (const EncodingCase& c : cases) {
    dir.Write(c.file, c.chapter);
    app.window.fake_list_box(controls::kChapterList).items.push_back({dir.Native(c.file), dir.Native(c.file)});
  }
  app.window.fake_edit_box(controls::kAdTextBox).content = velmora::testing::kEncodingAds[0];
  app.window.fake_toggle(controls::kDeleteModeRadio).checked = true;
  app.window.fake_toggle(controls::kHalfWidthRadio).checked = true;
  handlers::RunBatchRemoval(app.context);

  ASSERT_EQ(app.message_boxes.shown.size(), 1u);
  const std::string& message = app.message_boxes.shown[0].text;
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(message.find(dir.Native(c.file) + "（编码混杂）") != std::string::npos, c.left_alone) << message;
    if (c.left_alone) {
      EXPECT_EQ(dir.Read(c.file), c.chapter);
    }
  }
}

// A chapter that may be Big5 or GBK, which the two would convert differently, is named in the
// window with its reason and left as it was; a UTF-16 one beside it is cleaned.
TEST(EncodingBatchWindow, CompletionPromptNamesUnclearChapters) {
  namespace controls = ui::controls;
  TempDir dir;
  velmora::testing::ScriptedApp app;
  const std::string unclear = "\xD5\x40 \xD5\x40";                               // a rare character in either reading
  const std::string utf16 = std::string("\xFF\xFE\x7F\x5E\x4A\x54\x20\x00", 8);  // 广告, a space
  dir.Write("unclear.txt", unclear);
  dir.Write("utf16.txt", utf16);
  for (const char* file : {"unclear.txt", "utf16.txt"}) {
    app.window.fake_list_box(controls::kChapterList).items.push_back({dir.Native(file), dir.Native(file)});
  }
  app.window.fake_edit_box(controls::kAdTextBox).content = "广";
  app.window.fake_toggle(controls::kDeleteModeRadio).checked = true;
  app.window.fake_toggle(controls::kHalfWidthRadio).checked = false;
  app.window.fake_toggle(controls::kFullWidthRadio).checked = true;
  handlers::RunBatchRemoval(app.context);

  ASSERT_EQ(app.message_boxes.shown.size(), 1u);
  const std::string& message = app.message_boxes.shown[0].text;
  EXPECT_NE(message.find(dir.Native("unclear.txt") + "（编码不明）"), std::string::npos) << message;
  EXPECT_EQ(message.find("utf16.txt"), std::string::npos) << message;
  EXPECT_EQ(dir.Read("unclear.txt"), unclear);
  EXPECT_EQ(dir.Read("utf16.txt"), std::string("\xFF\xFE\x4A\x54\x00\x30", 6));  // 告, the ideographic space
}

}  // namespace
}  // namespace velmora::removal
