// SPDX-License-Identifier: MIT
#include "backends/qt/qt_dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>

#include "backends/qt/qt_folder_chooser.h"
#include "platform/files.h"

namespace velmora::platform {
namespace {

QMessageBox::Icon IconForStyle(unsigned style) {
  switch (style & 0xF0u) {
    case 0x10:
      return QMessageBox::Critical;
    case 0x20:
      return QMessageBox::Question;
    case 0x30:
      return QMessageBox::Warning;
    case 0x40:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

QMessageBox::StandardButtons ButtonsForStyle(unsigned style) {
  switch (style & 0x0Fu) {
    case 0x1:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case 0x2:
      return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case 0x3:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case kStyleYesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case 0x5:
      return QMessageBox::Retry | QMessageBox::Cancel;
    default:
      return QMessageBox::Ok;
  }
}

int ButtonIdentifier(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok:
      return kButtonOk;
    case QMessageBox::Cancel:
      return kButtonCancel;
    case QMessageBox::Abort:
      return kButtonAbort;
    case QMessageBox::Retry:
      return kButtonRetry;
    case QMessageBox::Ignore:
      return kButtonIgnore;
    case QMessageBox::Yes:
      return kButtonYes;
    case QMessageBox::No:
      return kButtonNo;
    default:
      return kButtonNone;
  }
}

// A box may be dismissed without an answer when it has a Cancel button, or OK alone.
bool CanDismiss(QMessageBox::StandardButtons buttons) {
  return buttons.testFlag(QMessageBox::Cancel) || buttons == QMessageBox::StandardButtons(QMessageBox::Ok);
}

// QMessageBox would let Esc and the close button pick "No" or "Abort"; a question that
// must be answered refuses both.
class PromptBox : public QMessageBox {
 public:
  PromptBox(QWidget* owner, unsigned style) : QMessageBox(owner), dismissable_(CanDismiss(ButtonsForStyle(style))) {
    setIcon(IconForStyle(style));
    setStandardButtons(ButtonsForStyle(style));
    // Without an owner the box blocks no window, so the main window goes on taking input.
    // Set before the window flags: QMessageBox resets them when the modality changes.
    if (owner == nullptr) setWindowModality(Qt::WindowModal);
    // Without CustomizeWindowHint Qt puts the close button back on every dialog.
    if (!dismissable_) setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (!dismissable_ && event->matches(QKeySequence::Cancel)) {
      event->accept();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }

  void closeEvent(QCloseEvent* event) override {
    if (!dismissable_) {
      event->ignore();
      return;
    }
    QMessageBox::closeEvent(event);
  }

 private:
  bool dismissable_;
};

class QtFolderDialog : public FolderDialog {
 public:
  explicit QtFolderDialog(FolderChooserDialog& dialog) : dialog_(dialog) {}
  void SelectPath(std::string_view native_path) override { dialog_.OpenFolder(std::string(native_path)); }

 private:
  FolderChooserDialog& dialog_;
};

// The chooser's hold on its owner while it is open: the owner's window drops the keys, clicks
// and close requests it gets, as a window under a modal dialog does. Qt's own modality would
// also drop the keys pressed right after the click that opened the chooser, before it is on
// the screen, which KeysToOpeningDialog hands on to it.
class OwnerHeld : public QObject {
 public:
  explicit OwnerHeld(QWidget* owner) : owner_(owner) {
    if (owner_ != nullptr) qApp->installEventFilter(this);
  }
  ~OwnerHeld() override {
    if (owner_ != nullptr) qApp->removeEventFilter(this);
  }
  OwnerHeld(const OwnerHeld&) = delete;
  OwnerHeld& operator=(const OwnerHeld&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::Close:
        return IsOwners(watched);
      default:
        return false;
    }
  }

 private:
  bool IsOwners(QObject* watched) const {
    if (owner_.isNull()) return false;
    if (auto* widget = qobject_cast<QWidget*>(watched)) return widget->window() == owner_;
    return watched == static_cast<QObject*>(owner_->windowHandle());
  }
  QPointer<QWidget> owner_;
};

}  // namespace

int QtMessageBoxes::Show(std::string_view text_utf8, std::string_view title_utf8, unsigned style) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return kButtonNone;
  QWidget* owner = QApplication::activeWindow();
  PromptBox box(owner, style);
  box.setWindowTitle(QString::fromUtf8(title_utf8.data(), static_cast<qsizetype>(title_utf8.size())));
  // Plain text: a message that happens to look like markup is shown as it stands.
  box.setTextFormat(Qt::PlainText);
  QString text = QString::fromUtf8(text_utf8.data(), static_cast<qsizetype>(text_utf8.size()));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  box.setText(text);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  return clicked == nullptr ? kButtonNone : ButtonIdentifier(box.standardButton(clicked));
}

std::optional<std::string> QtFolderChooser::Choose(const FolderRequest& request,
                                                   const std::function<void(FolderDialog&)>& on_initialized) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return std::nullopt;
  if (request.folders == nullptr) return std::nullopt;
  const QString instruction =
      QString::fromUtf8(request.instruction.data(), static_cast<qsizetype>(request.instruction.size()));
  // The owner's child: kept above it (on top with it when it stays on top), held by it as a
  // modal dialog is, and gone with it.
  auto* owner = reinterpret_cast<QWidget*>(request.owner);
  const QPointer<FolderChooserDialog> dialog = new FolderChooserDialog(instruction, *request.folders, owner);
  if (owner != nullptr && owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
  }
  QtFolderDialog open_dialog(*dialog);
  if (on_initialized) on_initialized(open_dialog);
  if (dialog->folder().empty()) dialog->OpenFolder(std::string(kRootFolder));
  std::optional<std::string> chosen;
  {
    const OwnerHeld held(owner);
    // A key pressed right after the click is meant for the chooser (Esc to cancel, the first
    // letters of a folder), even while it is not on the screen yet.
    const KeysToOpeningDialog early_keys(*dialog);
    QEventLoop loop;
    QObject::connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    QObject::connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    dialog->show();
    loop.exec();
    if (dialog && dialog->result() == QDialog::Accepted) chosen = dialog->chosen();
  }
  delete dialog.data();
  return chosen;
}

}  // namespace velmora::platform
