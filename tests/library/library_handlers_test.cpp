// SPDX-License-Identifier: MIT
// The library window's verbs end to end: a fake window and scripted prompts over a library of
// real files in several encodings.
#include "library/library_handlers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/backup.h"
#include "files/run_folders.h"
#include "platform/code_page.h"
#include "tests/support/scripted_services.h"
#include "tests/support/temp_dir.h"
#include "ui/library_window.h"

namespace velmora::library {
namespace {

namespace names = ui::library;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using velmora::testing::ScriptedApp;
using velmora::testing::TempDir;

// Site ad with a full-width comma. The half-width cleaner suggests it with an ASCII comma instead.
constexpr std::string_view kSiteAd = "本书首发于云梦书网，请支持正版";
constexpr std::string_view kLinkAd = "更多精彩请访问云梦书网";
// The site ad as suggested: in the form the cleaner finds it in half-width mode.
constexpr std::string_view kSiteAdSuggested = "本书首发于云梦书网,请支持正版";
// A prose line, not an ad, repeated in three chapters; it should be suggested but left unticked.
constexpr std::string_view kStoryLine = "林风看着远处的山峰笑了笑";

// value() on the result gives no text when there is no exact GBK form, so every input here must
// convert exactly.
std::string Gbk(std::string_view utf8) { return platform::Utf8ToGbkExact(utf8).value(); }

// A chapter of prose with line `n` of its own, and `extra` lines among its paragraphs.
std::string Chapter(int n, const std::vector<std::string_view>& extra) {
  std::string text = "第" + std::to_string(n) + "章 山中\n\n";
  text += "　　清晨的雾气从山谷里升起来，第" + std::to_string(n) + "天的路还很长。\n";
  for (std::string_view line : extra) text += "　　" + std::string(line) + "\n";
  text += "　　他收拾好行囊，沿着小路向山下走去，心里想着第" + std::to_string(n) + "件事。\n";
  return text;
}

class LibraryHandlersTest : public ::testing::Test {
 protected:
  // 甲 (UTF-8): six chapters, the site ad in each, a story line in three, a file that is no
  // text. 乙/卷一 (GBK): five chapters with the link ad, one with full-width letters only.
  void SetUp() override {
    for (int n = 1; n <= 6; ++n) {
      std::vector<std::string_view> extra{kSiteAd};
      if (n <= 3) extra.push_back(kStoryLine);
      Write("甲/" + std::to_string(n) + ".txt", Chapter(n, extra));
    }
    // A file with a NUL byte still counts as a chapter of 甲 (7 in all) but is reported as not
    // text.
    Write("甲/7.txt", std::string("not\0text", 8));
    // Five GBK chapters with the link ad, plus 6.txt, which only the full-width conversion
    // changes: six chapters in 乙/卷一.
    for (int n = 1; n <= 5; ++n) Write("乙/卷一/" + std::to_string(n) + ".txt", Gbk(Chapter(n, {kLinkAd})));
    Write("乙/卷一/6.txt", Gbk(Chapter(6, {"ＡＢＣ全角字母"})));
    // Taken after the files are written and before any verb runs, so a later equal snapshot means
    // every chapter is unchanged byte for byte.
    before_ = Snapshot();
    // As the window starts: delete, half width.
    app_.window.fake_toggle(names::kDeleteRadio).checked = true;
    app_.window.fake_toggle(names::kHalfWidthRadio).checked = true;
  }

  void Write(const std::string& name, const std::string& bytes) { dir_.Write(name, bytes); }

  // Every file under the library that is not in a backup, by its path.
  std::map<std::string, std::string> Snapshot() const {
    // Backup folders are skipped without descending into them, so backups a cleaning writes never
    // make two snapshots differ.
    std::map<std::string, std::string> files;
    for (auto it = std::filesystem::recursive_directory_iterator(dir_.path()); it != decltype(it)(); ++it) {
      if (it->path().filename() == files::kBackupFolderName) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file()) files[it->path().string()] = velmora::testing::ReadFileBytes(it->path());
    }
    return files;
  }

  // Lists the temp library directly, without going through the folder chooser.
  void Open() { OpenLibrary(app_.context, state_, dir_.native()); }
  std::vector<platform::CheckItem>& Ads() { return app_.window.fake_check_list(names::kAdList).items; }
  // The row of the ad list whose text starts with `ad`.
  int AdRow(std::string_view ad) {
    for (std::size_t i = 0; i < Ads().size(); ++i) {
      if (Ads()[i].text.starts_with(ad)) return static_cast<int>(i);
    }
    return -1;
  }
  std::vector<std::string> Prompts() const {
    std::vector<std::string> texts;
    for (const auto& shown : app_.message_boxes.shown) texts.push_back(shown.text);
    return texts;
  }
  // The preview view's text; cleaning results are written there as well.
  std::string Report() { return app_.window.fake_text_view(names::kPreviewView).text; }

