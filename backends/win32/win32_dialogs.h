// SPDX-License-Identifier: MIT
// The Win32 implementations of the modal services and the browser opener: MessageBoxW, the
// shell's folder browser, ShellExecuteW.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/services.h"

namespace velmora::platform {

// MessageBoxW owned by the thread's active window, or by none when another program is
// active (the main window then stays usable). Gives the button's identifier, or kButtonNone
// when no box could be shown. A box without a Cancel button gives no IDCANCEL: Esc and the
// close button count as OK in a box of OK alone, and a question must be answered.
class Win32MessageBoxes : public MessageBoxes {
 public:
  int Show(std::string_view text_utf8, std::string_view title_utf8, unsigned style) override;
};

// SHBrowseForFolderW owned by the request's owner (an HWND; modal to it), over the whole shell namespace, with the
// request's instruction above the tree and its flags (BIF_BROWSEINCLUDEFILES, BIF_EDITBOX, BIF_NEWDIALOGSTYLE). The
// dialog's initialisation reaches `on_initialized`, whose SelectPath selects a folder in the tree (BFFM_SETSELECTIONW).
// Gives the chosen folder's path (UTF-8), or nullopt on cancel and for an item without a file-system path. Needs OLE
// initialised on the thread for the new dialog style.
class Win32FolderChooser : public FolderChooser {
 public:
  std::optional<std::string> Choose(const FolderRequest& request,
                                    const std::function<void(FolderDialog&)>& on_initialized) override;
};

// ShellExecuteW with the verb "open", no parameters, no working directory, SW_SHOW, owned by
// the thread's active window.
class Win32UrlOpener : public UrlOpener {
 public:
  bool Open(std::string_view address) override;
};

}  // namespace velmora::platform
