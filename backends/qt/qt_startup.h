// SPDX-License-Identifier: MIT
// Start-up and the message loop of the desktop program, over Qt. The header names no Qt
// type, so the program's entry needs no toolkit header.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.h"
#include "ui/control_event.h"
#include "ui/window_description.h"

class QApplication;
class QTranslator;

namespace velmora::platform {

class QtWindow;

struct Services {
  MessageBoxes& message_boxes;
  FolderChooser& folder_chooser;
  UrlOpener& url_opener;
  HttpClient& http;
};

struct StartupOptions {
  // Developer aid: once the window is up, save its picture here (PNG) and close it the way
  // Esc does.
  std::string screenshot_path;
  // Runs from the message loop after the first-activation handler has finished; tests
  // drive the running window from here.
  std::function<void(QtWindow&)> after_first_activation;
};

// The developer options among the program's arguments ("--screenshot FILE"); anything
// else is ignored, as the program takes no command line.
StartupOptions ParseDeveloperOptions(int argc, char** argv);

// The windowing platform Qt is started on.
struct PlatformChoice {
  bool has_display = true;  // false: there is no display at all, no window can be shown
  std::string platform;     // the Qt platforms to try in turn ("xcb;wayland"); empty: Qt's own choice
  friend bool operator==(const PlatformChoice&, const PlatformChoice&) = default;
};

// Chooses from the environment. A QT_QPA_PLATFORM of the user's stands as it is. Otherwise
// X11 whenever DISPLAY is set, with Wayland as the fallback when WAYLAND_DISPLAY is set too
// (under X11 the window opens centred and can stay on top); Wayland when only
// WAYLAND_DISPLAY is set; no display when neither is. Empty values count as unset.
PlatformChoice ChoosePlatform(std::string_view qt_platform, std::string_view display, std::string_view wayland_display);

// What the program prints, as its only line, when it has no display to show its window on.
inline constexpr std::string_view kNoDisplayMessage =
    "velmora: 没有可用的图形显示，无法打开窗口（velmora-batch 无需显示）。No usable display "
    "(DISPLAY or WAYLAND_DISPLAY): the window cannot open; velmora-batch needs none.";

// The Qt application object, set up the same way for the program and its tests: Qt's own
// texts (message-box buttons, the folder chooser and its dates) in simplified Chinese
// whatever the locale, no settings file of Qt's own (its folder chooser would keep a
// history in ~/.config/QtProject.conf), the loop left running when a message box closes,
// and the executable's folder as the current directory.
class DesktopApplication {
 public:
  // Starts Qt on the platform ChoosePlatform picks. Without a usable display (none set,
  // or none Qt can connect to) prints kNoDisplayMessage to standard error and gives
  // nullptr, or, when Qt finds out only while starting, ends the process with
  // ui::kExitWindowNotBuilt.
  static std::unique_ptr<DesktopApplication> Open(int& argc, char** argv);
  ~DesktopApplication();
  DesktopApplication(const DesktopApplication&) = delete;
  DesktopApplication& operator=(const DesktopApplication&) = delete;

 private:
  DesktopApplication() = default;

  int argc_ = 0;
  std::vector<std::string> added_arguments_;
  std::vector<char*> argv_;
  std::unique_ptr<QApplication> application_;
  std::unique_ptr<QTranslator> translator_;
};

// Builds the main window hidden, hands its creation event to `dispatch`, shows it (its
// first activation goes to `dispatch` too, as every control event does), and runs the
// message loop until the window is gone, whether by a close request (close button, Alt+F4,
// Esc) or by a destruction. Gives ui::kExitNormal then, or ui::kExitWindowNotBuilt after
// telling the user (a message box and standard error) when the window could not be built.
// Needs a DesktopApplication.
int RunMainWindow(const ui::WindowDescription& description, const Services& services, ui::EventDispatch dispatch,
                  const StartupOptions& options = {});

}  // namespace velmora::platform
