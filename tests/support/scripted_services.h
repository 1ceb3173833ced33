// SPDX-License-Identifier: MIT
// Scripted stand-ins for the modal and outside-world services: each records what it was
// asked and answers from a queue the test fills beforehand.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/services.h"
#include "tests/support/fake_window.h"
#include "ui/app_context.h"

namespace velmora::testing {

struct ShownMessage {
  std::string text;
  std::string title;
  unsigned style = 0;
};

class ScriptedMessageBoxes : public platform::MessageBoxes {
 public:
  int Show(std::string_view text, std::string_view title, unsigned style) override;
  std::deque<int> answers;  // button identifiers; OK (1) once the queue is empty
  std::vector<ShownMessage> shown;
};

class ScriptedFolderDialog : public platform::FolderDialog {
 public:
  void SelectPath(std::string_view path) override { selected.emplace_back(path); }
  std::vector<std::string> selected;
};

class ScriptedFolderChooser : public platform::FolderChooser {
 public:
  std::optional<std::string> Choose(const platform::FolderRequest& request,
                                    const std::function<void(platform::FolderDialog&)>& on_initialized) override;
  std::deque<std::optional<std::string>> answers;  // nullopt: cancelled; cancelled once empty
  // When set, the user: browses the request's folders and gives the answer, in place of
  // `answers`.
  std::function<std::optional<std::string>(const platform::FolderRequest&)> browse;
  std::vector<platform::FolderRequest> requests;
  ScriptedFolderDialog dialog;  // what the initialisation callback did to the dialog
};

class RecordingUrlOpener : public platform::UrlOpener {
 public:
  bool Open(std::string_view address) override;
  bool succeed = true;
  std::vector<std::string> opened;
};

class ScriptedHttpClient : public platform::HttpClient {
 public:
  std::string Get(std::string_view address) override;
  std::deque<std::string> bodies;  // empty body once the queue is empty
  std::vector<std::string> requested;
};

// A fake window and every scripted service, wired into one AppContext.
struct ScriptedApp {
  FakeWindow window;
  ScriptedMessageBoxes message_boxes;
  ScriptedFolderChooser folder_chooser;
  RecordingUrlOpener url_opener;
  ScriptedHttpClient http;
  ui::AppContext context{window, message_boxes, folder_chooser, url_opener, http};
};

}  // namespace velmora::testing
