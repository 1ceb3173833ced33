// SPDX-License-Identifier: MIT
// The window's batch command end to end: a scripted window and prompts over real files.
#include "handlers/batch_removal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/run_folders.h"
#include "files/write_faults.h"
#include "platform/services.h"
#include "removal/run_report.h"
#include "tests/support/batch_fixture.h"
#include "tests/support/scripted_services.h"
#include "tests/support/temp_dir.h"
#include "ui/control_names.h"

namespace velmora::handlers {
namespace {

using files::RunFolders;
using text::Width;

namespace controls = ui::controls;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using velmora::testing::DescribeDirectory;
using velmora::testing::kAdGbk;
using velmora::testing::kAdUtf8;
using velmora::testing::kChapterGbk;
using velmora::testing::MixedNovel;
using velmora::testing::ReadFileBytes;
using velmora::testing::ScriptedApp;
using velmora::testing::TempDir;

class BatchRemovalTest : public ::testing::Test {
 protected:
  // Lists `names` as the read button would: the readable text and the native path bytes.
  void List(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      app_.window.fake_list_box(controls::kChapterList).items.push_back({dir_.Native(name), dir_.Native(name)});
    }
  }
  void SetAd(std::string_view ad) { app_.window.fake_edit_box(controls::kAdTextBox).content = ad; }
  void SetModes(bool delete_mode, bool half_width) {
    app_.window.fake_toggle(controls::kDeleteModeRadio).checked = delete_mode;
    app_.window.fake_toggle(controls::kMarkModeRadio).checked = !delete_mode;
    app_.window.fake_toggle(controls::kHalfWidthRadio).checked = half_width;
    app_.window.fake_toggle(controls::kFullWidthRadio).checked = !half_width;
  }
  std::vector<int>& ProgressHistory() { return app_.window.fake_progress_bar(controls::kProgressBar).history; }
  void Run() { RunBatchRemoval(app_.context); }

  TempDir dir_;
  ScriptedApp app_;
};

TEST_F(BatchRemovalTest, AnEmptyListPromptsAndTouchesNothing) {
  dir_.Write("a.txt", kChapterGbk);
  SetAd(kAdUtf8);
  app_.window.fake_progress_bar(controls::kProgressBar).position = 40;
  Run();
  ASSERT_EQ(app_.message_boxes.shown.size(), 1u);
  EXPECT_EQ(app_.message_boxes.shown[0].text, "先读取目录中的文件！");
  EXPECT_EQ(app_.message_boxes.shown[0].title, "提示");
  EXPECT_EQ(app_.message_boxes.shown[0].style, platform::kStyleIconError);
  EXPECT_TRUE(ProgressHistory().empty());
  EXPECT_EQ(app_.window.fake_progress_bar(controls::kProgressBar).position, 40);
  EXPECT_EQ(dir_.Read("a.txt"), kChapterGbk);
}

TEST_F(BatchRemovalTest, AnEmptyAdPromptsAndTouchesNothing) {
  dir_.Write("a.txt", kChapterGbk);
  List({"a.txt"});
  SetAd("");
  Run();
  ASSERT_EQ(app_.message_boxes.shown.size(), 1u);
  EXPECT_EQ(app_.message_boxes.shown[0].text, "输入小说文本中要去除的广告文本！");
  EXPECT_EQ(app_.message_boxes.shown[0].style, platform::kStyleIconError);
  EXPECT_TRUE(ProgressHistory().empty());
  EXPECT_EQ(dir_.Read("a.txt"), kChapterGbk);
}

// Spaces and line breaks alone are no ad: one space would take every space out of every
// chapter. Refused as velmora-batch refuses --ad " ", before anything is read or written.
TEST_F(BatchRemovalTest, AnAdOfSpacesOrLineBreaksAloneIsRefused) {
  dir_.Write("a.txt", "第一章 ＡＢＣ AD 正文\r\n\r\n");
  List({"a.txt"});
  app_.window.fake_progress_bar(controls::kProgressBar).position = 40;
  for (const char* ad : {" ", "   ", "\t", "\r\n", "\r\n\r\n", " \r\n\t", "\xE3\x80\x80" /* U+3000 */, "\xC2\xA0"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(ad)));
    app_.message_boxes.shown.clear();
    SetAd(ad);
    Run();
    ASSERT_EQ(app_.message_boxes.shown.size(), 1u);
    EXPECT_EQ(app_.message_boxes.shown[0].text,
              "广告文本只有空格或换行：用它去除会删掉每一章里所有的空格和换行。请输入小说中要去除的广告文字。什么都"
              "没有改动。");
    EXPECT_EQ(app_.message_boxes.shown[0].style, platform::kStyleIconError);
    EXPECT_EQ(app_.message_boxes.shown[0].title, "提示");
  }
  EXPECT_EQ(dir_.Read("a.txt"), "第一章 ＡＢＣ AD 正文\r\n\r\n");
  EXPECT_TRUE(ProgressHistory().empty());
  EXPECT_EQ(app_.window.busy_runs, 0);
}

