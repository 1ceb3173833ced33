// SPDX-License-Identifier: MIT
#include "backends/qt/qt_folder_chooser.h"

#include <QApplication>
#include <QCheckBox>
#include <QCollator>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/files.h"
#include "ui/prompts.h"

namespace velmora::platform {
namespace {

QString FromUtf8(const std::string& text) {
  // The length is passed explicitly, so every byte of the string is converted and none is cut at a
  // NUL.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The date column: minutes, as a file manager shows them, the whole date always visible.
constexpr char kDateFormat[] = "yyyy/MM/dd HH:mm";

QString DateText(std::int64_t modified_ns) {
  // Zero means no date, so the cell stays empty. Nanoseconds become milliseconds by truncating
  // division, then are shown in local time.
  if (modified_ns == 0) return {};
  return QDateTime::fromMSecsSinceEpoch(modified_ns / 1'000'000).toString(QLatin1String(kDateFormat));
}

QString ProblemText(int error) { return FromUtf8(ui::FolderProblem(error)); }

// A key typed in the list that starts a path rather than a folder's name: the root or the
// home folder.
bool StartsAPath(const QString& text) { return text == QLatin1String("/") || text == QLatin1String("~"); }

// ShortcutOverride comes before a KeyPress so that shortcuts can claim it. It is counted as a key
// so that it can be caught too.
bool IsKey(const QEvent& event) {
  return event.type() == QEvent::KeyPress || event.type() == QEvent::KeyRelease ||
         event.type() == QEvent::ShortcutOverride;
}

}  // namespace

FolderRowsModel::FolderRowsModel(QObject* parent) : QAbstractTableModel(parent) {
  // The icons are taken once from the application's style and shared by every row.
  const QStyle* style = QApplication::style();
  folder_icon_ = style->standardIcon(QStyle::SP_DirIcon);
  link_icon_ = style->standardIcon(QStyle::SP_DirLinkIcon);
}

void FolderRowsModel::SetRows(std::vector<FolderRow> rows) {
  // The shown name and the date text are converted once per row here, not on every data() call.
  // The whole change sits inside a model reset so that views read everything again.
  beginResetModel();
  entries_.clear();
  entries_.reserve(rows.size());
  for (FolderRow& row : rows) {
    QString shown = FromUtf8(row.shown);
    QString date = DateText(row.modified_ns);
    entries_.push_back({std::move(row), std::move(shown), std::move(date)});
  }
  Arrange();
  endResetModel();
}

void FolderRowsModel::SetShowHidden(bool show) {
  // An unchanged setting returns early, avoiding a reset that would clear the view's selection.
  if (show == show_hidden_) return;
  beginResetModel();
  show_hidden_ = show;
  Arrange();
  endResetModel();
}

const FolderRow& FolderRowsModel::RowAt(int row) const {
  // visible_ maps a view row to an index into entries_. at() throws for a row outside it.
  return entries_[static_cast<std::size_t>(visible_.at(row))].row;
}

void FolderRowsModel::Arrange() {
  // A name starting with '.' is hidden unless show_hidden_ is set. Both sorts break ties on the
  // raw name bytes, so names that compare or show alike keep a fixed order.
  visible_.clear();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (show_hidden_ || !entries_[i].row.name.starts_with('.')) visible_.push_back(static_cast<int>(i));
  }
  const auto by_bytes = [this](int a, int b) { return entries_[a].row.name < entries_[b].row.name; };
  // The date sort runs from oldest to newest. A row with no date (0) sorts before any dated row.
  if (sort_column_ == 1) {
    std::stable_sort(visible_.begin(), visible_.end(), [&](int a, int b) {
      const std::int64_t left = entries_[a].row.modified_ns;
      const std::int64_t right = entries_[b].row.modified_ns;
      return left != right ? left < right : by_bytes(a, b);
    });
  } else {
    // The collator uses Chinese collation, numeric and case-insensitive, so "a2" comes before
    // "A10". Sort keys are built once per entry and indexed by entry, the same indices visible_
    // holds.
    QCollator collator{QLocale(QLocale::Chinese, QLocale::China)};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(entries_.size());
    for (const Entry& entry : entries_) keys.push_back(collator.sortKey(entry.shown));
    std::stable_sort(visible_.begin(), visible_.end(), [&](int a, int b) {
      const int order = keys[a].compare(keys[b]);
      return order != 0 ? order < 0 : by_bytes(a, b);
    });
  }
  // Descending reverses the whole ascending order, tie-breaks included.
  if (sort_order_ == Qt::DescendingOrder) std::reverse(visible_.begin(), visible_.end());
}

int FolderRowsModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has rows, so no row has children.
  return parent.isValid() ? 0 : static_cast<int>(visible_.size());
}

int FolderRowsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant FolderRowsModel::data(const QModelIndex& index, int role) const {
  // The row check guards against an index left over from before a reset.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Entry& entry = entries_[static_cast<std::size_t>(visible_[static_cast<std::size_t>(index.row())])];
  switch (role) {
    case Qt::DisplayRole:
      return index.column() == 0 ? entry.shown : entry.date;
    case Qt::DecorationRole:
      if (index.column() == 0) return entry.row.link ? link_icon_ : folder_icon_;
      return {};
    default:
      return {};
  }
}

QVariant FolderRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == 0 ? QStringLiteral("名称") : QStringLiteral("修改日期");
}

void FolderRowsModel::sort(int column, Qt::SortOrder order) {
  beginResetModel();
  // Any column other than 1 sorts by name.
  sort_column_ = column == 1 ? 1 : 0;
  sort_order_ = order;
  Arrange();
  endResetModel();
}

FolderChooserDialog::FolderChooserDialog(const QString& instruction, const FolderSource& folders, QWidget* parent)
    : QDialog(parent), folders_(folders) {
  setWindowTitle(instruction);
  setSizeGripEnabled(true);
  const QStyle* style = this->style();

  auto* heading = new QLabel(instruction, this);
  const auto tool = [&](QStyle::StandardPixmap icon, const QString& text, const QString& tip) {
    auto* button = new QToolButton(this);
    button->setIcon(style->standardIcon(icon));
    button->setText(text);
    button->setToolTip(tip);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    return button;
  };
  up_ = tool(QStyle::SP_FileDialogToParent, QStringLiteral("上一级"), QStringLiteral("上一级文件夹（Backspace）"));
  home_ = tool(QStyle::SP_DirHomeIcon, QStringLiteral("主文件夹"), QStringLiteral("主文件夹（Alt+Home）"));
  root_ = tool(QStyle::SP_DriveHDIcon, QStringLiteral("根目录"), QStringLiteral("文件系统的根目录"));
  // Home and Alt+Home stay off when the source knows no home folder.
  home_->setEnabled(!folders_.Home().empty());

  model_ = new FolderRowsModel(this);
  view_ = new QTreeView(this);
  view_->setModel(model_);
  view_->setRootIsDecorated(false);
  view_->setItemsExpandable(false);
  view_->setUniformRowHeights(true);
  view_->setAllColumnsShowFocus(true);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setSortingEnabled(true);
  // With sorting enabled, this already calls the model's sort(0, ascending).
  view_->sortByColumn(0, Qt::AscendingOrder);
  QHeaderView* header = view_->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  header->setSectionResizeMode(1, QHeaderView::Interactive);
  // Wide enough for the whole date in the dialog's font.
  header->resizeSection(1, QFontMetrics(view_->font()).horizontalAdvance(QStringLiteral("0000/00/00 00:00")) + 24);
  // The filter routes "/", "~", Backspace, Alt+Up and Alt+Home typed in the list (see
  // eventFilter).
  view_->installEventFilter(this);

  problem_ = new QLabel(this);
  problem_->setWordWrap(true);
  // The problem line stays hidden until SayProblem gives it text.
  problem_->setVisible(false);

  auto* field_label = new QLabel(QStringLiteral("文件夹："), this);
  path_field_ = new QLineEdit(this);
  field_label->setBuddy(path_field_);
  hidden_ = new QCheckBox(QStringLiteral("显示隐藏的文件夹"), this);

  auto* buttons = new QDialogButtonBox(this);
  // The OK button's click is connected to ChooseFromField, not straight to accept, so what is
  // chosen is always checked first.
  ok_ = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
  cancel_ = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
  // Enter belongs to the list (open a folder) and to the path field (choose it).
  for (QPushButton* button : {ok_, cancel_}) button->setAutoDefault(false);

  auto* top = new QHBoxLayout;
  top->addWidget(heading, 1);
  top->addWidget(up_);
  top->addWidget(home_);
  top->addWidget(root_);
  auto* field_row = new QHBoxLayout;
  field_row->addWidget(field_label);
  field_row->addWidget(path_field_, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(hidden_);
  bottom->addStretch(1);
  bottom->addWidget(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(view_, 1);
  layout->addWidget(problem_);
  layout->addLayout(field_row);
  layout->addLayout(bottom);
  resize(600, 440);

  connect(up_, &QToolButton::clicked, this, [this] { OpenFolder(folders_.Parent(folder_)); });
  connect(home_, &QToolButton::clicked, this, [this] { OpenFolder(folders_.Home()); });
  connect(root_, &QToolButton::clicked, this, [this] { OpenFolder(std::string(kRootFolder)); });
  // The reset clears the selection, so the field is refreshed to the open folder.
  connect(hidden_, &QCheckBox::toggled, this, [this](bool show) {
    model_->SetShowHidden(show);
    ShowTarget();
  });
  // activated comes from a double click or Enter on a row, and opens it.
  connect(view_, &QAbstractItemView::activated, this, [this](const QModelIndex& index) { OpenRow(index); });
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { ShowTarget(); });
  connect(path_field_, &QLineEdit::returnPressed, this, [this] { ChooseFromField(); });
  // OK and Enter in the path field take the same path.
  connect(ok_, &QPushButton::clicked, this, [this] { ChooseFromField(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  // Typed keys go to the list first: type-ahead, the arrows, Enter.
  view_->setFocus(Qt::OtherFocusReason);
}

bool FolderChooserDialog::OpenFolder(const std::string& folder) {
  std::vector<FolderRow> rows;
  // An empty path counts as ENOENT. With a folder already open, a failing one is refused and the
  // dialog stays put.
  const int error = folder.empty() ? ENOENT : folders_.ListFolders(folder, rows);
  if (error != 0 && !folder_.empty()) {
    SayProblem(ProblemText(error));
    return false;
  }
  // The first call (no folder yet) still takes a failing folder, listed empty with its problem
  // shown, so the dialog always has a folder.
  folder_ = folder;
  model_->SetRows(std::move(rows));
  // With no selection the target is the folder itself.
  view_->clearSelection();
  view_->setCurrentIndex({});
  view_->scrollToTop();
  // Up is off where Parent returns the folder unchanged, as at the root.
  up_->setEnabled(folders_.Parent(folder_) != folder_);
  SayProblem(error == 0 ? QString() : ProblemText(error));
  ShowTarget();
  return error == 0;
}

std::string FolderChooserDialog::Target() const {
  const QModelIndexList selected = view_->selectionModel()->selectedRows();
  // The first selected row's child path, otherwise the open folder.
  if (selected.isEmpty()) return folder_;
  return folders_.Child(folder_, model_->RowAt(selected.front().row()).name);
}

void FolderChooserDialog::ShowTarget() {
  // The real bytes are kept for ChooseFromField, while the field shows the source's shown form.
  shown_target_ = Target();
  path_field_->setText(FromUtf8(folders_.Shown(shown_target_)));
}

void FolderChooserDialog::OpenRow(const QModelIndex& index) {
  if (!index.isValid()) return;
  OpenFolder(folders_.Child(folder_, model_->RowAt(index.row()).name));
}

void FolderChooserDialog::ChooseFromField() {
  const QString typed = path_field_->text();
  std::optional<std::string> named;
  // Untouched, the field shows a folder whose real bytes are known: those are chosen,
  // even when several names are shown alike.
  if (typed == FromUtf8(folders_.Shown(shown_target_))) {
    named = shown_target_;
  } else {
    // Edited text is resolved by the source, relative to the open folder.
    const QByteArray utf8 = typed.toUtf8();
    named = folders_.FolderNamed(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), folder_);
  }
  if (!named) {
    SayProblem(QStringLiteral("找不到这个文件夹：%1").arg(typed));
    return;
  }
  // A folder the program cannot read would list no chapters: say why rather than choose it.
  std::vector<FolderRow> rows;
  if (const int error = folders_.ListFolders(*named, rows); error != 0) {
    SayProblem(FromUtf8(folders_.Shown(*named)) + QStringLiteral("：") + ProblemText(error));
    return;
  }
  // chosen_ is set before accept(), so anything reacting to finished can already read it.
  chosen_ = std::move(named);
  accept();
}

void FolderChooserDialog::SayProblem(const QString& text) {
  problem_->setText(text);
  // Empty text also hides the label, so the layout gives its space back.
  problem_->setVisible(!text.isEmpty());
}

void FolderChooserDialog::keyPressEvent(QKeyEvent* event) {
  // Enter that the list (a folder opened) or the path field (chosen) has acted on comes
  // here too: it must not also click OK, which the button box makes the default button.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool FolderChooserDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::KeyPress) {
    const auto& key = static_cast<const QKeyEvent&>(*event);
    // The keypad flag is dropped, so keypad keys count as plain ones. Shift stays allowed because
    // "~" may need it.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    // The start of a path, as file dialogs take it: the path field, with what was typed.
    if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && StartsAPath(key.text())) {
      path_field_->setText(key.text());
      // Not a reason that selects the field's text: the next key typed would replace it.
      path_field_->setFocus(Qt::OtherFocusReason);
      path_field_->deselect();
      return true;
    }
    // Plain Backspace and Alt+Up both open the parent. Other keys, and the same keys with other
    // modifiers, go on to the list.
    if ((key.key() == Qt::Key_Backspace && modifiers == Qt::NoModifier) ||
        (key.key() == Qt::Key_Up && modifiers == Qt::AltModifier)) {
      OpenFolder(folders_.Parent(folder_));
      return true;
    }
    if (key.key() == Qt::Key_Home && modifiers == Qt::AltModifier && home_->isEnabled()) {
      OpenFolder(folders_.Home());
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// The filter is application-wide for this object's lifetime and is removed in the destructor.
KeysToOpeningDialog::KeysToOpeningDialog(QDialog& dialog) : dialog_(&dialog) { qApp->installEventFilter(this); }

KeysToOpeningDialog::~KeysToOpeningDialog() { qApp->removeEventFilter(this); }

bool KeysToOpeningDialog::eventFilter(QObject* watched, QEvent* event) {
  // Once the dialog has been activated, or is gone, every event passes untouched.
  if (active_ || dialog_.isNull()) return false;
  if (watched == dialog_.data() && event->type() == QEvent::WindowActivate) {
    active_ = true;
    return false;
  }
  if (!IsKey(*event)) return false;
  // Bound for a window of the program other than the dialog: its own window object first,
  // then its focus widget.
  bool elsewhere = false;
  // A widget counts by its top-level window and a window object by the dialog's handle. Anything
  // else counts as not elsewhere and passes.
  if (auto* widget = qobject_cast<QWidget*>(watched)) {
    elsewhere = widget->window() != dialog_.data();
  } else if (auto* window = qobject_cast<QWindow*>(watched)) {
    elsewhere = window != dialog_->windowHandle();
  }
  if (!elsewhere) return false;
  // A ShortcutOverride is swallowed but not forwarded. A press or release goes to the dialog's
  // focus widget, the list at first, or to the dialog itself. Returning true keeps the other
  // window from seeing the key.
  if (event->type() != QEvent::ShortcutOverride) {
    QWidget* target = dialog_->focusWidget() != nullptr ? dialog_->focusWidget() : dialog_.data();
    QCoreApplication::sendEvent(target, event);
  }
  return true;
}

}  // namespace velmora::platform
