// Which handler each control event runs. The toolkit backend reports events by control
// name; DispatchEvent looks the binding up, so the whole wiring is one table.
#pragma once

#include <span>
#include <string_view>

#include "app/app_context.h"

namespace velmora::app {

enum class ControlEvent {
  kCreated,          // main window: built, still hidden
  kFirstActivation,  // main window: activated for the first time after it was shown
  kLeftButtonDown,   // the left mouse button pressed on the control
  kClicked,          // a button's click: mouse click or Space, after a toggle flipped
};

struct EventBinding {
  std::string_view control;  // kMainWindow for the main window's own events
  ControlEvent event;
  Handler handler;
};

std::span<const EventBinding> EventWiring();

// Runs the handler bound to `event` of `control`; false when no handler is bound to it.
bool DispatchEvent(AppContext& context, std::string_view control, ControlEvent event);

}  // namespace velmora::app