// A mistyped ad is found in no chapter: the prompt says what was done and names the ad.
TEST_F(BatchRemovalTest, AnAdFoundInNoChapterIsNamed) {
  for (int i = 0; i < 3; ++i) dir_.Write("c" + std::to_string(i) + ".txt", "第一章 ＡＢＣ 本站网址 www.biqu.com\r\n");
  dir_.Write("c3.txt", "done\r\n");
  List({"c0.txt", "c1.txt", "c2.txt", "c3.txt"});
  SetAd("本站网址 www.biqv.com");
  Run();
  // The width conversion still rewrote the three chapters; the ad is in each of them.
  EXPECT_EQ(dir_.Read("c0.txt"), "第一章 ABC 本站网址 www.biqu.com\r\n");
  ASSERT_EQ(app_.message_boxes.shown.size(), 1u);
  EXPECT_EQ(
      app_.message_boxes.shown[0].text,
      "任务完成！\n改写了 3 个文件，去除广告 0 处。\n1 个文件无需改动，保持原样。\n广告“本站网址 "
      "www.biqv.com”在所有章节中都没有找到：如果还没有去除过，请检查它是否与小说中的文字一字不差（包括全角、半角）。");
  EXPECT_EQ(app_.message_boxes.shown[0].style, platform::kStyleIconWarning);

  // A long ad of several lines is shown on one line, cut.
  app_.message_boxes.shown.clear();
  SetAd("第一行\r\n" + std::string(200, 'x'));
  Run();
  ASSERT_EQ(app_.message_boxes.shown.size(), 1u);
  EXPECT_THAT(app_.message_boxes.shown[0].text, HasSubstr("\n广告“第一行↵xxxxxxxxxx"));
  EXPECT_THAT(app_.message_boxes.shown[0].text, HasSubstr("xxx……”在所有章节中都没有找到"));
}

TEST_F(BatchRemovalTest, FourModesFromTheRadioButtons) {
  for (const auto& mode : velmora::testing::kModeCases) {
    SCOPED_TRACE(mode.name);
    TempDir dir;
    ScriptedApp app;
    dir.Write("a.txt", kChapterGbk);
    app.window.fake_list_box(controls::kChapterList).items.push_back({dir.Native("a.txt"), dir.Native("a.txt")});
    app.window.fake_edit_box(controls::kAdTextBox).content = kAdUtf8;
    app.window.fake_toggle(controls::kDeleteModeRadio).checked = !mode.mark;
    app.window.fake_toggle(controls::kHalfWidthRadio).checked = mode.width == Width::kHalf;
    RunBatchRemoval(app.context);
    EXPECT_EQ(dir.Read("a.txt"), mode.expected) << DescribeDirectory(dir);
    ASSERT_EQ(app.message_boxes.shown.size(), 1u);
    EXPECT_EQ(app.message_boxes.shown[0].text, mode.mark ? "任务完成！\n改写了 1 个文件，把 1 处广告换成了“=====”。"
                                                         : "任务完成！\n改写了 1 个文件，去除广告 1 处。");
    EXPECT_EQ(app.message_boxes.shown[0].style, platform::kStyleIconInformation);
  }
}

