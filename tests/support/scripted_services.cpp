// SPDX-License-Identifier: MIT
#include "tests/support/scripted_services.h"

namespace velmora::testing {

// Every call is recorded, even once the queue is empty and platform::kButtonOk is returned.
int ScriptedMessageBoxes::Show(std::string_view text, std::string_view title, unsigned style) {
  shown.push_back({std::string(text), std::string(title), style});
  if (answers.empty()) return platform::kButtonOk;
  const int answer = answers.front();
  answers.pop_front();
  return answer;
}

// The initialisation callback runs on the recording dialog before any answer is chosen. When
// `browse` is set it takes precedence over `answers`, and cancelled is returned once the queue is
// empty.
std::optional<std::string> ScriptedFolderChooser::Choose(
    const platform::FolderRequest& request, const std::function<void(platform::FolderDialog&)>& on_initialized) {
  requests.push_back(request);
  if (on_initialized) on_initialized(dialog);
  if (browse) return browse(request);
  if (answers.empty()) return std::nullopt;
  auto answer = answers.front();
  answers.pop_front();
  return answer;
}

bool RecordingUrlOpener::Open(std::string_view address) {
  opened.emplace_back(address);
  return succeed;
}

// Every address is recorded; once `bodies` runs out, each further Get returns an empty string.
std::string ScriptedHttpClient::Get(std::string_view address) {
  requested.emplace_back(address);
  if (bodies.empty()) return {};
  std::string body = std::move(bodies.front());
  bodies.pop_front();
  return body;
}

}  // namespace velmora::testing
