#include "backends/qt/qt_dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QStringList>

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
  explicit QtFolderDialog(QFileDialog& dialog) : dialog_(dialog) {}
  void SelectPath(std::string_view native_path) override {
    dialog_.setDirectory(QFile::decodeName(QByteArray(native_path.data(), static_cast<qsizetype>(native_path.size()))));
  }

 private:
  QFileDialog& dialog_;
};

bool PathExists(const std::string& native) {
  FileStatus status;
  return StatusOfPath(native, /*follow_links=*/false, status) == 0;
}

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
  const QString instruction =
      QString::fromUtf8(request.instruction.data(), static_cast<qsizetype>(request.instruction.size()));
  QFileDialog dialog(nullptr, instruction);
  // Qt's own dialog rather than the desktop's: it can show the instruction above the
  // folder view and be set up before it is shown.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, !request.show_files);
  dialog.setLabelText(QFileDialog::LookIn, instruction);
  dialog.setWindowModality(Qt::WindowModal);
  QtFolderDialog open_dialog(dialog);
  if (on_initialized) on_initialized(open_dialog);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  return NativePathFromQt(chosen.front());
}

std::string NativePathFromQt(const QString& path) {
  const QByteArray encoded_bytes = QFile::encodeName(path);
  const std::string encoded(encoded_bytes.constData(), static_cast<std::size_t>(encoded_bytes.size()));
#ifdef _WIN32
  return encoded;
#else
  if (PathExists(encoded) || !path.startsWith(QLatin1Char('/'))) return encoded;
  std::string resolved;
  for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    const QByteArray part_bytes = QFile::encodeName(part);
    std::string candidate = resolved + '/' + std::string(part_bytes.constData(), part_bytes.size());
    if (!PathExists(candidate)) {
      int matches = 0;
      const std::string folder = resolved.empty() ? std::string(kRootFolder) : resolved;
      const FileError error = ListFolder(folder, [&](const FolderEntry& entry) {
        if (QFile::decodeName(QByteArray(entry.name.data(), static_cast<qsizetype>(entry.name.size()))) == part) {
          candidate = resolved + '/' + entry.name;
          ++matches;
        }
        return true;
      });
      if (error != 0 || matches != 1) return encoded;
    }
    resolved = std::move(candidate);
  }
  return resolved.empty() ? encoded : resolved;
#endif
}

}  // namespace velmora::platform
