// SPDX-License-Identifier: MIT
// The desktop on Linux: Qt Widgets for the window and its dialogs, libcurl for HTTP.
#include "app/desktop.h"
#include "backends/curl/curl_http_client.h"
#include "backends/qt/qt_dialogs.h"
#include "backends/qt/qt_startup.h"
#include "backends/qt/qt_url_opener.h"

namespace velmora::app {
namespace {

class QtDesktop : public Desktop {
 public:
  QtDesktop(std::unique_ptr<platform::DesktopApplication> application, platform::StartupOptions options)
      : application_(std::move(application)), options_(std::move(options)) {}

  int RunMainWindow(const ui::WindowDescription& description, ui::EventDispatch dispatch) override {
    return platform::RunMainWindow(description, {message_boxes_, folder_chooser_, url_opener_, http_}, dispatch,
                                   options_);
  }

 private:
  std::unique_ptr<platform::DesktopApplication> application_;
  platform::StartupOptions options_;
  platform::QtMessageBoxes message_boxes_;
  platform::QtFolderChooser folder_chooser_;
  platform::QtUrlOpener url_opener_;
  platform::CurlHttpClient http_;
};

}  // namespace

std::unique_ptr<Desktop> OpenDesktop(int& argc, char** argv) {
  auto application = platform::DesktopApplication::Open(argc, argv);
  // Without a display there is no window to build.
  if (!application) return nullptr;
  return std::make_unique<QtDesktop>(std::move(application), platform::ParseDeveloperOptions(argc, argv));
}

}  // namespace velmora::app