TEST_F(BatchRemovalTest, ProgressAdvancesAfterEveryChapter) {
  struct Case {
    int files;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {1, {0, 100}},
      {3, {0, 33, 67, 100}},
      {8, {0, 13, 25, 38, 50, 63, 75, 88, 100}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ScriptedApp app;
    for (int i = 0; i < c.files; ++i) {
      const std::string path = velmora::testing::NativeOfPath(dir.Write("c" + std::to_string(i) + ".txt", kChapterGbk));
      app.window.fake_list_box(controls::kChapterList).items.push_back({path, path});
    }
    app.window.fake_edit_box(controls::kAdTextBox).content = kAdUtf8;
    app.window.fake_progress_bar(controls::kProgressBar).position = 55;  // left by an earlier run
    RunBatchRemoval(app.context);
    EXPECT_EQ(app.window.fake_progress_bar(controls::kProgressBar).history, c.expected) << "N = " << c.files;
    // The chapters are cleaned as the window's one busy task: 0 is set before it.
    std::vector<bool> while_busy(c.expected.size(), true);
    while_busy[0] = false;
    EXPECT_EQ(app.window.fake_progress_bar(controls::kProgressBar).set_while_busy, while_busy) << "N = " << c.files;
    EXPECT_EQ(app.window.busy_runs, 1);
  }
}

// The paths are the list items' native bytes: not their shown text, not the directory box.
TEST_F(BatchRemovalTest, PathsComeFromTheListItemsNativeBytes) {
#ifdef _WIN32
  const std::string gbk_name =
      "\xED\x95\x9C \xE7\xAC\xAC\xE4\xB8\x80\xE7\xAB\xA0.txt";  // 한 第一章.txt: no GBK names here
#else
  const std::string gbk_name = "\xB5\xDA\xD2\xBB\xD5\xC2.txt";  // 第一章.txt in GBK
#endif
  dir_.Write(gbk_name, kChapterGbk);
  dir_.Write("other.txt", kChapterGbk);
  app_.window.fake_list_box(controls::kChapterList).items.push_back({"第一章.txt (shown)", dir_.Native(gbk_name)});
  app_.window.fake_edit_box(controls::kNovelDirectoryBox).content = dir_.Native("elsewhere");
  SetAd(kAdUtf8);
  Run();
  EXPECT_EQ(dir_.Read(gbk_name), "Ab \r\n");
  EXPECT_EQ(dir_.Read("other.txt"), kChapterGbk);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 2) << DescribeDirectory(dir_);
  EXPECT_EQ(app_.message_boxes.shown.at(0).text, "任务完成！\n改写了 1 个文件，去除广告 1 处。");
}

// The ad box gives CR LF between lines; a CR LF chapter holds the ad as typed.
TEST_F(BatchRemovalTest, AMultiLineAdIsFoundAcrossCrLf) {
  dir_.Write("a.txt", "x" + std::string(kAdGbk) + "\r\n" + std::string(kAdGbk) + "y\r\n");
  List({"a.txt"});
  SetAd(std::string(kAdUtf8) + "\r\n" + std::string(kAdUtf8));
  SetModes(false, true);
  Run();
  EXPECT_EQ(dir_.Read("a.txt"), "x=====y\r\n");
}

