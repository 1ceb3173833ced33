// SPDX-License-Identifier: MIT
// The desktop program: start-up, the message loop and the exit step.
#include "app/desktop.h"
#include "app/event_wiring.h"
#include "handlers/folder_picker.h"
#include "platform/files.h"
#include "ui/window_description.h"

int main(int argc, char** argv) {
  using namespace velmora;
  // Answered before the desktop is looked for: they need no display.
  if (const std::optional<int> answered = app::AnswerInformationOptions(argc, argv)) return *answered;
  platform::KeepChapterBuffersBetweenChapters();
  const std::unique_ptr<app::Desktop> desktop = app::OpenDesktop(argc, argv);
  if (!desktop) return ui::kExitWindowNotBuilt;
  const int code = desktop->RunMainWindow(ui::MainWindowDescription(), app::DispatchEvent);
  // A window that was never built leaves nothing to release.
  if (code != ui::kExitNormal) return code;
  handlers::ReleasePickerStartDirectory();
  return ui::kExitNormal;
}
