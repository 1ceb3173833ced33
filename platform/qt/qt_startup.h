// Start-up and the message loop of the desktop program, over Qt. The header names no Qt
// type, so the program's entry needs no toolkit header.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/window_description.h"
#include "platform/services.h"

class QApplication;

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

// The Qt application object. Also makes the executable's folder the current directory.
class DesktopApplication {
 public:
  DesktopApplication(int& argc, char** argv);
  ~DesktopApplication();
  DesktopApplication(const DesktopApplication&) = delete;
  DesktopApplication& operator=(const DesktopApplication&) = delete;

 private:
  std::unique_ptr<QApplication> application_;
};

inline constexpr int kExitNormal = 0;
inline constexpr int kExitWindowNotBuilt = -1;

// Builds the main window hidden, runs its creation handler, shows it (its first
// activation runs that handler), and runs the message loop until the window is gone,
// whether by a close request (close button, Alt+F4, Esc) or by a destruction. Gives
// kExitNormal then, or kExitWindowNotBuilt after telling the user (a message box and
// standard error) when the window could not be built. Needs a DesktopApplication.
int RunMainWindow(const app::WindowDescription& description, const Services& services,
                  const StartupOptions& options = {});

}  // namespace velmora::platform
