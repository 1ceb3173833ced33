// SPDX-License-Identifier: MIT
// The wiring table: which handler each control event runs.
#include "app/event_wiring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "handlers/batch_removal.h"
#include "handlers/chapter_handlers.h"
#include "handlers/update_check.h"
#include "handlers/window_handlers.h"
#include "tests/support/scripted_services.h"
#include "ui/control_names.h"
#include "ui/window_description.h"

namespace velmora::app {
namespace {

using testing::ScriptedApp;
using ui::ControlEvent;
using ui::kMainWindow;
namespace controls = ui::controls;

TEST(EventWiring, BindsExactlyTheNineEvents) {
  using E = ControlEvent;
  const struct {
    std::string_view control;
    ControlEvent event;
    ui::Handler handler;
  } expected[] = {
      {kMainWindow, E::kCreated, handlers::SetUpMainWindow},
      {kMainWindow, E::kFirstActivation, handlers::ShowVersionLabel},
      {controls::kBanner, E::kLeftButtonDown, handlers::OpenAuthorSite},
      {controls::kAlwaysOnTopBox, E::kClicked, handlers::ApplyAlwaysOnTop},
      {controls::kExitButton, E::kClicked, handlers::ExitProgram},
      {controls::kBrowseButton, E::kClicked, handlers::BrowseNovelDirectory},
      {controls::kReadNovelButton, E::kClicked, handlers::ReadNovel},
      {controls::kRunButton, E::kClicked, handlers::RunBatchRemoval},
      {controls::kUpdateButton, E::kClicked, handlers::CheckForUpdate},
  };
  ASSERT_EQ(EventWiring().size(), std::size(expected));
  for (const auto& e : expected) {
    const auto it = std::find_if(EventWiring().begin(), EventWiring().end(), [&](const EventBinding& binding) {
      return binding.control == e.control && binding.event == e.event;
    });
    ASSERT_NE(it, EventWiring().end()) << e.control;
    EXPECT_EQ(it->handler, e.handler) << e.control;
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
