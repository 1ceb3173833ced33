// SPDX-License-Identifier: MIT
#include "backends/qt/qt_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "tests/support/qt_test_app.h"

namespace velmora::platform {
namespace {

using testing::WhenOpen;

// Sends only a key press, and sends it synchronously, so the box has already handled Esc when this
// returns. The caller can check isVisible() on the very next line.
void PressEscape(QWidget& widget) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(&widget, &press);
}

// One row of the style table. The style bits go to Show. The expected icon and button set are what
// the box must display. `press` is the button the callback clicks, and `result` is the code Show
// must return for that click.
struct StyleCase {
  const char* name;
  unsigned style;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton press;
  int result;
};

TEST(QtMessageBoxes, ShowsTheIconAndButtonsOfTheStyleAndReportsTheButtonPressed) {
  // The rows tie style bits to what appears: 0x40 alone gives Information with Ok, and 0x44 gives
  // Information with Yes and No. The Yes and No rows use the same style, so each answer is seen to
  // come back as its own code.
  const StyleCase cases[] = {
      {"error_ok", 0x10, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, kButtonOk},
      {"warning_ok", 0x30, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok, kButtonOk},
      {"information_ok", 0x40, QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, kButtonOk},
      {"information_yes", 0x44, QMessageBox::Information, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
       kButtonYes},
      {"information_no", 0x44, QMessageBox::Information, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
       kButtonNo},
      {"question_yes_no_cancel", 0x23, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
       QMessageBox::Cancel, kButtonCancel},
      {"abort_retry_ignore", 0x02, QMessageBox::NoIcon, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
       QMessageBox::Ignore, kButtonIgnore},
      {"retry_cancel", 0x05, QMessageBox::NoIcon, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry,
       kButtonRetry},
  };
  // The captured values are reset on each pass. A box that never opened would leave NoIcon and an
  // empty title rather than the previous row's values.
  for (const auto& c : cases) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QString title;
    // The callback runs once the box is open. It records what the box shows before clicking, and
    // the click is what ends Show, so the captures are complete by the time the EXPECTs read them.
    WhenOpen<QMessageBox>([&](QMessageBox& box) {
      icon = box.icon();
      buttons = box.standardButtons();
      title = box.windowTitle();
      // `c.press` must be among the row's buttons, because button() gives null for a button the
      // box does not have.
      box.button(c.press)->click();
    });
    EXPECT_EQ(QtMessageBoxes().Show("正文", "提示", c.style), c.result) << c.name;
    EXPECT_EQ(icon, c.icon) << c.name;
    EXPECT_EQ(buttons, c.buttons) << c.name;
    EXPECT_EQ(title, QStringLiteral("提示")) << c.name;
  }
}

TEST(QtMessageBoxes, ShowsTheTextAsPlainTextWithItsLineBreaks) {
  QString text;
  Qt::TextFormat format = Qt::RichText;
  WhenOpen<QMessageBox>([&](QMessageBox& box) {
    text = box.text();
    format = box.textFormat();
    box.button(QMessageBox::Ok)->click();
  });
  // The CRLF is expected to become a single LF. The tags must stay as literal characters, since
  // the box uses plain text.
  QtMessageBoxes().Show("<b>第一行</b>\r\n第二行", "提示", 0x40);
  EXPECT_EQ(text, QStringLiteral("<b>第一行</b>\n第二行"));
  EXPECT_EQ(format, Qt::PlainText);
}

// A box with only Ok gives kButtonOk whichever way it is dismissed. Two paths are checked: Esc on
// an information box, and close() on an error box.
TEST(QtMessageBoxes, AnOkBoxDismissedByEscOrItsCloseButtonGivesOk) {
  WhenOpen<QMessageBox>([](QMessageBox& box) { PressEscape(box); });
  EXPECT_EQ(QtMessageBoxes().Show("完成", "提示", 0x40), kButtonOk);
  WhenOpen<QMessageBox>([](QMessageBox& box) { box.close(); });
  EXPECT_EQ(QtMessageBoxes().Show("错误", "提示", 0x10), kButtonOk);
}

TEST(QtMessageBoxes, AYesNoBoxMustBeAnswered) {
  bool open_after_escape = false;
  bool closed = true;
  bool has_close_button = true;
  // The steps run in this order. First it checks there is no close button. Then it checks that Esc
  // leaves the box visible and that close() is refused. Only then does it click Yes, which is the
  // one way out that remains.
  WhenOpen<QMessageBox>([&](QMessageBox& box) {
    has_close_button = box.windowFlags().testFlag(Qt::WindowCloseButtonHint);
    PressEscape(box);
    open_after_escape = box.isVisible();
    closed = box.close();
    box.button(QMessageBox::Yes)->click();
  });
  EXPECT_EQ(QtMessageBoxes().Show("是否升级？", "提示", 0x44), kButtonYes);
  EXPECT_TRUE(open_after_escape);
  EXPECT_FALSE(closed);
  EXPECT_FALSE(has_close_button);
}

// Qt's own texts speak the program's language whatever the locale.
TEST(QtMessageBoxes, ButtonsReadInChinese) {
  QString yes, no;
  WhenOpen<QMessageBox>([&](QMessageBox& box) {
    // The `&` in the texts marks the Alt mnemonic letter.
    yes = box.button(QMessageBox::Yes)->text();
    no = box.button(QMessageBox::No)->text();
    box.button(QMessageBox::Yes)->click();
  });
  QtMessageBoxes().Show("本地版本：v1.03 最新版本：v1.04 是否升级？", "提示", 0x44);
  EXPECT_EQ(yes.toStdString(), "是(&Y)");  // shown as 是(Y), Alt+Y presses it
  EXPECT_EQ(no.toStdString(), "否(&N)");
}

TEST(QtMessageBoxes, IsOwnedByTheActiveWindowOrByNone) {
  // Starts non-null, so the later null check can pass only if the callback ran and found no
  // parent.
  QWidget* parent = reinterpret_cast<QWidget*>(1);
  Qt::WindowModality modality = Qt::NonModal;
  WhenOpen<QMessageBox>([&](QMessageBox& box) {
    parent = box.parentWidget();
    modality = box.windowModality();
    box.button(QMessageBox::Ok)->click();
  });
  // With no active window, the first box has no owner. It is expected to be window-modal, not
  // application-modal.
  ASSERT_EQ(QApplication::activeWindow(), nullptr);
  QtMessageBoxes().Show("无主", "提示", 0x40);
  EXPECT_EQ(parent, nullptr);
  EXPECT_EQ(modality, Qt::WindowModal);  // blocks no other window

  QWidget main_window;
  main_window.show();
  main_window.activateWindow();
  // Activation arrives through the event loop, so this polls up to 50 rounds of processEvents. The
  // test is skipped where the platform never activates the window.
  for (int i = 0; i < 50 && QApplication::activeWindow() != &main_window; ++i) QApplication::processEvents();
  if (QApplication::activeWindow() != &main_window) GTEST_SKIP() << "this platform does not activate windows";
  WhenOpen<QMessageBox>([&](QMessageBox& box) {
    parent = box.parentWidget();
    modality = box.windowModality();
    box.button(QMessageBox::Ok)->click();
  });
  QtMessageBoxes().Show("有主", "提示", 0x40);
  EXPECT_EQ(parent, &main_window);
  EXPECT_EQ(modality, Qt::ApplicationModal);
}

}  // namespace
}  // namespace velmora::platform

int main(int argc, char** argv) {
  // Called before InitGoogleTest, and so before any test body opens a box.
  velmora::testing::TestApplication();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
