// SPDX-License-Identifier: MIT
#include "app/event_wiring.h"

#include "chapters/chapter_handlers.h"
#include "removal/batch_removal.h"
#include "ui/control_names.h"
#include "ui/window_description.h"
#include "update/update_check.h"
#include "window/window_handlers.h"

namespace velmora::app {
namespace {

using E = ui::ControlEvent;
namespace controls = ui::controls;

// clang-format off
constexpr EventBinding kWiring[] = {
  {ui::kMainWindow,            E::kCreated,         window::SetUpMainWindow},
  {ui::kMainWindow,            E::kFirstActivation, window::ShowVersionLabel},
  {controls::kBanner,          E::kLeftButtonDown,  window::OpenAuthorSite},
  {controls::kAlwaysOnTopBox,  E::kClicked,         window::ApplyAlwaysOnTop},
  {controls::kExitButton,      E::kClicked,         window::ExitProgram},
  {controls::kBrowseButton,    E::kClicked,         chapters::BrowseNovelDirectory},
  {controls::kReadNovelButton, E::kClicked,         chapters::ReadNovel},
  {controls::kRunButton,       E::kClicked,         removal::RunBatchRemoval},
  {controls::kUpdateButton,    E::kClicked,         update::CheckForUpdate},
};
// clang-format on

}  // namespace

std::span<const EventBinding> EventWiring() { return kWiring; }

bool DispatchEvent(ui::AppContext& context, std::string_view control, ui::ControlEvent event) {
  for (const EventBinding& binding : kWiring) {
    if (binding.control == control && binding.event == event) {
      binding.handler(context);
      return true;
    }
  }
  return false;
}

}  // namespace velmora::app
