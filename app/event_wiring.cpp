#include "app/event_wiring.h"

#include "app/control_names.h"
#include "app/window_description.h"
#include "app/window_handlers.h"
#include "chapters/chapter_handlers.h"
#include "removal/batch_removal.h"
#include "update/update_check.h"

namespace velmora::app {
namespace {

using E = ControlEvent;

// clang-format off
constexpr EventBinding kWiring[] = {
  {kMainWindow,                E::kCreated,         SetUpMainWindow},
  {kMainWindow,                E::kFirstActivation, ShowVersionLabel},
  {controls::kBanner,          E::kLeftButtonDown,  OpenAuthorSite},
  {controls::kAlwaysOnTopBox,  E::kClicked,         ApplyAlwaysOnTop},
  {controls::kExitButton,      E::kClicked,         ExitProgram},
  {controls::kBrowseButton,    E::kClicked,         chapters::BrowseNovelDirectory},
  {controls::kReadNovelButton, E::kClicked,         chapters::ReadNovel},
  {controls::kRunButton,       E::kClicked,         removal::RunBatchRemoval},
  {controls::kUpdateButton,    E::kClicked,         update::CheckForUpdate},
};
// clang-format on

}  // namespace

std::span<const EventBinding> EventWiring() { return kWiring; }

bool DispatchEvent(AppContext& context, std::string_view control, ControlEvent event) {
  for (const EventBinding& binding : kWiring) {
    if (binding.control == control && binding.event == event) {
      binding.handler(context);
      return true;
    }
  }
  return false;
}

}  // namespace velmora::app
