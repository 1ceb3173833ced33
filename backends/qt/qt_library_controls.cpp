// SPDX-License-Identifier: MIT
#include "backends/qt/qt_library_controls.h"

#include <QHeaderView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backends/qt/qt_controls.h"

namespace velmora::platform {
namespace {

// The size is passed with the pointer, because a string_view need not end in a terminator.
QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Adapts a QListWidget to CheckList through a QPointer, so once the widget is deleted every call
// does nothing or answers empty, 0 or -1.
class QtCheckList : public CheckList {
 public:
  explicit QtCheckList(QListWidget* list) : list_(list) {}
  void Clear() override {
    if (list_) list_->clear();
  }
  void AddItems(std::vector<CheckItem> items) override {
    if (!list_) return;
    // Painting stays off while the rows go in, so the list is redrawn once when it is turned back
    // on below rather than once per row.
    list_->setUpdatesEnabled(false);
    for (const CheckItem& item : items) {
      auto* row = new QListWidgetItem(FromUtf8(item.text));
      row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      row->setCheckState(item.checked ? Qt::Checked : Qt::Unchecked);
      list_->addItem(row);
    }
    // The keyboard lands on a row at once, so Space has one to tick.
    if (list_->currentRow() < 0 && list_->count() > 0) list_->setCurrentRow(0);
    list_->setUpdatesEnabled(true);
  }
  int Count() const override { return list_ ? list_->count() : 0; }
  CheckItem Item(int index) const override {
    // An index outside the list, or a deleted widget, gives a default CheckItem.
    if (!list_ || index < 0 || index >= list_->count()) return {};
    const QListWidgetItem* row = list_->item(index);
    // toStdString yields UTF-8, the same encoding AddItems read the text in, so the text comes
    // back as it was given.
    return {row->text().toStdString(), row->checkState() == Qt::Checked};
  }
  void SetChecked(int index, bool checked) override {
    if (!list_ || index < 0 || index >= list_->count()) return;
    list_->item(index)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  }
  int Current() const override { return list_ ? list_->currentRow() : -1; }

 private:
  QPointer<QListWidget> list_;
};

// Adapts a QTreeWidget to ColumnList, using only top-level items so it acts as a flat table of
// rows.
class QtColumnList : public ColumnList {
 public:
  explicit QtColumnList(QTreeWidget* tree) : tree_(tree) {}
  void SetHeadings(std::vector<std::string> headings) override {
    if (!tree_) return;
    QStringList labels;
    for (const std::string& heading : headings) labels << FromUtf8(heading);
    // The column count follows the number of headings, so rows added later are cut or padded to
    // it.
    tree_->setColumnCount(static_cast<int>(labels.size()));
    tree_->setHeaderLabels(labels);
  }
  void Clear() override {
    if (tree_) tree_->clear();
  }
  void AddRows(std::vector<std::vector<std::string>> rows) override {
    if (!tree_) return;
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const std::vector<std::string>& row : rows) {
      QStringList cells;
      for (const std::string& cell : row) cells << FromUtf8(cell);
      items.append(new QTreeWidgetItem(cells));
    }
    tree_->addTopLevelItems(items);
    // Only the first batch sets a current row; later AddRows calls leave the one the user is on.
    if (tree_->currentItem() == nullptr && tree_->topLevelItemCount() > 0) {
      tree_->setCurrentItem(tree_->topLevelItem(0));
    }
    // Each column but the last is sized to its contents, and the header stretches the last: with
    // three columns, 0 and 1 are resized.
    for (int column = 0; column + 1 < tree_->columnCount(); ++column) tree_->resizeColumnToContents(column);
  }
  int Count() const override { return tree_ ? tree_->topLevelItemCount() : 0; }
  std::string Cell(int row, int column) const override {
    // Any row or column outside the table, or a deleted widget, gives an empty string.
    if (!tree_ || row < 0 || row >= tree_->topLevelItemCount() || column < 0 || column >= tree_->columnCount()) {
      return {};
    }
    return tree_->topLevelItem(row)->text(column).toStdString();
  }