  TempDir dir_;
  ScriptedApp app_;
  LibraryState state_;
  std::map<std::string, std::string> before_;
};

// 13 chapters are the 7 files of 甲 plus the 6 of 乙/卷一, the non-text file included.
TEST_F(LibraryHandlersTest, TheNovelsAreListedWithTheirChaptersEncodingsAndWhatNeedsAttention) {
  SetUpLibraryWindow(app_.context, state_);
  EXPECT_EQ(app_.window.caption, names::kCaption);
  EXPECT_THAT(app_.window.fake_column_list(names::kNovelList).headings,
              ElementsAre("小说", "章数", "编码", "需要注意"));
  Open();
  EXPECT_THAT(app_.window.fake_column_list(names::kNovelList).rows,
              ElementsAre(ElementsAre("乙/卷一", "6", "GBK", ""), ElementsAre("甲", "7", "UTF-8", "1 章不是文本")));
  EXPECT_EQ(app_.window.fake_label(names::kNovelCountLabel).caption, "小说：2 部，13 章");
  EXPECT_EQ(app_.window.fake_edit_box(names::kFolderBox).content, dir_.native());
  // Read off the window's thread, the stop button alive, the bar at its end.
  EXPECT_THAT(app_.window.stop_buttons, ElementsAre(names::kStopButton));
  // After opening, the progress bar stands at 100 and no prompt has been shown.
  EXPECT_EQ(app_.window.fake_progress_bar(names::kProgressBar).position, 100);
  EXPECT_TRUE(Prompts().empty());
}

// Counts run over every file in a novel, the non-text one too: the site ad is in 6 of 甲's 7, the
// link ad in 5 of 6, the story line in 3 of 7. The first two are ticked, the story line is not.
TEST_F(LibraryHandlersTest, SuggestionsAreTickedOnlyWhereStrong) {
  Open();
  const int site = AdRow(kSiteAdSuggested);
  const int link = AdRow(kLinkAd);
  const int story = AdRow(kStoryLine);
  ASSERT_GE(site, 0);
  ASSERT_GE(link, 0);
  ASSERT_GE(story, 0) << "a line in three of seven chapters is suggested, unticked";
  EXPECT_EQ(Ads()[site].text, std::string(kSiteAdSuggested) + "    6 / 7 章");
  EXPECT_EQ(Ads()[link].text, std::string(kLinkAd) + "    5 / 6 章");
  EXPECT_EQ(Ads()[story].text, std::string(kStoryLine) + "    3 / 7 章");
  EXPECT_TRUE(Ads()[site].checked);
  EXPECT_TRUE(Ads()[link].checked);
  EXPECT_FALSE(Ads()[story].checked);
}

// The first chooser answer is a cancel, leaving no folder and no rows; the second picks the
// library.
TEST_F(LibraryHandlersTest, TheChooserPicksTheLibraryAndACancelChangesNothing) {
  app_.folder_chooser.answers = {std::nullopt, dir_.native()};
  ChooseLibrary(app_.context, state_);
  EXPECT_TRUE(state_.folder.empty());
  EXPECT_EQ(app_.window.fake_column_list(names::kNovelList).rows.size(), 0u);
  ChooseLibrary(app_.context, state_);
  EXPECT_EQ(state_.folder, dir_.native());
  EXPECT_EQ(app_.window.fake_column_list(names::kNovelList).rows.size(), 2u);
  ASSERT_EQ(app_.folder_chooser.requests.size(), 2u);
}

// All four verbs give the same prompt with no library, AddAd too even with text typed, and no file
// changes.
TEST_F(LibraryHandlersTest, EveryVerbBeforeALibraryAsksForOne) {
  for (auto verb : {PreviewAds, CleanLibrary, UndoLastCleaning}) verb(app_.context, state_);
  app_.window.fake_edit_box(names::kNewAdBox).content = "广告";
  AddAd(app_.context, state_);
  EXPECT_THAT(Prompts(), ElementsAre("先选择书库！", "先选择书库！", "先选择书库！", "先选择书库！"));
  EXPECT_EQ(Snapshot(), before_);
}

// Counts are over all 13 chapters. The opening text is found in 12, the GBK ones included, with
// only the non-text file missing. A pattern that fails to compile and an empty entry are each
// refused with one prompt and no row. An added row is ticked and the entry box is cleared.
TEST_F(LibraryHandlersTest, AnAddedAdOrPatternShowsHowManyChaptersHoldIt) {
  Open();
  struct Case {
    std::string typed;
    bool pattern;
    std::string row;  // the new row, or empty when refused with a prompt
  };
  const Case cases[] = {
      {"清晨的雾气", false, "清晨的雾气    12 / 13 章"},  // in every chapter that is text, the GBK ones too
      {"第\\d天", true, "模式：第\\d天    12 / 13 章"},
      {"不在任何一章", false, "不在任何一章    0 / 13 章"},
      {"第(\\d天", true, ""},  // does not compile
      {"", false, ""},
  };
  for (const Case& c : cases) {
    const std::size_t rows = Ads().size();
    const std::size_t prompts = Prompts().size();
    app_.window.fake_edit_box(names::kNewAdBox).content = c.typed;
    app_.window.fake_toggle(names::kPatternBox).checked = c.pattern;
    AddAd(app_.context, state_);
    if (c.row.empty()) {
      EXPECT_EQ(Ads().size(), rows) << c.typed;
      EXPECT_EQ(Prompts().size(), prompts + 1) << c.typed;
      continue;
    }
    ASSERT_EQ(Ads().size(), rows + 1) << c.typed;
    EXPECT_EQ(Ads().back().text, c.row);
    EXPECT_TRUE(Ads().back().checked);
    EXPECT_EQ(app_.window.fake_edit_box(names::kNewAdBox).content, "");
  }
  // Ticks given before an add are kept.
  EXPECT_FALSE(Ads()[static_cast<std::size_t>(AdRow(kStoryLine))].checked);
  EXPECT_EQ(Snapshot(), before_);
}

// Five link ads and six site ads make 11 marked occurrences in 11 chapters, highlighted in that
// order. The full-width-only chapter is listed separately, the unticked story line is absent, and
// nothing is written.
TEST_F(LibraryHandlersTest, ThePreviewShowsEachOccurrenceHighlightedAndWritesNothing) {
  Open();
  PreviewAds(app_.context, state_);
  const auto& view = app_.window.fake_text_view(names::kPreviewView);
  std::vector<std::string> expected(5, std::string(kLinkAd));
  expected.insert(expected.end(), 6, std::string(kSiteAdSuggested));
  EXPECT_EQ(view.Marked(), expected);
  EXPECT_THAT(view.text, HasSubstr("共 11 处广告，在 11 章中；只有全角/半角转换会改动的 1 章。"));
  EXPECT_THAT(view.text, HasSubstr("【甲 / 1.txt】\n  第 4 行：  " + std::string(kSiteAdSuggested) + "\n"));
  EXPECT_THAT(view.text, HasSubstr("只有全角/半角转换会改动的章节：\n  乙/卷一 / 6.txt\n"));
  EXPECT_THAT(view.text, Not(HasSubstr(kStoryLine)));
  EXPECT_EQ(Snapshot(), before_);

  // Unticking every ad leaves nothing to preview.
  for (auto& item : Ads()) item.checked = false;
  // With every row unticked, the preview only prompts.
  PreviewAds(app_.context, state_);
  EXPECT_THAT(Prompts(), ElementsAre("先勾选或添加要去除的广告！"));
}

// An ad found nowhere is added, and whole-line deletion is turned on. Cleaning rewrites 12
// chapters: the 11 with ads plus the full-width one. The NUL file is left as it was and listed,
// and the unfound ad is named.
TEST_F(LibraryHandlersTest, ACleaningKeepsTheOldChaptersAndTheUndoPutsThemBackByteForByte) {
  Open();
  app_.window.fake_edit_box(names::kNewAdBox).content = "不在任何一章";
  AddAd(app_.context, state_);
  app_.window.fake_toggle(names::kDeleteLinesBox).checked = true;
  CleanLibrary(app_.context, state_);
  const std::string report = Report();
  EXPECT_THAT(report, HasSubstr("已改写 12 章（共 11 处），无需改动 0 章。"));
  EXPECT_THAT(report, HasSubstr("以下 1 章未改写，原内容保持不变：\n  甲 / 7.txt（含 NUL 字节，不是文本）\n"));
  EXPECT_THAT(report, HasSubstr("这些广告哪一章都没有找到：\n  不在任何一章\n"));
  const std::string one = dir_.Read("甲/1.txt");
  EXPECT_THAT(one, Not(HasSubstr(kSiteAdSuggested)));
  EXPECT_THAT(one, HasSubstr("  " + std::string(kStoryLine) + "\n")) << "the unticked story line stays";
  // 整行删除: the ad's line goes with its line break (half width: its indent was two spaces).
  EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 5);
  EXPECT_THAT(one, Not(HasSubstr("\n  \n")));
  // The cleaning leaves a backup folder inside 甲.
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "甲" / files::kBackupFolderName));
  EXPECT_THAT(app_.window.stop_buttons.back(), names::kStopButton);

  // Undo puts back all 12 rewritten chapters byte for byte; a second undo finds nothing to
  // restore.
  UndoLastCleaning(app_.context, state_);
  EXPECT_THAT(Prompts().back(), HasSubstr("已放回 12 章，恢复到上次清理之前。"));
  EXPECT_EQ(Snapshot(), before_);
  // A second undo has nothing left to put back.
  UndoLastCleaning(app_.context, state_);
  EXPECT_THAT(Prompts().back(), HasSubstr("没有可以放回的"));
  EXPECT_EQ(Snapshot(), before_);
}

