// SPDX-License-Identifier: MIT
// The folder chooser of the Qt window: Qt's widgets over the program's own view of the
// file system (platform::FolderSource), so that every folder is listed, shown and chosen by
// the exact bytes of its name, whatever encoding they are in.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "platform/services.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeView;

namespace velmora::platform {

// The folders of one folder as a table of two columns, 名称 and 修改日期, sorted by either;
// names that start with a dot are left out unless hidden folders are shown.
class FolderRowsModel : public QAbstractTableModel {
 public:
  explicit FolderRowsModel(QObject* parent);

  void SetRows(std::vector<FolderRow> rows);
  void SetShowHidden(bool show);
  bool show_hidden() const { return show_hidden_; }
  // The folder of a row of the table.
  const FolderRow& RowAt(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // By name in the order of Chinese (pinyin, numbers by value), or by date.
  void sort(int column, Qt::SortOrder order) override;

 private:
  struct Entry {
    FolderRow row;
    QString shown;
    QString date;
  };
  // The visible rows, in the sort order.
  void Arrange();

  std::vector<Entry> entries_;
  std::vector<int> visible_;  // indexes into entries_
  bool show_hidden_ = false;
  int sort_column_ = 0;
  Qt::SortOrder sort_order_ = Qt::AscendingOrder;
  QIcon folder_icon_;
  QIcon link_icon_;
};

// The dialog: the instruction with buttons for the parent folder, the home folder and the
// root above the folders of the folder open in it; below them a field with the path of
// the folder that OK chooses (the selected one, or the open one when none is selected),
// where a path can also be typed or pasted, and OK and Cancel. Enter or a double click on
// a folder opens it, Backspace and Alt+Up open the parent, Alt+Home the home folder;
// typing in the list selects the folder whose name starts with what was typed; Enter in
// the field chooses what it names. All its texts are Chinese.
class FolderChooserDialog : public QDialog {
  Q_OBJECT

 public:
  FolderChooserDialog(const QString& instruction, const FolderSource& folders, QWidget* parent = nullptr);

  // Lists `folder` (native bytes). When it cannot be listed, says why and stays where it
  // was, unless nothing was open yet: then it is opened empty. False when not listed.
  bool OpenFolder(const std::string& folder);
  const std::string& folder() const { return folder_; }
  // Accepts with what the path field names; when it names no folder, says so and stays open.
  void ChooseFromField();
  // The chosen folder's native bytes once accepted.
  const std::optional<std::string>& chosen() const { return chosen_; }

  QTreeView* view() const { return view_; }
  FolderRowsModel* rows() const { return model_; }
  QLineEdit* path_field() const { return path_field_; }
  QLabel* problem() const { return problem_; }
  QToolButton* up_button() const { return up_; }
  QToolButton* home_button() const { return home_; }
  QToolButton* root_button() const { return root_; }
  QCheckBox* hidden_box() const { return hidden_; }
  QPushButton* ok_button() const { return ok_; }
  QPushButton* cancel_button() const { return cancel_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The folder OK chooses: the selected one, or the open one.
  std::string Target() const;
  void ShowTarget();
  void OpenRow(const QModelIndex& index);
  void SayProblem(const QString& text);

  const FolderSource& folders_;
  std::string folder_;
  std::string shown_target_;  // the native bytes whose shown form the path field holds
  std::optional<std::string> chosen_;
  FolderRowsModel* model_ = nullptr;
  QTreeView* view_ = nullptr;
  QLineEdit* path_field_ = nullptr;
  QLabel* problem_ = nullptr;
  QToolButton* up_ = nullptr;
  QToolButton* home_ = nullptr;
  QToolButton* root_ = nullptr;
  QCheckBox* hidden_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// Keys that the window system delivers to the program's other windows while `dialog` is
// on its way to the screen (pressed after the click that opened it, before it became the
// active window) go to the dialog's focus widget instead, from construction until the
// dialog is first activated or this goes.
class KeysToOpeningDialog : public QObject {
 public:
  explicit KeysToOpeningDialog(QDialog& dialog);
  ~KeysToOpeningDialog() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QDialog> dialog_;  // gone with its owner, should that close first
  bool active_ = false;
};

}  // namespace velmora::platform
