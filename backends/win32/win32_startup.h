// SPDX-License-Identifier: MIT
// Start-up and the message loop of the desktop program on Windows.
#pragma once

#include <functional>

#include "platform/services.h"
#include "ui/control_event.h"
#include "ui/window_description.h"

namespace velmora::platform {

class Win32Window;

struct Win32Services {
  MessageBoxes& message_boxes;
  FolderChooser& folder_chooser;
  UrlOpener& url_opener;
  HttpClient& http;
};

// What the program sets up before its window and takes down after it, for as long as the
// object lives: OLE for the thread (the folder browser's new style and the pictures need
// it), and the executable's folder as the current directory.
class Win32Session {
 public:
  Win32Session();
  ~Win32Session();
  Win32Session(const Win32Session&) = delete;
  Win32Session& operator=(const Win32Session&) = delete;

 private:
  bool ole_initialized_ = false;
};

// Builds the main window hidden, hands its creation event to `dispatch`, shows it (its first
// activation goes to `dispatch` too, as every control event does), and runs the message loop
// until the window is gone, whether by a close request (close button, Alt+F4, Esc) or by a
// destruction. Gives ui::kExitNormal then, or ui::kExitWindowNotBuilt, without entering the
// loop, after telling the user (a message box and standard error) when the window could not
// be built. `after_first_activation` runs from the loop once the first-activation handler has
// finished; tests drive the running window from there. Needs a Win32Session.
int RunMainWindow(const ui::WindowDescription& description, const Win32Services& services, ui::EventDispatch dispatch,
                  const std::function<void(Win32Window&)>& after_first_activation = {});

}  // namespace velmora::platform
