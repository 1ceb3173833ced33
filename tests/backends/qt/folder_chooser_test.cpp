// SPDX-License-Identifier: MIT
// The Qt folder chooser over the program's own listing: every folder listed and chosen by
// its exact bytes, its Chinese texts, its keys, and keys pressed before it is on screen.
#include "backends/qt/qt_folder_chooser.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backends/qt/qt_dialogs.h"
#include "encoding/display_path.h"
#include "handlers/folder_picker.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/qt_test_app.h"
#include "tests/support/temp_dir.h"
#include "ui/control_names.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
namespace controls = ui::controls;
using testing::PathOfNative;
using testing::WhenOpen;

const std::string kGbkName = "zz\xB5\xDA\xD2\xBB\xB2\xBF";  // zz第一部
const std::string kUtf8Name = "卷二";
const std::string kInvalidName = "ab\xFE";
const std::string kInvalidTwinName = "ab\xFD";  // shown as the one above

QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A folder with folders named in GBK, in UTF-8 and in bytes of no encoding, a hidden one,
// and a file.
class Library {
 public:
  Library() {
    for (const std::string& name : {kGbkName, kUtf8Name, kInvalidName, kInvalidTwinName, std::string(".hidden")}) {
      fs::create_directory(dir_.path() / PathOfNative(name));
    }
    dir_.Write("chapter.txt", "text");
  }
  const std::string& path() const { return dir_.native(); }
  std::string Native(const std::string& name) const { return dir_.Native(name); }

 private:
  testing::TempDir dir_;
};

std::set<QString> ShownRows(const FolderChooserDialog& dialog) {
  std::set<QString> shown;
  const QAbstractItemModel* model = dialog.view()->model();
  for (int row = 0; row < model->rowCount(); ++row) shown.insert(model->index(row, 0).data().toString());
  return shown;
}

int RowShown(const FolderChooserDialog& dialog, const std::string& name) {
  for (int row = 0; row < dialog.rows()->rowCount(); ++row) {
    if (dialog.rows()->RowAt(row).name == name) return row;
  }
  return -1;
}

void Select(FolderChooserDialog& dialog, int row) {
  dialog.view()->setCurrentIndex(dialog.view()->model()->index(row, 0));
}

class FolderChooserDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::TestApplication(); }
  const handlers::FileSystemFolders folders_;
  Library library_;
};

TEST_F(FolderChooserDialogTest, ListsEveryFolderShownAsTheChapterListShowsItAndChoosesItsExactBytes) {
  FolderChooserDialog dialog(QStringLiteral("选择小说目录："), folders_);
  ASSERT_TRUE(dialog.OpenFolder(library_.path()));
  const std::set<QString> visible = {"zz第一部", "卷二", Q(encoding::DisplayPath(kInvalidName))};
  EXPECT_EQ(ShownRows(dialog), visible);  // the twins share a shown name
  EXPECT_EQ(dialog.rows()->rowCount(), 4);
  dialog.hidden_box()->setChecked(true);
  EXPECT_EQ(dialog.rows()->rowCount(), 5);

  for (const std::string& name : {kGbkName, kUtf8Name, kInvalidName, kInvalidTwinName}) {
    const int row = RowShown(dialog, name);
    ASSERT_GE(row, 0) << encoding::DisplayPath(name);
    Select(dialog, row);
    EXPECT_EQ(dialog.path_field()->text(), Q(encoding::DisplayPath(library_.Native(name))));
    QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosen(), std::optional<std::string>(library_.Native(name))) << encoding::DisplayPath(name);
    dialog.setResult(QDialog::Rejected);
  }
}

TEST_F(FolderChooserDialogTest, ItsTextsAreChineseAndTheWholeDateShows) {
  FolderChooserDialog dialog(QStringLiteral("选择小说目录："), folders_);
  dialog.OpenFolder(library_.path());
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("选择小说目录："));
  const QAbstractItemModel* model = dialog.view()->model();
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("名称"));
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("修改日期"));
  EXPECT_EQ(model->columnCount(), 2);  // no type column: every row is a folder
  EXPECT_EQ(dialog.ok_button()->text(), QStringLiteral("确定"));
  EXPECT_EQ(dialog.cancel_button()->text(), QStringLiteral("取消"));
  EXPECT_EQ(dialog.up_button()->text(), QStringLiteral("上一级"));
  EXPECT_EQ(dialog.home_button()->text(), QStringLiteral("主文件夹"));
  EXPECT_EQ(dialog.root_button()->text(), QStringLiteral("根目录"));
  EXPECT_EQ(dialog.hidden_box()->text(), QStringLiteral("显示隐藏的文件夹"));

  const QString date = model->index(0, 1).data().toString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d$")).match(date).hasMatch())
      << date.toStdString();
  const int needed = dialog.view()->fontMetrics().horizontalAdvance(date);
  EXPECT_GE(dialog.view()->header()->sectionSize(1), needed);
}

