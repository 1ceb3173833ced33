// SPDX-License-Identifier: MIT
// velmora-library: the library window, on the same desktop as the main window.
#include "app/desktop.h"
#include "app/library_wiring.h"
#include "handlers/folder_picker.h"
#include "platform/files.h"
#include "ui/window_description.h"

int main(int argc, char** argv) {
  using namespace velmora;
  platform::KeepChapterBuffersBetweenChapters();
  const std::unique_ptr<app::Desktop> desktop = app::OpenDesktop(argc, argv);
  if (!desktop) return ui::kExitWindowNotBuilt;
  const int code = desktop->RunMainWindow(ui::LibraryWindowDescription(), app::DispatchLibraryEvent);
  if (code != ui::kExitNormal) return code;
  handlers::ReleasePickerStartDirectory();
  return ui::kExitNormal;
}
