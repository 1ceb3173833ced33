// SPDX-License-Identifier: MIT
// What a handler works with: the main window and the platform services. Handlers take it
// as their only argument, so a test can hand them a scripted window and scripted dialogs.
#pragma once

#include "platform/services.h"
#include "platform/window.h"

namespace velmora::ui {

struct AppContext {
  platform::Window& window;
  platform::MessageBoxes& message_boxes;
  platform::FolderChooser& folder_chooser;
  platform::UrlOpener& url_opener;
  platform::HttpClient& http;
};

using Handler = void (*)(AppContext&);

}  // namespace velmora::ui
