// SPDX-License-Identifier: MIT
// Which handler each event of the library window runs, and the one LibraryState the
// program keeps for them.
#pragma once

#include <span>
#include <string_view>

#include "library/library_handlers.h"
#include "ui/app_context.h"
#include "ui/control_event.h"

namespace velmora::app {

struct LibraryBinding {
  std::string_view control;  // ui::kMainWindow for the window's own events
  ui::ControlEvent event;
  library::LibraryHandler handler;
};

std::span<const LibraryBinding> LibraryWiring();

// Runs the handler bound to `event` of `control` with the program's LibraryState; false when
// none is bound. The library program's ui::EventDispatch.
bool DispatchLibraryEvent(ui::AppContext& context, std::string_view control, ui::ControlEvent event);

}  // namespace velmora::app
