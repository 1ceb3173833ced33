// SPDX-License-Identifier: MIT
// The window-level handlers against the in-memory window and scripted services.
#include "handlers/window_handlers.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/support/scripted_services.h"
#include "ui/control_names.h"
#include "velmora/config.h"

namespace velmora::handlers {
namespace {

namespace controls = ui::controls;

using testing::ScriptedApp;

// Each frame height gets a fresh app. The client height must come out at 424 every time, and the
// caption is set as well.
TEST(SetUpMainWindow, LeavesA424PixelClientAreaWhateverTheFrame) {
  for (const int frame : {24, 30, 0}) {
    ScriptedApp app;
    app.window.frame_height = frame;
    SetUpMainWindow(app.context);
    EXPECT_EQ(app.window.ClientHeight(), 424) << "frame " << frame;
    EXPECT_EQ(app.window.caption, "Velmora v1.03 基础升级版");
  }
}

// Records what the version label looked like at the moment of the capture.
class CaptureWatchingWindow : public testing::FakeWindow {
 public:
  // Notes the label's visibility and how many times pending events had been processed, then does
  // the ordinary capture.
  std::string CaptureControlRect(std::string_view control) override {
    label_visible_at_capture = fake_label(control).visible;
    events_processed_before_capture = pending_events_processed;
    return FakeWindow::CaptureControlRect(control);
  }
  bool label_visible_at_capture = true;
  int events_processed_before_capture = 0;
};

// ShowVersionLabel hides the label and has pending events processed once. It then captures the
// label's rectangle, so the picture shows what lies beneath the label. That picture becomes the
// label's background before the label is shown with the version, and focus goes to the ad text
// box.
TEST(ShowVersionLabel, CapturesTheBannerWhileTheLabelIsHiddenThenShowsTheVersion) {
  CaptureWatchingWindow window;
  testing::ScriptedApp services;
  ui::AppContext context{window, services.message_boxes, services.folder_chooser, services.url_opener, services.http};

  ShowVersionLabel(context);

  const testing::FakeLabel& label = window.fake_label(controls::kVersionLabel);
  EXPECT_FALSE(window.label_visible_at_capture);
  EXPECT_EQ(window.events_processed_before_capture, 1);
  EXPECT_EQ(window.captures, std::vector<std::string>{std::string(controls::kVersionLabel)});
  EXPECT_EQ(label.background, "captured-pixels");
  EXPECT_EQ(label.visibility_changes, (std::vector<bool>{false, true}));
  EXPECT_EQ(label.caption, "v1.03");
  EXPECT_EQ(window.focus, controls::kAdTextBox);
  EXPECT_TRUE(services.message_boxes.shown.empty());
}

// An empty captured picture leaves the earlier background in place; the label is still shown with
// its caption.
TEST(ShowVersionLabel, NoCaptureLeavesThePlainBackground) {
  ScriptedApp app;
  app.window.captured_picture.clear();
  app.window.fake_label(controls::kVersionLabel).background = "earlier";
  ShowVersionLabel(app.context);
  const testing::FakeLabel& label = app.window.fake_label(controls::kVersionLabel);
  EXPECT_EQ(label.background, "earlier");
  EXPECT_TRUE(label.visible);
  EXPECT_EQ(label.caption, "v1.03");
}

// Neither a successful nor a failed open produces a message box.
TEST(OpenAuthorSite, OpensTheSiteAndIgnoresAFailure) {
  for (const bool succeed : {true, false}) {
    ScriptedApp app;
    app.url_opener.succeed = succeed;
    OpenAuthorSite(app.context);
    EXPECT_EQ(app.url_opener.opened, std::vector<std::string>{config::kAuthorSiteAddress});
    EXPECT_TRUE(app.message_boxes.shown.empty());
  }
}

// One app is toggled on, off and on again, so both directions are checked on a window already
// changed.
TEST(ApplyAlwaysOnTop, FollowsTheCheckBox) {
  ScriptedApp app;
  for (const bool ticked : {true, false, true}) {
    app.window.fake_toggle(controls::kAlwaysOnTopBox).checked = ticked;
    ApplyAlwaysOnTop(app.context);
    EXPECT_EQ(app.window.always_on_top, ticked);
  }
}

// Exiting only asks for destruction: the caption stays empty and no box is shown.
TEST(ExitProgram, OnlyRequestsTheDestruction) {
  ScriptedApp app;
  ExitProgram(app.context);
  EXPECT_TRUE(app.window.destroy_requested);
  EXPECT_TRUE(app.window.caption.empty());
  EXPECT_TRUE(app.message_boxes.shown.empty());
}

// For the 450-pixel rows the result minus the frame is always 424. For example, 450 outer and 426
// client give a 24-pixel frame and a height of 448. The extreme rows expect the outer height back
// unchanged.
TEST(AdjustedWindowHeight, LeavesA424PixelClientArea) {
  const struct {
    const char* label;
    int outer, client, expected;
  } cases[] = {
      {"frame of 24 px", 450, 426, 448},
      {"frame of 30 px", 450, 420, 454},
      {"no frame", 450, 450, 424},
      {"beyond int range is pinned", INT_MAX, 0, INT_MAX},
      {"below int range is pinned", INT_MIN, 0, INT_MIN},
  };
  for (const auto& c : cases) {
    const int height = AdjustedWindowHeight(c.outer, c.client);
    EXPECT_EQ(height, c.expected) << c.label;
    if (c.outer == 450) {
      EXPECT_EQ(height - (c.outer - c.client), 424) << c.label;
    }
  }
}

}  // namespace
}  // namespace velmora::handlers
