// The window-level handlers against the in-memory window and scripted services.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/control_names.h"
#include "app/event_wiring.h"
#include "app/window_description.h"
#include "app/window_handlers.h"
#include "chapters/folder_picker.h"
#include "tests/support/scripted_services.h"
#include "velmora/config.h"

namespace velmora::app {
namespace {

using testing::ScriptedApp;

// Three frame heights, zero among them, must all give the same 424-pixel client area, so the outer
// size the handler sets has to follow frame_height. The fake's frame_height is set before
// SetUpMainWindow runs because the handler reads it.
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
  // Records how the version label looked and how many pending events had been processed at the
  // moment of the capture, then returns the base capture so the picture stays the fake's usual
  // one.
  std::string CaptureControlRect(std::string_view control) override {
    label_visible_at_capture = fake_label(control).visible;
    events_processed_before_capture = pending_events_processed;
    return FakeWindow::CaptureControlRect(control);
  }
  // These defaults are the opposite of what the test expects, so a handler that never captures
  // fails both checks.
  bool label_visible_at_capture = true;
  int events_processed_before_capture = 0;
};

// The expected order is to hide the label, process one pending event, capture its rectangle, use
// that as its background, show it with the version caption and then focus the ad text box.
TEST(ShowVersionLabel, CapturesTheBannerWhileTheLabelIsHiddenThenShowsTheVersion) {
  CaptureWatchingWindow window;
  testing::ScriptedApp services;
  // The context is built by hand because the window must be the recording subclass; the
  // ScriptedApp supplies only the services.
  AppContext context{window, services.message_boxes, services.folder_chooser, services.url_opener, services.http};

  ShowVersionLabel(context);

  const testing::FakeLabel& label = window.fake_label(controls::kVersionLabel);
  EXPECT_FALSE(window.label_visible_at_capture);
  // Exactly one event is processed between hiding and capturing, so the hidden label is already
  // gone from the pixels that become its own background.
  EXPECT_EQ(window.events_processed_before_capture, 1);
  EXPECT_EQ(window.captures, std::vector<std::string>{std::string(controls::kVersionLabel)});
  EXPECT_EQ(label.background, "captured-pixels");
  EXPECT_EQ(label.visibility_changes, (std::vector<bool>{false, true}));
  EXPECT_EQ(label.caption, "v1.03");
  EXPECT_EQ(window.focus, controls::kAdTextBox);
  EXPECT_TRUE(services.message_boxes.shown.empty());
}

// An empty capture keeps the earlier background instead of replacing it with nothing, but the
// label is still shown and captioned.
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

// The address is opened whether the opener succeeds or not, and a failure shows no message box.
TEST(OpenAuthorSite, OpensTheSiteAndIgnoresAFailure) {
  for (const bool succeed : {true, false}) {
    ScriptedApp app;
    app.url_opener.succeed = succeed;
    OpenAuthorSite(app.context);
    EXPECT_EQ(app.url_opener.opened, std::vector<std::string>{config::kAuthorSiteAddress});
    EXPECT_TRUE(app.message_boxes.shown.empty());
  }
}

// One app is used for true, false, true, so each call has to both set and clear always-on-top.
TEST(ApplyAlwaysOnTop, FollowsTheCheckBox) {
  ScriptedApp app;
  for (const bool ticked : {true, false, true}) {
    app.window.fake_toggle(controls::kAlwaysOnTopBox).checked = ticked;
    ApplyAlwaysOnTop(app.context);
    EXPECT_EQ(app.window.always_on_top, ticked);
  }
}

// The caption stays empty because SetUpMainWindow never ran, which shows ExitProgram sets nothing
// besides the destroy request.
TEST(ExitProgram, OnlyRequestsTheDestruction) {
  ScriptedApp app;
  ExitProgram(app.context);
  EXPECT_TRUE(app.window.destroy_requested);
  EXPECT_TRUE(app.window.caption.empty());
  EXPECT_TRUE(app.message_boxes.shown.empty());
}

// PickerStartDirectory is global state that outlives the test; a second release with nothing held
// must stay a no-op.
TEST(ReleaseAtExit, ForgetsThePickerStartDirectory) {
  chapters::PickerStartDirectory = "/home/reader/novels";
  ReleaseAtExit();
  EXPECT_FALSE(chapters::PickerStartDirectory.has_value());
  ReleaseAtExit();  // nothing held: nothing happens
  EXPECT_FALSE(chapters::PickerStartDirectory.has_value());
}

// A fresh app is used for the negative cases so the first destroy request cannot hide a wrong one.
// A bound control with the wrong event, an unbound control and an unknown name all return false
// and run nothing.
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
