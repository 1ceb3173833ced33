// SPDX-License-Identifier: MIT
// The ad text box hands the handlers exactly what was typed or pasted, with CR LF between
// lines: a no-break space stays U+00A0, where Qt's plain text would give a plain space and
// an ad of one no-break space would then delete every ordinary space of a novel.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <string>

#include "tests/support/main_window_fixture.h"
#include "ui/control_names.h"

namespace velmora::platform {
namespace {

namespace controls = ui::controls;

class AdTextBoxTest : public MainWindowTest {
 protected:
  std::string Content() const { return window_->edit_box(controls::kAdTextBox).Content(); }
  QPlainTextEdit* Box() const { return As<QPlainTextEdit>(controls::kAdTextBox); }
  // Text as an input method hands it over, the way Chinese text is typed.
  void Commit(const char* utf8) const {
    QInputMethodEvent event;
    event.setCommitString(QString::fromUtf8(utf8));
    QApplication::sendEvent(Box(), &event);
  }
};

TEST_F(AdTextBoxTest, PastedNoBreakSpaceReachesTheHandlersAsItself) {
  ShowActive();
  Box()->setFocus();
  QGuiApplication::clipboard()->setText(QString::fromUtf8("广\u00A0告 x"));
  QTest::keySequence(Box(), QKeySequence::Paste);
  ASSERT_EQ(Box()->toPlainText(), QString::fromUtf8("广 告 x")) << "what Qt's plain text gives";
  EXPECT_EQ(Content(), "广\xC2\xA0告 x");
}

TEST_F(AdTextBoxTest, LinesAndSpacesOfEveryKindAsTyped) {
  ShowActive();
  Box()->setFocus();
  QTest::keyClicks(Box(), "a b");
  QTest::keyClick(Box(), Qt::Key_Return);
  Commit("c\u00A0d\u3000e");
  EXPECT_EQ(Content(),
            "a b\r\nc\xC2\xA0"
            "d\xE3\x80\x80"
            "e");

  // Set by the handlers, read back unchanged.
  window_->edit_box(controls::kAdTextBox).SetContent("\xC2\xA0\r\n\r\nx\xC2\xA0");
  EXPECT_EQ(Content(), "\xC2\xA0\r\n\r\nx\xC2\xA0");
}

}  // namespace
}  // namespace velmora::platform
