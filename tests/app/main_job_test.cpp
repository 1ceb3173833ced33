// SPDX-License-Identifier: MIT
// The whole job in the real window, headless, as a user does it: browse to a folder, read
// it, type the advertisement, choose the modes, run; then check for an update. Dialogs,
// the browser and the network are scripted; the chapter files are real.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/main_window_fixture.h"
#include "tests/support/scripted_services.h"
#include "tests/support/temp_dir.h"
#include "ui/control_names.h"
#include "velmora/config.h"

namespace velmora::platform {
namespace {

namespace controls = ui::controls;

// "ＡＢ广告正文" in GBK and in UTF-8; the ad is "广告".
constexpr std::string_view kGbkChapter = "\xA3\xC1\xA3\xC2\xB9\xE3\xB8\xE6\xD5\xFD\xCE\xC4\r\n";
constexpr std::string_view kUtf8Chapter = "ＡＢ广告正文\n";
constexpr std::string_view kNotText = std::string_view("ab\0cd", 5);

class MainJobTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    ShowActive();
  }

  void Click(std::string_view name) {
    auto* button = qobject_cast<QAbstractButton*>(window_->control(name));
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
  }

  std::vector<std::string> ListedPaths() const {
    std::vector<std::string> paths;
    ListBox& list = window_->list_box(controls::kChapterList);
    for (int i = 0; i < list.Count(); ++i) paths.push_back(list.Item(i).native);
    std::sort(paths.begin(), paths.end());
    return paths;
  }
};

TEST_F(MainJobTest, BrowseReadTypeAndRunRewritesTheChaptersAndReportsTheOneLeftAlone) {
  testing::TempDir dir;
  dir.Write("a.txt", kGbkChapter);
  dir.Write("b.txt", kUtf8Chapter);
  dir.Write("c.bin", kNotText);
  services_.folder_chooser.answers.push_back(dir.path().string());

  Click(controls::kBrowseButton);
  EXPECT_EQ(qobject_cast<QLineEdit*>(window_->control(controls::kNovelDirectoryBox))->text().toStdString(),
            dir.path().string());

  Click(controls::kReadNovelButton);
  EXPECT_EQ(ListedPaths(), (std::vector<std::string>{dir.Native("a.txt"), dir.Native("b.txt"), dir.Native("c.bin")}));
  EXPECT_EQ(window_->label(controls::kChapterCountLabel).Caption(), "章节数： 3 篇");

  auto* ad_box = qobject_cast<QPlainTextEdit*>(window_->control(controls::kAdTextBox));
  ASSERT_NE(ad_box, nullptr);
  ad_box->setFocus();
  // Chinese arrives through the input method, as a committed string.
  QInputMethodEvent typed;
  typed.setCommitString(QString::fromUtf8("广告"));
  QApplication::sendEvent(ad_box, &typed);
  Click(controls::kMarkModeRadio);  // "=====" in place of the ad, half-width as at start

  Click(controls::kRunButton);

  EXPECT_EQ(dir.Read("a.txt"), "AB=====\xD5\xFD\xCE\xC4\r\n");
  EXPECT_EQ(dir.Read("b.txt"), "AB=====正文\n");
  EXPECT_EQ(dir.Read("c.bin"), kNotText);
  EXPECT_EQ(window_->progress_bar(controls::kProgressBar).Position(), 100);
  ASSERT_EQ(services_.message_boxes.shown.size(), 1u);
  const testing::ShownMessage& done = services_.message_boxes.shown.front();
  // The file that is no text is counted apart, and is no cause for a warning.
  EXPECT_EQ(done.text,
            "任务完成！\n改写了 2 个文件，把 2 处广告换成了“=====”。\n1 个文件不是文本（如封面图片），没有改动。");
  EXPECT_EQ(done.style, kStyleIconInformation);
  EXPECT_EQ(done.title, "提示");
}

TEST_F(MainJobTest, TheRunPromptsForWhatIsMissingAndTouchesNothing) {
  Click(controls::kRunButton);
  Click(controls::kReadNovelButton);
  ASSERT_EQ(services_.message_boxes.shown.size(), 2u);
  EXPECT_EQ(services_.message_boxes.shown[0].text, "先读取目录中的文件！");
  EXPECT_EQ(services_.message_boxes.shown[1].text, "先选择小说文本所在的目录！");
  for (const auto& shown : services_.message_boxes.shown) EXPECT_EQ(shown.style, kStyleIconError);
  EXPECT_EQ(window_->list_box(controls::kChapterList).Count(), 0);
}

TEST_F(MainJobTest, UpdateButtonAsksAndOpensTheUpdatePageOnYes) {
  // UTF-8 page naming a newer version.
  services_.http.bodies.push_back("<p>Velmora v1.04 发布</p>");
  services_.message_boxes.answers.push_back(kButtonYes);

  Click(controls::kUpdateButton);

  EXPECT_EQ(services_.http.requested, std::vector<std::string>{config::kUpdatePageAddress});
  ASSERT_EQ(services_.message_boxes.shown.size(), 1u);
  EXPECT_EQ(services_.message_boxes.shown.front().text, "本地版本：v1.03 最新版本：v1.04 是否升级？");
  EXPECT_EQ(services_.message_boxes.shown.front().style, kStyleYesNo | kStyleIconInformation);
  EXPECT_EQ(services_.url_opener.opened, std::vector<std::string>{config::kUpdatePageAddress});
}

}  // namespace
}  // namespace velmora::platform