TEST_F(LibraryHandlersTest, StopEndsTheRunAfterTheChapterInHandAndTheUndoStillPutsItBack) {
  Open();
  auto& bar = app_.window.fake_progress_bar(names::kProgressBar);
  // The first time the bar moves past zero while work is running, StopWork is called, so the run
  // ends after the first chapter.
  bar.on_position = [&](int position) {
    if (position > 0 && app_.window.busy) StopWork(app_.context, state_);
  };
  CleanLibrary(app_.context, state_);
  // Cleared so that later bar moves, such as the undo's, do not call StopWork.
  bar.on_position = nullptr;
  const std::string report = Report();
  EXPECT_THAT(report, HasSubstr("清理已停止。"));
  EXPECT_THAT(report, HasSubstr("停止后未处理 12 章"));
  EXPECT_THAT(report, Not(HasSubstr("哪一章都没有找到"))) << "a stopped run cannot tell";
  // Only 乙/卷一/1.txt was cleaned; 2.txt keeps its ad, 12 chapters stay unprocessed, and the undo
  // restores exactly that one.
  EXPECT_THAT(dir_.Read("乙/卷一/1.txt"), Not(HasSubstr(Gbk(kLinkAd))));
  EXPECT_THAT(dir_.Read("乙/卷一/2.txt"), HasSubstr(Gbk(kLinkAd)));
  UndoLastCleaning(app_.context, state_);
  EXPECT_THAT(Prompts().back(), HasSubstr("已放回 1 章"));
  EXPECT_EQ(Snapshot(), before_);
}

