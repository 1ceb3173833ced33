// SPDX-License-Identifier: MIT
#include "app/event_wiring.h"

#include "handlers/batch_removal.h"
#include "handlers/chapter_handlers.h"
#include "handlers/update_check.h"
#include "handlers/window_handlers.h"
#include "ui/control_names.h"
#include "ui/window_description.h"

namespace velmora::app {
namespace {

using E = ui::ControlEvent;
namespace controls = ui::controls;

// clang-format off
constexpr EventBinding kWiring[] = {
  {ui::kMainWindow,            E::kCreated,         handlers::SetUpMainWindow},
  {ui::kMainWindow,            E::kFirstActivation, handlers::ShowVersionLabel},
  {controls::kBanner,          E::kLeftButtonDown,  handlers::OpenAuthorSite},
  {controls::kAlwaysOnTopBox,  E::kClicked,         handlers::ApplyAlwaysOnTop},
  {controls::kExitButton,      E::kClicked,         handlers::ExitProgram},
  {controls::kBrowseButton,    E::kClicked,         handlers::BrowseNovelDirectory},
  {controls::kReadNovelButton, E::kClicked,         handlers::ReadNovel},
  {controls::kRunButton,       E::kClicked,         handlers::RunBatchRemoval},
  {controls::kUpdateButton,    E::kClicked,         handlers::CheckForUpdate},
};
// clang-format on

}  // namespace

// A view of the static table, valid for the whole run; it has the same rows, in the same order,
// that DispatchEvent scans.
std::span<const EventBinding> EventWiring() { return kWiring; }

// Scans the nine rows in order and runs only the first whose control name and event both match, so
// a later duplicate row is never reached; a click on kRunButton, for instance, runs
// RunBatchRemoval and gives true.
bool DispatchEvent(ui::AppContext& context, std::string_view control, ui::ControlEvent event) {
  for (const EventBinding& binding : kWiring) {
    if (binding.control == control && binding.event == event) {
      binding.handler(context);
      return true;
    }
  }
  // Unbound pairs, such as a click on ui::kMainWindow, run nothing.
  return false;
}

}  // namespace velmora::app
