// SPDX-License-Identifier: MIT
// What a handler works with: the main window, the platform services and what the handlers
// keep from one event to the next. Handlers take it as their only argument, so a test can
// hand them a scripted window and scripted dialogs, and starts from a fresh state.
#pragma once

#include <optional>
#include <string>

#include "platform/services.h"
#include "platform/window.h"

namespace velmora::ui {

// A folder as the browse button last picked it: what 编辑框1 was given, and the bytes it
// stands for.
struct PickedDirectory {
  std::string display;
  std::string native;
};

struct AppContext {
  platform::Window& window;
  platform::MessageBoxes& message_boxes;
  platform::FolderChooser& folder_chooser;
  platform::UrlOpener& url_opener;
  platform::HttpClient& http;
  // Kept beside 编辑框1 for the read button; replaced by every pick. None until the first.
  std::optional<PickedDirectory> last_pick{};
  // The browse button's chooser is open.
  bool choosing_folder = false;
};

using Handler = void (*)(AppContext&);

}  // namespace velmora::ui
