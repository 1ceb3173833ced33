// The Qt implementations of the modal services: message boxes and the folder chooser.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/services.h"

namespace velmora::platform {

// A QMessageBox with the icon and buttons of the style (0x10 error, 0x20 question, 0x30
// warning, 0x40 information; OK, OK/Cancel, Abort/Retry/Ignore, Yes/No/Cancel, Yes/No,
// Retry/Cancel), owned by the application's active window, or by none when another
// application is active; an ownerless box leaves the main window usable. A box without a
// Cancel button and with more than one button (Yes/No, Abort/Retry/Ignore) must be
// answered: Esc and the close button do nothing there. Elsewhere they count as Cancel,
// or as OK in a box whose only button is OK. Without a QApplication no box can be shown.
class QtMessageBoxes : public MessageBoxes {
 public:
  int Show(std::string_view text_utf8, std::string_view title_utf8, unsigned style) override;
};

// Qt's own directory-only file dialog, without an owner (the main window stays usable),
// with the instruction as its title and above the folder view. Files are listed only when
// the request asks for them. Qt's dialog always has a line for the folder name, so the
// edit-box and dialog-style wishes of the request are not separate choices here.
class QtFolderChooser : public FolderChooser {
 public:
  std::optional<std::string> Choose(const FolderRequest& request,
                                    const std::function<void(FolderDialog&)>& on_initialized) override;
};

// The native bytes of a path that Qt handed over as a QString. Qt decodes file names
// from the locale's encoding and replaces bytes that do not decode, so a folder with a
// GBK name comes back altered; each such part of the path is then matched against the
// names its parent folder really holds, and the real bytes are used when exactly one
// name matches. Otherwise, and for a path that exists as encoded, the encoded form.
std::string NativePathFromQt(const QString& path);

}  // namespace velmora::platform
