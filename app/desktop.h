// SPDX-License-Identifier: MIT
// The desktop the window program runs on: a window toolkit with its dialogs and browser
// opener, and an HTTP client. The build picks the one of its platform (desktop_qt.cpp on
// Linux); main() knows only this.
#pragma once

#include <memory>
#include <optional>

#include "ui/control_event.h"
#include "ui/window_description.h"

namespace velmora::app {

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Builds the main window from `description`, hands every control event to `dispatch` and
  // runs until the window is gone. Gives ui::kExitNormal, or ui::kExitWindowNotBuilt when the
  // window could not be built (the user has been told).
  virtual int RunMainWindow(const ui::WindowDescription& description, ui::EventDispatch dispatch) = 0;
};

// --help and --version (also -h) answered on standard output where the platform's window
// programs do so (Linux): the exit status then, nothing when the window is to open.
std::optional<int> AnswerInformationOptions(int argc, char** argv);

// Starts the desktop for the program's arguments. nullptr when there is none to show a
// window on (the user has been told); the program then ends with ui::kExitWindowNotBuilt.
std::unique_ptr<Desktop> OpenDesktop(int& argc, char** argv);

}  // namespace velmora::app
