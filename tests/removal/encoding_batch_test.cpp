// SPDX-License-Identifier: MIT
// The batch run over a folder whose chapters come in every encoding, damaged or spliced:
// each is cleaned in its own encoding with every damaged byte kept, or left untouched and
// reported when two encodings meet in it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "encoding/detection.h"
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
    // As the real run: a chapter the cleaning leaves as it was would stay unchanged.
    const FileStatus status = cases[i].left_alone                        ? FileStatus::kMixedEncodings
                              : cases[i].half_delete == cases[i].chapter ? FileStatus::kUnchanged
                                                                         : FileStatus::kRewritten;
    EXPECT_EQ(report.outcomes[i].status, status);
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

// The window's run takes a chapter's novel as the command line's does: one that cannot tell
// among GBK chapters is cleaned as GBK, and the prompt names no chapter.
TEST(EncodingBatchWindow, AChapterThatCannotTellAmongGbkChaptersIsCleaned) {
  namespace controls = ui::controls;
  TempDir dir;
  velmora::testing::ScriptedApp app;
  const std::string gbk =
      velmora::testing::In(encoding::TextEncoding::kGbk, "林舟站在码头上，望着远处的灯塔，心里想着明天出海的事情。\n");
  dir.Write("novel/1.txt", "\xA3\xB1\xA3\xB2\xA2\xCF\xA2\xD0");  // １２⑾⑿ in GBK, ㄠㄡＡＢ in Big5
  dir.Write("novel/2.txt", gbk);
  for (const char* file : {"novel/1.txt", "novel/2.txt"}) {
    app.window.fake_list_box(controls::kChapterList).items.push_back({dir.Native(file), dir.Native(file)});
  }
  app.window.fake_edit_box(controls::kAdTextBox).content = "广告";
  app.window.fake_toggle(controls::kDeleteModeRadio).checked = true;
  app.window.fake_toggle(controls::kHalfWidthRadio).checked = true;
  handlers::RunBatchRemoval(app.context);

  ASSERT_EQ(app.message_boxes.shown.size(), 1u);
  EXPECT_EQ(app.message_boxes.shown[0].text.find("1.txt"), std::string::npos) << app.message_boxes.shown[0].text;
  EXPECT_EQ(dir.Read("novel/1.txt"), "12\xA2\xCF\xA2\xD0");
}

// A chapter whose bytes cannot tell Big5 from GBK, and which the two convert differently
// (１２⑾⑿ in GBK is ㄠㄡＡＢ in Big5), takes the encoding the other chapters of its folder
// plainly share, those after it too, when it is well formed in it. Alone, beside chapters of
// both encodings, or holding a byte that is no GBK, it is left as it was. The same with and
// without the read-ahead, and in a dry run, whose preview reads it in that encoding.
TEST(EncodingBatchNovel, AChapterThatCannotTellTakesItsNovelsEncoding) {
  using encoding::ChapterEncoding;
  using encoding::TextEncoding;
  using velmora::testing::In;
  const std::string ambiguous = "\xA3\xB1\xA3\xB2\xA2\xCF\xA2\xD0";
  ASSERT_EQ(encoding::DetectEncoding(ambiguous), ChapterEncoding::kUnclear);
  const std::string gbk = In(TextEncoding::kGbk, "林舟站在码头上，望着远处的灯塔，心里想着明天出海的事情。\n");
  const std::string big5 = In(TextEncoding::kBig5, "林舟站在碼頭上，望著遠處的燈塔，心裡想著明天出海的事情。\n");
  struct Row {
    const char* name;
    std::vector<std::string> chapters;  // the folder's, in order
    std::size_t at;                     // the one that cannot tell
    std::optional<ChapterEncoding> taken;
    std::string cleaned;  // in half-width
  };
  const std::vector<Row> rows = {
      {"among GBK chapters", {gbk, ambiguous, gbk}, 1, ChapterEncoding::kGbk, "12\xA2\xCF\xA2\xD0"},
      {"first, before Big5 chapters",
       {ambiguous, big5, big5},
       0,
       ChapterEncoding::kBig5,
       "\xA3\xB1\xA3\xB2"
       "AB"},
      {"alone", {ambiguous}, 0, std::nullopt, ambiguous},
      {"among GBK and Big5 chapters", {gbk, ambiguous, big5}, 1, std::nullopt, ambiguous},
      {"with a byte that is no GBK, among GBK chapters",
       {gbk, ambiguous + "\xFF", gbk},
       1,
       std::nullopt,
       ambiguous + "\xFF"},
  };
  for (const Row& row : rows) {
    for (const bool dry_run : {false, true}) {
      for (const bool read_ahead : {false, true}) {
        if (dry_run && read_ahead) continue;  // a dry run never reads ahead
        SCOPED_TRACE(std::string(row.name) + (dry_run ? ", dry run" : "") + (read_ahead ? ", read ahead" : ""));
        TempDir dir;
        std::vector<std::string> paths;
        for (std::size_t k = 0; k < row.chapters.size(); ++k) {
          const std::string name = "novel/" + std::to_string(k + 1) + ".txt";
          dir.Write(name, row.chapters[k]);
          paths.push_back(dir.Native(name));
        }
        // Another novel after it: the folder's chapters are told apart from the next one's.
        dir.Write("next/1.txt", row.taken == ChapterEncoding::kGbk ? big5 : gbk);
        paths.push_back(dir.Native("next/1.txt"));
        BatchOptions options;
        options.dry_run = dry_run;
        options.read_ahead = read_ahead;
        std::optional<std::string> previewed;
        BatchObserver observer;
        observer.on_preview = [&](const PreviewedChapter& chapter) {
          if (chapter.index == row.at) previewed = chapter.details.converted;
        };
        const BatchReport report = RunBatch(paths, CleanSettings{Width::kHalf, false, {"广告"}}, options, observer);
        ASSERT_EQ(report.outcomes.size(), paths.size());
        const FileOutcome& outcome = report.outcomes[row.at];
        const std::string file = "novel/" + std::to_string(row.at + 1) + ".txt";
        if (row.taken) {
          EXPECT_EQ(outcome.status, FileStatus::kRewritten);
          EXPECT_EQ(outcome.encoding, *row.taken);
          EXPECT_EQ(dir.Read(file), dry_run ? row.chapters[row.at] : row.cleaned);
          if (dry_run) {
            EXPECT_EQ(previewed, row.cleaned);
          }
        } else {
          EXPECT_EQ(outcome.status, FileStatus::kUnclearEncoding);
          EXPECT_EQ(dir.Read(file), row.chapters[row.at]);
        }
        for (std::size_t k = 0; k < paths.size(); ++k) {
          if (k != row.at) {
            EXPECT_NE(report.outcomes[k].status, FileStatus::kUnclearEncoding) << k;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace velmora::removal