TEST_F(FolderChooserDialogTest, KeysOpenFoldersGoUpAndFindByTheFirstLetters) {
  const std::string inner = library_.Native(kGbkName) + "/第二卷";
  fs::create_directory(PathOfNative(inner));
  FolderChooserDialog dialog(QStringLiteral("选择小说目录："), folders_);
  dialog.OpenFolder(library_.path());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QTreeView* view = dialog.view();
  ASSERT_EQ(QApplication::focusWidget(), view);

  QTest::keyClicks(view, "zz");  // type-ahead
  ASSERT_TRUE(view->currentIndex().isValid());
  EXPECT_EQ(dialog.rows()->RowAt(view->currentIndex().row()).name, kGbkName);
  QTest::keyClick(view, Qt::Key_Return);  // opens it, chooses nothing
  EXPECT_EQ(dialog.folder(), library_.Native(kGbkName));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(ShownRows(dialog), std::set<QString>{QStringLiteral("第二卷")});
  QTest::keyClick(view, Qt::Key_Backspace);
  EXPECT_EQ(dialog.folder(), library_.path());
  QTest::keyClick(view, Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(dialog.folder(), folders_.Parent(library_.path()));

  const std::string home = std::getenv("HOME") == nullptr ? "" : std::getenv("HOME");
  if (!home.empty()) {
    QTest::mouseClick(dialog.home_button(), Qt::LeftButton);
    EXPECT_EQ(dialog.folder(), home);
  }
  QTest::mouseClick(dialog.root_button(), Qt::LeftButton);
  EXPECT_EQ(dialog.folder(), "/");
  EXPECT_FALSE(dialog.up_button()->isEnabled());
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(FolderChooserDialogTest, ATypedPathIsChosenWithEnterAndAMissingOneIsSaid) {
  FolderChooserDialog dialog(QStringLiteral("选择小说目录："), folders_);
  dialog.OpenFolder("/");
  dialog.show();
  QLineEdit* field = dialog.path_field();
  field->setText(Q(library_.path() + "/不在这里"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.problem()->isVisible());
  EXPECT_TRUE(dialog.problem()->text().startsWith(QStringLiteral("找不到这个文件夹")))
      << dialog.problem()->text().toStdString();

  field->setText(Q(library_.path() + "/zz第一部"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.chosen(), std::optional<std::string>(library_.Native(kGbkName)));
}

TEST_F(FolderChooserDialogTest, AFolderThatCannotBeListedIsSaidAndTheOpenOneStays) {
  FolderChooserDialog dialog(QStringLiteral("选择小说目录："), folders_);
  ASSERT_TRUE(dialog.OpenFolder(library_.path()));
  EXPECT_FALSE(dialog.OpenFolder(library_.Native("gone")));
  EXPECT_EQ(dialog.folder(), library_.path());
  EXPECT_TRUE(dialog.problem()->text().startsWith(QStringLiteral("这个文件夹不存在")))
      << dialog.problem()->text().toStdString();
  EXPECT_EQ(dialog.rows()->rowCount(), 4);
  ASSERT_TRUE(dialog.OpenFolder(library_.Native(kUtf8Name)));
  EXPECT_FALSE(dialog.problem()->isVisibleTo(&dialog));
}

// "/" and "~" typed in the list start a path, as in the file dialogs users know: they go to
// the path field, which takes the rest of what is typed.
TEST_F(FolderChooserDialogTest, ARootOrHomeTypedInTheListGoesToThePathField) {
  for (const char* start : {"/", "~"}) {
    FolderChooserDialog dialog(QStringLiteral("选择小说目录："), folders_);
    dialog.OpenFolder(library_.path());
    dialog.show();
    dialog.view()->setFocus();
    QTest::keyClicks(dialog.view(), QString::fromLatin1(start));
    EXPECT_EQ(dialog.path_field()->text(), QString::fromLatin1(start)) << start;
    ASSERT_EQ(dialog.focusWidget(), dialog.path_field()) << start;
    QTest::keyClicks(dialog.focusWidget(), QStringLiteral("tmp"));
    EXPECT_EQ(dialog.path_field()->text(), QString::fromLatin1(start) + QStringLiteral("tmp")) << start;
  }
}

// The program's listing, with one folder the user may not read.
class LockedFolder : public FolderSource {
 public:
  LockedFolder(const FolderSource& folders, std::string locked) : folders_(folders), locked_(std::move(locked)) {}
  int ListFolders(const std::string& folder, std::vector<FolderRow>& rows) const override {
    return folder == locked_ ? EACCES : folders_.ListFolders(folder, rows);
  }
  std::string Child(const std::string& folder, const std::string& name) const override {
    return folders_.Child(folder, name);
  }
  std::string Parent(const std::string& folder) const override { return folders_.Parent(folder); }
  std::string Home() const override { return folders_.Home(); }
  std::string Shown(const std::string& path) const override { return folders_.Shown(path); }
  std::optional<std::string> FolderNamed(std::string_view typed, const std::string& current) const override {
    return folders_.FolderNamed(typed, current);
  }

 private:
  const FolderSource& folders_;
  std::string locked_;
};

// OK on a folder that cannot be read (selected, or typed) says why and chooses nothing.
TEST_F(FolderChooserDialogTest, AnUnreadableFolderIsNotChosenAndTheChooserSaysWhy) {
  const LockedFolder locked(folders_, library_.Native(kUtf8Name));
  FolderChooserDialog dialog(QStringLiteral("选择小说目录："), locked);
  ASSERT_TRUE(dialog.OpenFolder(library_.path()));
  dialog.show();
  Select(dialog, RowShown(dialog, kUtf8Name));
  QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.chosen(), std::nullopt);
  EXPECT_TRUE(dialog.problem()->isVisible());
  EXPECT_TRUE(dialog.problem()->text().contains(QStringLiteral("没有权限读取这个文件夹")))
      << dialog.problem()->text().toStdString();
  EXPECT_TRUE(dialog.problem()->text().contains(QStringLiteral("卷二"))) << dialog.problem()->text().toStdString();

  dialog.path_field()->setText(Q(library_.path() + "/zz第一部"));
  QTest::keyClick(dialog.path_field(), Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.chosen(), std::optional<std::string>(library_.Native(kGbkName)));
}

// The chooser behind the browse button: opened at the root with the instruction, unowned.
TEST_F(FolderChooserDialogTest, TheChooserOpensWhereTheCallbackSaysUnownedAndCancelGivesNothing) {
  bool seen = false;
  WhenOpen<FolderChooserDialog>([&](FolderChooserDialog& dialog) {
    seen = true;
    EXPECT_EQ(dialog.folder(), library_.path());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("选择小说目录："));
    EXPECT_EQ(dialog.parentWidget(), nullptr);
    dialog.reject();
  });
  FolderRequest request{"选择小说目录：", false, false, true, &folders_};
  const auto chosen =
      QtFolderChooser().Choose(request, [&](FolderDialog& dialog) { dialog.SelectPath(library_.path()); });
  EXPECT_TRUE(seen);
  EXPECT_EQ(chosen, std::nullopt);

  request.folders = nullptr;  // nothing to list: no chooser
  EXPECT_EQ(QtFolderChooser().Choose(request, {}), std::nullopt);
}

// The main window with the real chooser: a key pressed after the click on ".." and before
// the chooser is on the screen reaches the window system's focus, the main window. It goes
// to the chooser: Esc cancels the chooser, not the program.
class ChooserInTheWindowTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    context_.emplace(ui::AppContext{*window_, services_.message_boxes, chooser_, services_.url_opener, services_.http});
    ShowActive();
  }
  // As the window system delivers a key: to the focused widget of the active window, once
  // the program reads its events, which the chooser's own loop does.
  static void KeyQueuedForTheMainWindow(Qt::Key key, const QString& text = {}) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QCoreApplication::postEvent(focus, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCoreApplication::postEvent(focus, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
  }

  QtFolderChooser chooser_;
};

TEST_F(ChooserInTheWindowTest, EscPressedBeforeTheChooserAppearsCancelsTheChooserNotTheProgram) {
  QPointer<QWidget> main = window_->widget();
  window_->edit_box(controls::kNovelDirectoryBox).SetContent("/earlier");
  W(controls::kBrowseButton)->setFocus();
  KeyQueuedForTheMainWindow(Qt::Key_Escape);
  // Had Esc not reached the chooser, it would still be open: then it is closed with OK,
  // which puts the root into the box.
  QTimer::singleShot(3000, [] {
    if (auto* dialog = testing::FindOpen<FolderChooserDialog>()) dialog->ChooseFromField();
  });
  QTest::mouseClick(W(controls::kBrowseButton), Qt::LeftButton);
  ASSERT_FALSE(main.isNull()) << "the key closed the main window";
  EXPECT_TRUE(main->isVisible());
  EXPECT_EQ(window_->edit_box(controls::kNovelDirectoryBox).Content(), "");  // cancelled
}

TEST_F(ChooserInTheWindowTest, LettersTypedBeforeTheChooserAppearsFindTheFolder) {
  Library library;
  W(controls::kBrowseButton)->setFocus();
  std::optional<std::string> chosen;
  // The browse button opens at the root; the keys go to a chooser opened on the library.
  KeyQueuedForTheMainWindow(Qt::Key_Z, QStringLiteral("z"));
  KeyQueuedForTheMainWindow(Qt::Key_Z, QStringLiteral("z"));
  WhenOpen<FolderChooserDialog>(
      [](FolderChooserDialog& dialog) { QTimer::singleShot(0, &dialog, [&dialog] { dialog.ChooseFromField(); }); });
  const handlers::FileSystemFolders folders;
  chosen = chooser_.Choose({"选择小说目录：", false, false, true, &folders},
                           [&](FolderDialog& dialog) { dialog.SelectPath(library.path()); });
  EXPECT_EQ(chosen, std::optional<std::string>(library.Native(kGbkName)));
  EXPECT_EQ(window_->edit_box(controls::kAdTextBox).Content(), "");  // nothing typed into the window
}

// The chooser of the browse button belongs to the main window: modal to it, on top with it
// when it stays on top, and alone (a second click of ".." opens no second chooser).
TEST_F(ChooserInTheWindowTest, TheChooserIsOwnedByTheMainWindowAndOpensOnce) {
  QTest::mouseClick(W(controls::kAlwaysOnTopBox), Qt::LeftButton);
  ASSERT_TRUE(window_->IsAlwaysOnTop());
  bool seen = false;
  WhenOpen<FolderChooserDialog>([&](FolderChooserDialog& dialog) {
    seen = true;
    EXPECT_EQ(dialog.parentWidget(), window_->widget());
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The main window drops its input meanwhile: a click, and keys typed into it.
    QTest::mouseClick(W(controls::kAlwaysOnTopBox), Qt::LeftButton);
    EXPECT_TRUE(window_->IsAlwaysOnTop());
    QTest::keyClicks(W(controls::kAdTextBox), "ad");
    EXPECT_EQ(window_->edit_box(controls::kAdTextBox).Content(), "");
    qobject_cast<QAbstractButton*>(W(controls::kBrowseButton))->click();  // the second click
    int open = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (qobject_cast<FolderChooserDialog*>(widget) != nullptr && widget->isVisible()) ++open;
    }
    EXPECT_EQ(open, 1);
    dialog.reject();
  });
  QTest::mouseClick(W(controls::kBrowseButton), Qt::LeftButton);
  EXPECT_TRUE(seen);
}

