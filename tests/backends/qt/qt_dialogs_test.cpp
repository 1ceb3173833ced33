#include "backends/qt/qt_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "tests/support/qt_test_app.h"
#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

using testing::WhenOpen;

void PressEscape(QWidget& widget) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(&widget, &press);
}

struct StyleCase {
  const char* name;
  unsigned style;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton press;
  int result;
};

TEST(QtMessageBoxes, ShowsTheIconAndButtonsOfTheStyleAndReportsTheButtonPressed) {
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
  for (const auto& c : cases) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QString title;
    WhenOpen<QMessageBox>([&](QMessageBox& box) {
      icon = box.icon();
      buttons = box.standardButtons();
      title = box.windowTitle();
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
  QtMessageBoxes().Show("<b>第一行</b>\r\n第二行", "提示", 0x40);
  EXPECT_EQ(text, QStringLiteral("<b>第一行</b>\n第二行"));
  EXPECT_EQ(format, Qt::PlainText);
}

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
    yes = box.button(QMessageBox::Yes)->text();
    no = box.button(QMessageBox::No)->text();
    box.button(QMessageBox::Yes)->click();
  });
  QtMessageBoxes().Show("本地版本：v1.03 最新版本：v1.04 是否升级？", "提示", 0x44);
  EXPECT_EQ(yes.toStdString(), "是(&Y)");  // shown as 是(Y), Alt+Y presses it
  EXPECT_EQ(no.toStdString(), "否(&N)");
}

TEST(QtMessageBoxes, IsOwnedByTheActiveWindowOrByNone) {
  QWidget* parent = reinterpret_cast<QWidget*>(1);
  Qt::WindowModality modality = Qt::NonModal;
  WhenOpen<QMessageBox>([&](QMessageBox& box) {
    parent = box.parentWidget();
    modality = box.windowModality();
    box.button(QMessageBox::Ok)->click();
  });
  ASSERT_EQ(QApplication::activeWindow(), nullptr);
  QtMessageBoxes().Show("无主", "提示", 0x40);
  EXPECT_EQ(parent, nullptr);
  EXPECT_EQ(modality, Qt::WindowModal);  // blocks no other window

  QWidget main_window;
  main_window.show();
  main_window.activateWindow();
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

struct ChooserSeen {
  QString directory;
  QString title;
  QString instruction;
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
  bool dirs_only = false;
  bool owned = true;
};

std::function<void(QFileDialog&)> Record(ChooserSeen& seen, std::function<void(QFileDialog&)> then) {
  return [&seen, then](QFileDialog& dialog) {
    seen.directory = dialog.directory().absolutePath();
    seen.title = dialog.windowTitle();
    seen.instruction = dialog.labelText(QFileDialog::LookIn);
    seen.mode = dialog.fileMode();
    seen.dirs_only = dialog.testOption(QFileDialog::ShowDirsOnly);
    seen.owned = dialog.parentWidget() != nullptr;
    then(dialog);
  };
}

TEST(QtFolderChooser, OpensOnTheSelectedFolderWithTheInstructionListingFoldersOnly) {
  ChooserSeen seen;
  WhenOpen<QFileDialog>(Record(seen, [](QFileDialog& dialog) { dialog.reject(); }));
  const auto chosen = QtFolderChooser().Choose({"选择小说目录：", false, false, true},
                                               [](FolderDialog& dialog) { dialog.SelectPath("/"); });
  EXPECT_EQ(chosen, std::nullopt);  // cancelled
  EXPECT_EQ(seen.directory, QStringLiteral("/"));
  EXPECT_EQ(seen.title, QStringLiteral("选择小说目录："));
  EXPECT_EQ(seen.instruction, QStringLiteral("选择小说目录："));
  EXPECT_EQ(seen.mode, QFileDialog::Directory);
  EXPECT_TRUE(seen.dirs_only);
  EXPECT_FALSE(seen.owned);
}

TEST(QtFolderChooser, GivesTheChosenFoldersNativePath) {
  testing::TempDir dir;
  fs::create_directory(dir.path() / "novel");
  const QString novel = QString::fromStdString(dir.Native("novel"));
  ChooserSeen seen;
  WhenOpen<QFileDialog>(Record(seen, [novel](QFileDialog& dialog) {
    dialog.selectFile(novel);
    static_cast<QDialog&>(dialog).accept();  // public as a QDialog slot
  }));
  const auto chosen = QtFolderChooser().Choose({"pick", true, true, true},
                                               [&](FolderDialog& dialog) { dialog.SelectPath(dir.path().string()); });
  EXPECT_EQ(chosen, std::optional<std::string>(dir.Native("novel")));
  EXPECT_EQ(seen.directory, QString::fromStdString(dir.path().string()));
  EXPECT_FALSE(seen.dirs_only);  // files shown when asked for
}

TEST(NativePathFromQt, RecoversFolderNamesQtCannotDecode) {
  testing::TempDir dir;
  const std::string gbk = "\xB5\xDA\xD2\xBB";  // 第一 in GBK: not UTF-8
  fs::create_directories(dir.path() / gbk / "卷二" / "ab\xFF");
  const std::string native = dir.path().string() + "/" + gbk + "/卷二/ab\xFF";
  const QString as_qt = QFile::decodeName(QByteArray::fromStdString(native));
  ASSERT_NE(QFile::encodeName(as_qt).toStdString(), native) << "Qt decoded the name without loss";

  EXPECT_EQ(NativePathFromQt(as_qt), native);
  EXPECT_EQ(NativePathFromQt(QString::fromStdString(dir.path().string())), dir.path().string());
  const std::string missing = dir.path().string() + "/不在";
  EXPECT_EQ(NativePathFromQt(QString::fromStdString(missing)), missing);
}

}  // namespace
}  // namespace velmora::platform

int main(int argc, char** argv) {
  velmora::testing::TestApplication();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