// An ad copied out of a chapter in full-width form is looked for as the conversion leaves
// the chapters, in each mode: in a GBK and in a UTF-8 chapter alike.
TEST_F(BatchRemovalTest, AFullWidthAdIsFoundInItsConvertedForm) {
  // ｗｗｗ．ｔｉａｎｑｉｎｇ．ｃｏｍ in GBK: A3 F7 three times, A3 AE, ...
  std::string full_gbk;
  for (const char c : std::string_view("www.tianqing.com"))
    full_gbk += std::string("\xA3") + static_cast<char>(c + 0x80);
  const std::string full_utf8 = "ｗｗｗ．ｔｉａｎｑｉｎｇ．ｃｏｍ";
  struct Row {
    const char* name;
    bool half_width;
    std::string chapter;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"half-width, GBK chapter", true, std::string(kAdGbk) + full_gbk + "\r\n", std::string(kAdGbk) + "\r\n"},
      {"half-width, UTF-8 chapter", true, "第一章" + full_utf8 + "。\n", "第一章。\n"},
      {"half-width, the half-width form in the chapter", true, "第一章www.tianqing.com。\n", "第一章。\n"},
      {"full-width, GBK chapter", false, std::string(kAdGbk) + full_gbk + "\r\n", std::string(kAdGbk) + "\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    ScriptedApp app;
    dir.Write("a.txt", row.chapter);
    app.window.fake_list_box(controls::kChapterList).items.push_back({dir.Native("a.txt"), dir.Native("a.txt")});
    app.window.fake_edit_box(controls::kAdTextBox).content = full_utf8;
    app.window.fake_toggle(controls::kDeleteModeRadio).checked = true;
    app.window.fake_toggle(controls::kHalfWidthRadio).checked = row.half_width;
    RunBatchRemoval(app.context);
    EXPECT_EQ(dir.Read("a.txt"), row.expected) << DescribeDirectory(dir);
    ASSERT_EQ(app.message_boxes.shown.size(), 1u);
    EXPECT_EQ(app.message_boxes.shown[0].text, "任务完成！\n改写了 1 个文件，去除广告 1 处。");
  }
}

// The chapters that could not be rewritten are named with the reason in Chinese, the
// system's own words included, and what to do follows; a file that is no text (a cover
// picture) is counted apart and is no cause for a warning.
TEST_F(BatchRemovalTest, ChaptersNotRewrittenAreNamedInTheCompletionPrompt) {
  const MixedNovel novel(dir_);
  List(novel.names);
  SetAd(kAdUtf8);
  Run();
  EXPECT_EQ(dir_.Read(MixedNovel::kGood), "Ab \r\n");
  EXPECT_EQ(dir_.Read(MixedNovel::kNul), MixedNovel::kNulContent);
  EXPECT_EQ(dir_.Read(MixedNovel::kReadOnly), kChapterGbk);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / MixedNovel::kVanished));
  EXPECT_THAT(ProgressHistory(), ElementsAre(0, 25, 50, 75, 100));
  ASSERT_EQ(app_.message_boxes.shown.size(), 1u);
  EXPECT_EQ(app_.message_boxes.shown[0].text,
            "任务完成！\n改写了 1 个文件，去除广告 1 处。\n1 个文件不是文本（如封面图片），没有改动。\n以下 2 "
            "个文件未改写，原内容保持不变：\n" +
                novel.paths[2] + "（只读）\n" + novel.paths[3] + "（无法读取：文件已不存在）\n只读：" +
                std::string(removal::WordsOf(removal::FileStatus::kReadOnly).advice) + "\n无法读取：" +
                std::string(removal::WordsOf(removal::FileStatus::kUnreadable).advice));
  EXPECT_EQ(app_.message_boxes.shown[0].style, platform::kStyleIconWarning);
}