// A GBK-named novel, chosen by typing its shown path, is read under its real bytes.
TEST_F(ChooserInTheWindowTest, AFolderNamedInGbkIsChosenAndRead) {
  Library library;
  const std::string chapter = library.Native(kGbkName) + "/\xB5\xDA\xD2\xBB\xD5\xC2.txt";  // 第一章.txt
  testing::WriteFileBytes(PathOfNative(chapter), "\xD5\xFD\xCE\xC4");
  WhenOpen<FolderChooserDialog>([&](FolderChooserDialog& dialog) {
    EXPECT_EQ(dialog.folder(), "/");
    dialog.path_field()->setText(Q(library.path() + "/zz第一部"));
    QTest::keyClick(dialog.path_field(), Qt::Key_Return);
  });
  QTest::mouseClick(W(controls::kBrowseButton), Qt::LeftButton);
  EXPECT_EQ(window_->edit_box(controls::kNovelDirectoryBox).Content(), library.path() + "/zz第一部");
  QTest::mouseClick(W(controls::kReadNovelButton), Qt::LeftButton);
  ListBox& list = window_->list_box(controls::kChapterList);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Item(0).native, chapter);
  EXPECT_EQ(list.Item(0).text, library.path() + "/zz第一部/第一章.txt");
}

}  // namespace
}  // namespace velmora::platform

int main(int argc, char** argv) {
  velmora::testing::TestApplication();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
