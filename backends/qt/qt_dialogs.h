// SPDX-License-Identifier: MIT
// The Qt implementations of the modal services: message boxes and the folder chooser.
#pragma once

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

// The chooser of qt_folder_chooser.h over the request's folders (no chooser without them),
// titled with the instruction, which it also shows above the folders; it opens on the
// folder the initialisation callback selects, the root when it selects none. Held by the
// request's owner (a QWidget) as a modal dialog is (the owner drops its input meanwhile),
// above it, and closed with it; without an owner the main window stays usable. It lists folders only, and always has a
// path field, so the file, edit-box and dialog-style wishes of the request are not separate choices here. Keys pressed
// while it is on its way to the screen go to it.
class QtFolderChooser : public FolderChooser {
 public:
  std::optional<std::string> Choose(const FolderRequest& request,
                                    const std::function<void(FolderDialog&)>& on_initialized) override;
};

}  // namespace velmora::platform
