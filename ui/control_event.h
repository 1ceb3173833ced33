// SPDX-License-Identifier: MIT
// How the window toolkit tells the program what happened: an event of a control, addressed by
// the control's name, handed to the dispatch the program gives it.
#pragma once

#include <string_view>

#include "ui/app_context.h"

namespace velmora::ui {

enum class ControlEvent {
  kCreated,          // main window: built, still hidden
  kFirstActivation,  // main window: activated for the first time after it was shown
  kLeftButtonDown,   // the left mouse button pressed on the control
  kClicked,          // a button's click: mouse click or Space, after a toggle flipped
};

// Runs what is bound to `event` of `control` (kMainWindow for the main window's own events);
// false when nothing is.
using EventDispatch = bool (*)(AppContext& context, std::string_view control, ControlEvent event);

}  // namespace velmora::ui
