// SPDX-License-Identifier: MIT
// The desktop on Windows: Win32 controls for the window, the system's message boxes, folder
// browser and browser opener, WinHTTP for HTTP.
#include "app/desktop.h"
#include "backends/win32/win32_dialogs.h"
#include "backends/win32/win32_startup.h"
#include "backends/win32/winhttp_client.h"

namespace velmora::app {
namespace {

class Win32Desktop : public Desktop {
 public:
  int RunMainWindow(const ui::WindowDescription& description, ui::EventDispatch dispatch) override {
    return platform::RunMainWindow(description, {message_boxes_, folder_chooser_, url_opener_, http_}, dispatch);
  }

 private:
  // First: OLE and the current folder are set up before anything else and taken down last.
  platform::Win32Session session_;
  platform::Win32MessageBoxes message_boxes_;
  platform::Win32FolderChooser folder_chooser_;
  platform::Win32UrlOpener url_opener_;
  platform::WinHttpClient http_;
};

}  // namespace

// A Windows program of the window subsystem has no console to answer on: it opens its window.
std::optional<int> AnswerInformationOptions(int, char**) { return std::nullopt; }

// Windows always has a desktop to show the window on; the program takes no arguments.
std::unique_ptr<Desktop> OpenDesktop(int&, char**) { return std::make_unique<Win32Desktop>(); }

}  // namespace velmora::app