TEST_F(BatchRemovalTest, ACoverPictureAloneIsNoWarning) {
  dir_.Write("a.txt", kChapterGbk);
  dir_.Write("cover.jpg", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11));
  List({"a.txt", "cover.jpg"});
  SetAd(kAdUtf8);
  Run();
  ASSERT_EQ(app_.message_boxes.shown.size(), 1u);
  EXPECT_EQ(app_.message_boxes.shown[0].text,
            "任务完成！\n改写了 1 个文件，去除广告 1 处。\n1 个文件不是文本（如封面图片），没有改动。");
  EXPECT_EQ(app_.message_boxes.shown[0].style, platform::kStyleIconInformation);
}

TEST_F(BatchRemovalTest, TheCompletionPromptNamesAtMostTenChapters) {
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    names.push_back("bad" + std::to_string(i + 10) + ".txt");
    dir_.Write(names.back(), kChapterGbk);
  }
  names.push_back("good.txt");
  dir_.Write("good.txt", kChapterGbk);
  List(names);
  SetAd(kAdUtf8);
  // Every chapter but the last fails to get its new content: the disk is full.
  files::SetWriteFaultHookForTesting([](files::WriteStep step, const std::string& path) {
    return step == files::WriteStep::kCreateTemp && !path.ends_with("good.txt") ? ENOSPC : 0;
  });
  Run();
  files::SetWriteFaultHookForTesting(nullptr);
  std::string expected = "任务完成！\n改写了 1 个文件，去除广告 1 处。\n以下 12 个文件未改写，原内容保持不变：";
  for (int i = 0; i < 10; ++i)
    expected += "\n" + dir_.Native(names[static_cast<std::size_t>(i)]) + "（无法改写：磁盘已满）";
  expected += "\n……\n无法改写：" + std::string(removal::WordsOf(removal::FileStatus::kWriteFailed).advice);
  ASSERT_EQ(app_.message_boxes.shown.size(), 1u);
  EXPECT_EQ(app_.message_boxes.shown[0].text, expected);
  EXPECT_EQ(app_.message_boxes.shown[0].style, platform::kStyleIconWarning);
  EXPECT_EQ(dir_.Read("good.txt"), "Ab \r\n");
  EXPECT_EQ(dir_.Read(names[0]), kChapterGbk);
}

// The system's reasons come in Chinese: never its own English words in a Chinese sentence.
TEST_F(BatchRemovalTest, TheSystemsReasonsAreSaidInChinese) {
  struct Row {
    int code;
    const char* reason;
  };
  for (const Row row :
       {Row{EACCES, "（无法改写：没有权限）"}, Row{EROFS, "（无法改写：磁盘是只读的）"},
        Row{EINVAL, "（无法改写：文件系统不支持这个操作）"}, Row{EIO, "（无法改写：读写磁盘时出错）"}}) {
    SCOPED_TRACE(row.reason);
    TempDir dir;
    ScriptedApp app;
    const std::string path = dir.Native("a.txt");
    dir.Write("a.txt", kChapterGbk);
    app.window.fake_list_box(controls::kChapterList).items.push_back({path, path});
    app.window.fake_edit_box(controls::kAdTextBox).content = kAdUtf8;
    files::SetWriteFaultHookForTesting([&](files::WriteStep step, const std::string&) {
      return step == files::WriteStep::kCreateTemp ? row.code : 0;
    });
    RunBatchRemoval(app.context);
    files::SetWriteFaultHookForTesting(nullptr);
    EXPECT_EQ(dir.Read("a.txt"), kChapterGbk);
    ASSERT_EQ(app.message_boxes.shown.size(), 1u);
    const std::string& text = app.message_boxes.shown[0].text;
    EXPECT_THAT(text, HasSubstr(path + row.reason));
    EXPECT_THAT(text, Not(HasSubstr(std::strerror(row.code))));
    EXPECT_THAT(text, Not(HasSubstr("cannot")));
  }
}

