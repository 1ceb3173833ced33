// SPDX-License-Identifier: MIT
#include "app/library_wiring.h"

#include "ui/library_window.h"
#include "ui/window_description.h"

namespace velmora::app {
namespace {

using E = ui::ControlEvent;
namespace names = ui::library;

// clang-format off
constexpr LibraryBinding kWiring[] = {
  {ui::kMainWindow,       E::kCreated, library::SetUpLibraryWindow},
  {names::kChooseButton,  E::kClicked, library::ChooseLibrary},
  {names::kAddAdButton,   E::kClicked, library::AddAd},
  {names::kPreviewButton, E::kClicked, library::PreviewAds},
  {names::kCleanButton,   E::kClicked, library::CleanLibrary},
  {names::kStopButton,    E::kClicked, library::StopWork},
  {names::kUndoButton,    E::kClicked, library::UndoLastCleaning},
};
// clang-format on

}  // namespace

// Same rows, in the same order, that DispatchLibraryEvent scans.
std::span<const LibraryBinding> LibraryWiring() { return kWiring; }

// The first match wins among the seven rows, as in DispatchEvent; the matching handler gets the
// context and the one shared state.
bool DispatchLibraryEvent(ui::AppContext& context, std::string_view control, ui::ControlEvent event) {
  // What the window shows between events, for as long as the program runs.
  static library::LibraryState state;
  // The static is built on the first call, whatever the event, and every later handler sees what
  // earlier ones left in it.
  for (const LibraryBinding& binding : kWiring) {
    if (binding.control == control && binding.event == event) {
      binding.handler(context, state);
      return true;
    }
  }
  // False leaves the state as it was.
  return false;
}

}  // namespace velmora::app
