// The desktop program: start-up, the message loop and the exit step.
#include "app/window_description.h"
#include "app/window_handlers.h"
#include "platform/curl_http_client.h"
#include "platform/qt/qt_dialogs.h"
#include "platform/qt/qt_startup.h"
#include "platform/qt/qt_url_opener.h"

int main(int argc, char** argv) {
  using namespace velmora;
  const auto desktop = platform::DesktopApplication::Open(argc, argv);
  // Without a display there is no window to build.
  if (!desktop) return platform::kExitWindowNotBuilt;
  platform::QtMessageBoxes message_boxes;
  platform::QtFolderChooser folder_chooser;
  platform::QtUrlOpener url_opener;
  platform::CurlHttpClient http;
  const int code =
      platform::RunMainWindow(app::MainWindowDescription(), {message_boxes, folder_chooser, url_opener, http},
                              platform::ParseDeveloperOptions(argc, argv));
  // A window that was never built leaves nothing to release.
  if (code != platform::kExitNormal) return code;
  app::ReleaseAtExit();
  return platform::kExitNormal;
}