// Another run (the command-line tool, a second window) holds the folder: nothing is read or
// written, and a prompt says why.
TEST_F(BatchRemovalTest, AnotherRunInTheFolderIsRefusedWithAPrompt) {
  dir_.Write("a.txt", kChapterGbk);
  List({"a.txt"});
  SetAd(kAdUtf8);
  RunFolders other_run;
  ASSERT_TRUE(other_run.TakeFolder(dir_.native()).ok());
  Run();
  EXPECT_EQ(dir_.Read("a.txt"), kChapterGbk);
  ASSERT_EQ(app_.message_boxes.shown.size(), 1u);
  EXPECT_EQ(app_.message_boxes.shown[0].text,
            "另一个批量去除正在处理这个目录：\n" + dir_.native() + "\n请等它完成后再试。什么都没有改动。");
  EXPECT_EQ(app_.message_boxes.shown[0].style, platform::kStyleIconError);
}

#ifndef _WIN32  // only an administrator makes symbolic links on Windows
// A downloaded archive can carry a link to a file of the user's elsewhere: it is left alone
// and named, while a link to a chapter in the folder is followed.
TEST_F(BatchRemovalTest, ALinkOutOfTheFolderIsLeftAloneAndNamed) {
  TempDir home;
  const auto outside = home.Write("profile.txt", kChapterGbk);
  dir_.Write("a.txt", kChapterGbk);
  std::filesystem::create_symlink(outside, dir_.path() / "b.txt");
  std::filesystem::create_symlink("a.txt", dir_.path() / "c.txt");
  List({"a.txt", "b.txt", "c.txt"});
  SetAd(kAdUtf8);
  Run();
  EXPECT_EQ(ReadFileBytes(outside), kChapterGbk);
  EXPECT_EQ(dir_.Read("a.txt"), "Ab \r\n");
  ASSERT_EQ(app_.message_boxes.shown.size(), 1u);
  EXPECT_EQ(app_.message_boxes.shown[0].text,
            "任务完成！\n改写了 1 个文件，去除广告 1 处。\n1 个文件无需改动，保持原样。\n以下 1 "
            "个文件未改写，原内容保持不变：\n" +
                dir_.Native("b.txt") + "（链接指向文件夹之外）\n链接指向文件夹之外：" +
                std::string(removal::WordsOf(removal::FileStatus::kOutsideLink).advice));
}
#endif

// The second run finds nothing to change: the chapter is not written again (the same file,
// its modification time kept) and the prompt says so.
TEST_F(BatchRemovalTest, ASecondRunStartsTheBarAtZeroAgainAndLeavesTheCleanChapterAlone) {
  dir_.Write("a.txt", kChapterGbk);
  List({"a.txt"});
  SetAd(kAdUtf8);
  Run();
  const auto file = dir_.path() / "a.txt";
  const auto old_time = std::filesystem::last_write_time(file) - std::chrono::hours(1);
  std::filesystem::last_write_time(file, old_time);
  const std::uint64_t inode = files::ReadChapterFile(file.string()).file->identity.inode;
  Run();
  EXPECT_THAT(ProgressHistory(), ElementsAreArray({0, 100, 0, 100}));
  EXPECT_EQ(dir_.Read("a.txt"), "Ab \r\n");
  EXPECT_EQ(std::filesystem::last_write_time(file), old_time);
  EXPECT_EQ(files::ReadChapterFile(file.string()).file->identity.inode, inode);
  ASSERT_EQ(app_.message_boxes.shown.size(), 2u);
  EXPECT_EQ(app_.message_boxes.shown[0].text, "任务完成！\n改写了 1 个文件，去除广告 1 处。");
  // The ad is gone from the chapter: found nowhere this time.
  EXPECT_EQ(
      app_.message_boxes.shown[1].text,
      "任务完成！\n改写了 0 个文件，去除广告 0 处。\n1 个文件无需改动，保持原样。\n广告“广告”在所有章节中都没有找到："
      "如果还没有去除过，请检查它是否与小说中的文字一字不差（包括全角、半角）。");
}

}  // namespace
}  // namespace velmora::handlers
