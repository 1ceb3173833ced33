// SPDX-License-Identifier: MIT
// Which handler each control event runs. The toolkit backend reports events by control
// name; DispatchEvent looks the binding up, so the whole wiring is one table.
#pragma once

#include <span>
#include <string_view>

#include "ui/app_context.h"
#include "ui/control_event.h"

namespace velmora::app {

struct EventBinding {
  std::string_view control;  // ui::kMainWindow for the main window's own events
  ui::ControlEvent event;
  ui::Handler handler;
};

std::span<const EventBinding> EventWiring();

// Runs the handler bound to `event` of `control`; false when no handler is bound to it. The
// program's ui::EventDispatch.
bool DispatchEvent(ui::AppContext& context, std::string_view control, ui::ControlEvent event);

}  // namespace velmora::app
