// SPDX-License-Identifier: MIT
// The handlers of the main window's own events and of its window-level controls, bound as the
// program binds them: what the Win32 window's tests run behind the window.
#pragma once

#include <string_view>

#include "handlers/window_handlers.h"
#include "ui/app_context.h"
#include "ui/control_event.h"
#include "ui/control_names.h"
#include "ui/window_description.h"

namespace velmora::testing {

inline bool WindowLevelDispatch(ui::AppContext& context, std::string_view control, ui::ControlEvent event) {
  using E = ui::ControlEvent;
  namespace controls = ui::controls;
  const struct {
    std::string_view control;
    E event;
    ui::Handler handler;
  } bindings[] = {
      {ui::kMainWindow, E::kCreated, handlers::SetUpMainWindow},
      {ui::kMainWindow, E::kFirstActivation, handlers::ShowVersionLabel},
      {controls::kBanner, E::kLeftButtonDown, handlers::OpenAuthorSite},
      {controls::kAlwaysOnTopBox, E::kClicked, handlers::ApplyAlwaysOnTop},
      {controls::kExitButton, E::kClicked, handlers::ExitProgram},
  };
  for (const auto& binding : bindings) {
    if (binding.control == control && binding.event == event) {
      binding.handler(context);
      return true;
    }
  }
  return false;
}

}  // namespace velmora::testing