// One chapter edited after the cleaning blocks the whole undo with an error-style prompt. The
// snapshot still equals the post-clean state, so no other chapter was put back either.
TEST_F(LibraryHandlersTest, TheUndoRefusesWhenItWouldLoseALaterChangeAndPutsNothingBack) {
  Open();
  CleanLibrary(app_.context, state_);
  const std::string edited = dir_.Read("甲/3.txt") + "读者自己加的一行\n";
  Write("甲/3.txt", edited);
  const auto after_clean = Snapshot();
  UndoLastCleaning(app_.context, state_);
  EXPECT_THAT(
      Prompts().back(),
      HasSubstr("无法放回 甲 / 3.txt：清理后又被改动过，放回会丢掉这些改动\n什么都没有放回：放回会丢掉清理之后的改动"));
  EXPECT_EQ(app_.message_boxes.shown.back().style, platform::kStyleIconError);
  EXPECT_EQ(Snapshot(), after_clean);
}

TEST_F(LibraryHandlersTest, AnotherRunInAFolderIsRefusedByEveryVerbThatWrites) {
  Open();
  auto other_run = std::make_unique<files::RunFolders>();
  // A second RunFolders holding a subfolder is enough to make a run over the whole library refuse.
  ASSERT_TRUE(other_run->TakeFolder(dir_.native() + "/乙/卷一").ok());
  CleanLibrary(app_.context, state_);
  EXPECT_THAT(Prompts().back(), HasSubstr("另一个清理正在处理这个目录："));
  EXPECT_EQ(Snapshot(), before_);
  // Releasing the other run's hold lets the cleaning go through; taking it again then makes the
  // undo refuse as well.
  other_run.reset();
  CleanLibrary(app_.context, state_);
  other_run = std::make_unique<files::RunFolders>();
  ASSERT_TRUE(other_run->TakeFolder(dir_.native() + "/乙/卷一").ok());
  const auto after_clean = Snapshot();
  UndoLastCleaning(app_.context, state_);
  EXPECT_THAT(Prompts().back(), HasSubstr("另一个清理正在处理：乙/卷一\n什么都没有放回"));
  EXPECT_EQ(Snapshot(), after_clean);
}

}  // namespace
}  // namespace velmora::library
