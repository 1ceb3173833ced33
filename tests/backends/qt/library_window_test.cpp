// SPDX-License-Identifier: MIT
// The library window built by the Qt backend from its description, offscreen: the three
// control kinds it adds through their adapters and the keyboard, and the stop button that
// goes on taking clicks while a busy task runs.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "backends/qt/qt_window.h"
#include "tests/support/qt_test_app.h"
#include "tests/support/scripted_services.h"
#include "ui/library_window.h"
#include "ui/window_description.h"

namespace velmora::platform {
namespace {

namespace names = ui::library;

// Fixture that gives each test its own library window, built from its description, shown and
// active before the test body starts.
class LibraryWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs before Build because widgets need a Qt application object in place.
    testing::TestApplication();
    Result<std::unique_ptr<QtWindow>> built = QtWindow::Build(ui::LibraryWindowDescription(), url_opener_);
    // On failure the error text is printed, and because this fatal failure is in SetUp, the test
    // body does not run.
    ASSERT_TRUE(built.ok()) << built.error().text;
    window_ = std::move(built.value());
    window_->Show();
    // Key clicks go to the focus widget only once the window is active, so waiting here keeps the
    // tests from racing window activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_->widget()));
  }
  template <typename T>
  T* As(std::string_view name) const {
    // dynamic_cast gives null when the name is unknown or the widget is of another type, so each
    // test checks the pointer before using it.
    return dynamic_cast<T*>(window_->control(name));
  }

  // Declared before window_, so it is destroyed after the window it was handed to.
  testing::RecordingUrlOpener url_opener_;
  std::unique_ptr<QtWindow> window_;
};

// The check list adapter and its QListWidget stay in step both ways: rows added through the
// adapter show their ticks, and Space on the focused row changes what the adapter reports.
TEST_F(LibraryWindowTest, TheTickBoxesFollowTheAdapterAndSpace) {
  CheckList& list = window_->check_list(names::kAdList);
  list.AddItems({{"本书首发于云梦书网    6 / 7 章", true}, {"林风笑了笑    2 / 7 章", false}});
  ASSERT_EQ(list.Count(), 2);
  EXPECT_TRUE(list.Item(0).checked);
  EXPECT_FALSE(list.Item(1).checked);
  EXPECT_EQ(list.Item(1).text, "林风笑了笑    2 / 7 章");
  EXPECT_EQ(list.Current(), 0) << "the keyboard lands on the first row";
  auto* widget = As<QListWidget>(names::kAdList);
  ASSERT_NE(widget, nullptr);
  // Focus must be on the list so the key clicks below reach its key handling.
  widget->setFocus();
  QTest::keyClick(widget, Qt::Key_Down);
  QTest::keyClick(widget, Qt::Key_Space);
  EXPECT_TRUE(list.Item(1).checked) << "Space ticks the current row";
  // Up returns to row 0, which started ticked, so the Space below shows that Space toggles the
  // tick rather than only setting it.
  QTest::keyClick(widget, Qt::Key_Up);
  QTest::keyClick(widget, Qt::Key_Space);
  EXPECT_FALSE(list.Item(0).checked);
  list.SetChecked(0, true);
  EXPECT_TRUE(list.Item(0).checked);
  // There are only two rows, so row 5 is out of range and the adapter answers with empty text
  // instead of failing.
  EXPECT_EQ(list.Item(5).text, "");
}

TEST_F(LibraryWindowTest, TheColumnListShowsItsHeadingsAndRows) {
  ColumnList& list = window_->column_list(names::kNovelList);
  list.SetHeadings({"小说", "章数", "编码", "需要注意"});
  list.AddRows({{"甲", "7", "UTF-8", "1 章不是文本"}, {"乙/卷一", "6", "GBK", ""}});
  auto* tree = As<QTreeWidget>(names::kNovelList);
  ASSERT_NE(tree, nullptr);
  // The headings are set on the tree's header item, and column 3 holds the fourth heading.
  EXPECT_EQ(tree->headerItem()->text(3), "需要注意");
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Cell(1, 0), "乙/卷一");
  EXPECT_EQ(list.Cell(0, 3), "1 章不是文本");
  // Row 2 is past the two rows added, so the cell comes back empty.
  EXPECT_EQ(list.Cell(2, 0), "");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(LibraryWindowTest, TheTextViewHighlightsWholeCharactersOfItsStretches) {
  TextView& view = window_->text_view(names::kPreviewView);
  const std::string text = "第 4 行：前文广告后文\n第 9 行：广告";
  // find and rfind give byte offsets into the UTF-8 text, where each of these characters takes
  // three bytes, so {first, 6} covers exactly the two characters.
  const std::size_t first = text.find("广告");
  const std::size_t second = text.rfind("广告");
  // The second stretch starts inside a character and runs past the end: widened, then cut.
  view.SetText(text, {{first, 6}, {second + 1, 100}, {text.size() + 5, 3}});
  auto* edit = As<QPlainTextEdit>(names::kPreviewView);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(view.Text(), text);
  const QList<QTextEdit::ExtraSelection> marked = edit->extraSelections();
  // The third stretch starts five bytes past the end of the text and is dropped, so only two
  // selections remain.
  ASSERT_EQ(marked.size(), 2);
  // The second stretch starts one byte inside a character and asks for 100 bytes. It is widened
  // back to the character's start and cut at the text's end, so it selects the same two characters
  // as the first.
  EXPECT_EQ(marked[0].cursor.selectedText(), "广告");
  EXPECT_EQ(marked[1].cursor.selectedText(), "广告");
  EXPECT_TRUE(edit->isReadOnly());
}

TEST_F(LibraryWindowTest, TheStopButtonTakesAClickWhileTheRestIsBusy) {
  // Atomic because the click handler writes it while the task loop reads it.
  std::atomic<bool> stop = false;
  auto* stop_button = As<QPushButton>(names::kStopButton);
  auto* clean_button = As<QPushButton>(names::kCleanButton);
  ASSERT_NE(stop_button, nullptr);
  int cleans = 0;
  QObject::connect(stop_button, &QPushButton::clicked, [&] { stop = true; });
  QObject::connect(clean_button, &QPushButton::clicked, [&] { ++cleans; });
  // The timer fires only if events are processed while RunBusyWithStop runs. About 50 ms in, it
  // clicks the clean button and presses Space on the stop button while the task is still looping.
  QTimer::singleShot(50, [&] {
    QTest::mouseClick(clean_button, Qt::LeftButton);
    QTest::keyClick(stop_button, Qt::Key_Space);
  });
  window_->RunBusyWithStop(
      [&] {
        // The 30 second limit ends the loop if the stop never arrives, so a failure shows up as a
        // failed expectation rather than a hang.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!stop && std::chrono::steady_clock::now() < give_up) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      },
      names::kStopButton, names::kProgressLabel);
  EXPECT_TRUE(stop.load()) << "Space on the stop button reached it while the task ran";
  EXPECT_EQ(cleans, 0) << "every other control dropped its input";
}

}  // namespace
}  // namespace velmora::platform
