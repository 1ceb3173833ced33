// SPDX-License-Identifier: MIT
// The wiring table: which handler each control event runs, held to what a table of the
// window's events must be.
#include "app/event_wiring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "tests/support/scripted_services.h"
#include "ui/control_names.h"
#include "ui/window_description.h"

namespace velmora::app {
namespace {

using testing::ScriptedApp;
using ui::ControlEvent;
using ui::kMainWindow;
namespace controls = ui::controls;

// Whether `event` can come from a control of `kind`: a click from what is clicked (a button
// or a toggle), a press of the left button from what is pressed rather than clicked (the
// banner, a label, a link).
bool Fits(ControlEvent event, ui::ControlKind kind) {
  using K = ui::ControlKind;
  switch (event) {
    case ControlEvent::kClicked:
      return kind == K::kButton || kind == K::kCheckBox || kind == K::kRadioButton;
    case ControlEvent::kLeftButtonDown:
      return kind == K::kPictureBox || kind == K::kLabel || kind == K::kHyperlink;
    case ControlEvent::kCreated:
    case ControlEvent::kFirstActivation:
      return false;  // the main window's own
  }
  return false;
}

TEST(EventWiring, BindsOnlyControlsOfTheWindowWithEventsTheirKindGives) {
  const ui::WindowDescription& description = ui::MainWindowDescription();
  ASSERT_FALSE(EventWiring().empty());
  for (const EventBinding& binding : EventWiring()) {
    SCOPED_TRACE(std::string(binding.control));
    EXPECT_NE(binding.handler, nullptr);
    if (binding.control == kMainWindow) {
      EXPECT_TRUE(binding.event == ControlEvent::kCreated || binding.event == ControlEvent::kFirstActivation);
      continue;
    }
    const ui::ControlRow* row = ui::FindControl(description, binding.control);
    ASSERT_NE(row, nullptr) << "no such control";
    EXPECT_TRUE(Fits(binding.event, row->kind)) << "event " << static_cast<int>(binding.event);
  }
}

TEST(EventWiring, BindsNoControlAndEventTwice) {
  const auto wiring = EventWiring();
  for (auto it = wiring.begin(); it != wiring.end(); ++it) {
    const auto again = std::find_if(std::next(it), wiring.end(), [&](const EventBinding& binding) {
      return binding.control == it->control && binding.event == it->event;
    });
    EXPECT_EQ(again, wiring.end()) << it->control;
  }
}

// The window has no dead button: a click on each runs a handler.
TEST(EventWiring, EveryButtonOfTheWindowIsBoundToItsClick) {
  for (const ui::ControlRow& row : ui::MainWindowDescription().controls) {
    if (row.kind != ui::ControlKind::kButton) continue;
    const auto wiring = EventWiring();
    EXPECT_NE(std::find_if(wiring.begin(), wiring.end(),
                           [&](const EventBinding& binding) {
                             return binding.control == row.name && binding.event == ControlEvent::kClicked;
                           }),
              wiring.end())
        << row.name;
  }
}

// The window is set up when built and shows its version on first activation.
TEST(EventWiring, BindsTheMainWindowsOwnEvents) {
  for (const ControlEvent event : {ControlEvent::kCreated, ControlEvent::kFirstActivation}) {
    const auto wiring = EventWiring();
    EXPECT_NE(std::find_if(wiring.begin(), wiring.end(),
                           [&](const EventBinding& binding) {
                             return binding.control == kMainWindow && binding.event == event;
                           }),
              wiring.end())
        << static_cast<int>(event);
  }
}

TEST(DispatchEvent, RunsTheBoundHandlerOnly) {
  ScriptedApp app;
  EXPECT_TRUE(DispatchEvent(app.context, controls::kExitButton, ControlEvent::kClicked));
  EXPECT_TRUE(app.window.destroy_requested);

  ScriptedApp other;
  EXPECT_FALSE(DispatchEvent(other.context, controls::kExitButton, ControlEvent::kLeftButtonDown));
  EXPECT_FALSE(DispatchEvent(other.context, controls::kVersionLabel, ControlEvent::kLeftButtonDown));
  EXPECT_FALSE(DispatchEvent(other.context, "单选框1", ControlEvent::kClicked));
  EXPECT_FALSE(other.window.destroy_requested);
  EXPECT_TRUE(other.url_opener.opened.empty());

  EXPECT_TRUE(DispatchEvent(other.context, controls::kBanner, ControlEvent::kLeftButtonDown));
  EXPECT_EQ(other.url_opener.opened.size(), 1u);
}

}  // namespace
}  // namespace velmora::app