 private:
  QPointer<QTreeWidget> tree_;
};

// The number of UTF-16 units in the UTF-8 bytes before `offset`, `offset` first moved back
// to the start of the character it falls in.
int Utf16Position(std::string_view utf8, std::size_t offset) {
  // An offset past the end is clamped to the end, which is never moved back.
  offset = std::min(offset, utf8.size());
  while (offset > 0 && offset < utf8.size() && (static_cast<unsigned char>(utf8[offset]) & 0xC0) == 0x80) --offset;
  // For "aé" (bytes 61 C3 A9), offset 2 falls on the continuation byte A9, moves back to 1, and
  // gives 1 unit; a character outside the BMP counts 2.
  return static_cast<int>(FromUtf8(utf8.substr(0, offset)).size());
}

class QtTextView : public TextView {
 public:
  explicit QtTextView(QPlainTextEdit* edit) : edit_(edit) {}
  void SetText(std::string_view utf8, std::vector<Highlight> highlights) override {
    // The text is kept even when the widget is gone, so Text still returns what was last set.
    text_ = utf8;
    if (!edit_) return;
    edit_->setPlainText(FromUtf8(utf8));
    QTextCharFormat marked;
    marked.setBackground(QColor(0xFF, 0xE0, 0x66));
    marked.setForeground(QColor(0xB0, 0x00, 0x00));
    QList<QTextEdit::ExtraSelection> selections;
    selections.reserve(static_cast<qsizetype>(highlights.size()));
    for (const Highlight& highlight : highlights) {
      // A stretch starting at or past the end is skipped; one running past the end is cut at it
      // below.
      if (highlight.offset >= utf8.size()) continue;
      const int start = Utf16Position(utf8, highlight.offset);
      std::size_t end_byte = std::min(utf8.size(), highlight.offset + highlight.length);
      // Widened to the end of the character the stretch ends in.
      while (end_byte < utf8.size() && (static_cast<unsigned char>(utf8[end_byte]) & 0xC0) == 0x80) ++end_byte;
      // For "aé" with offset 0 and length 2, end_byte lands on A9 and widens to 3, so the whole é
      // is marked and end is 2.
      const int end = Utf16Position(utf8, end_byte);
      QTextEdit::ExtraSelection selection;
      // The anchor at start and the position at end select the stretch; extra selections colour it
      // without moving the user's caret.
      selection.cursor = QTextCursor(edit_->document());
      selection.cursor.setPosition(start);
      selection.cursor.setPosition(end, QTextCursor::KeepAnchor);
      selection.format = marked;
      selections.append(selection);
    }
    edit_->setExtraSelections(selections);
    // The caret returns to the top, so every new text is shown from its beginning.
    edit_->moveCursor(QTextCursor::Start);
  }
  std::string Text() const override { return text_; }

 private:
  QPointer<QPlainTextEdit> edit_;
  std::string text_;
};

}  // namespace

// Each widget is parented to `parent` and its adapter is registered under the row's name before
// the widget is returned.
Result<QWidget*> CreateLibraryControl(const ui::ControlRow& control, QWidget* parent, ui::ControlRegistry& adapters) {
  switch (control.kind) {
    case ui::ControlKind::kCheckList: {
      auto* list = new QListWidget(parent);
      list->setSelectionMode(QAbstractItemView::SingleSelection);
      list->setUniformItemSizes(true);
      list->setItemDelegate(new ListRowDelegate(list));
      adapters.Add(control.name, std::make_unique<QtCheckList>(list));
      return list;
    }
    case ui::ControlKind::kColumnList: {
      auto* tree = new QTreeWidget(parent);
      tree->setRootIsDecorated(false);
      tree->setUniformRowHeights(true);
      // One row at a time, so the current item is the one Cell and the keyboard work on.
      tree->setSelectionMode(QAbstractItemView::SingleSelection);
      tree->setAllColumnsShowFocus(true);
      tree->header()->setStretchLastSection(true);
      adapters.Add(control.name, std::make_unique<QtColumnList>(tree));
      return tree;
    }
    case ui::ControlKind::kTextView: {
      auto* edit = new QPlainTextEdit(parent);
      edit->setReadOnly(true);
      // A caret the keyboard moves, so that the arrows and Page Up/Down scroll it.
      edit->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
      edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
      edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      adapters.Add(control.name, std::make_unique<QtTextView>(edit));
      return edit;
    }
    default:
      // Code 0 marks a row of a kind this function does not build, leaving it to other builders.
      return Error{0, "the control " + std::string(control.name) + " is not a library control"};
  }
}

}  // namespace velmora::platform
