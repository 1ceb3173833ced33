// SPDX-License-Identifier: MIT
// The window description as data and the rules that follow from it, without a toolkit.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ui/control_names.h"
#include "ui/window_description.h"

namespace velmora::ui {
namespace {

// Control throws with the missing name instead of returning null, so a mistyped name fails the
// test rather than dereferencing a null pointer.
const WindowDescription& Window() { return MainWindowDescription(); }

const ControlRow& Control(std::string_view name) {
  const ControlRow* control = FindControl(Window(), name);
  if (control == nullptr) throw std::invalid_argument(std::string(name));
  return *control;
}

TEST(WindowDescription, HasThirtyOneUniquelyNamedControlsInsideEarlierContainers) {
  EXPECT_EQ(Window().controls.size(), 31u);
  std::set<std::string_view> names;
  // The main window is the only container known before the first row; a row may sit only in it or
  // in a container row listed earlier, so row order matters.
  std::set<std::string_view> containers{kMainWindow};
  for (const ControlRow& control : Window().controls) {
    EXPECT_TRUE(names.insert(control.name).second) << control.name;
    EXPECT_TRUE(containers.contains(control.container)) << control.name << " in " << control.container;
    // Only these three kinds become containers, which is why a label hosting a control is refused
    // in the problems test.
    if (control.kind == ControlKind::kPictureBox || control.kind == ControlKind::kGroupBox ||
        control.kind == ControlKind::kShapeBox) {
      containers.insert(control.name);
    }
  }
}

TEST(WindowDescription, EveryNamedControlHasTheKindItsHandlersExpect) {
  const struct {
    std::string_view name;
    ControlKind kind;
  } cases[] = {
      {controls::kBanner, ControlKind::kPictureBox},          {controls::kVersionLabel, ControlKind::kLabel},
      {controls::kAlwaysOnTopBox, ControlKind::kCheckBox},    {controls::kNovelDirectoryBox, ControlKind::kEditBox},
      {controls::kBrowseButton, ControlKind::kButton},        {controls::kReadNovelButton, ControlKind::kButton},
      {controls::kChapterList, ControlKind::kListBox},        {controls::kChapterCountLabel, ControlKind::kLabel},
      {controls::kAdTextBox, ControlKind::kEditBox},          {controls::kDeleteModeRadio, ControlKind::kRadioButton},
      {controls::kMarkModeRadio, ControlKind::kRadioButton},  {controls::kHalfWidthRadio, ControlKind::kRadioButton},
      {controls::kFullWidthRadio, ControlKind::kRadioButton}, {controls::kProgressBar, ControlKind::kProgressBar},
      {controls::kRunButton, ControlKind::kButton},           {controls::kExitButton, ControlKind::kButton},
      {controls::kUpdateButton, ControlKind::kButton},        {controls::kAuthorLink, ControlKind::kHyperlink},
  };
  for (const auto& c : cases) EXPECT_EQ(Control(c.name).kind, c.kind) << c.name;
}

TEST(WindowDescription, FocusOrderVisitsEveryTabControlOnce) {
  // Multisets rather than sets, so a stop listed twice or a Tab-style control left out makes the
  // two differ: each kTabStop control is in focus_order exactly once and nothing else is.
  std::multiset<std::string_view> stops(Window().focus_order.begin(), Window().focus_order.end());
  std::multiset<std::string_view> tab_controls;
  for (const ControlRow& control : Window().controls) {
    if (control.style & kTabStop) tab_controls.insert(control.name);
  }
  EXPECT_EQ(stops, tab_controls);
  EXPECT_EQ(Window().focus_order.front(), "编辑框1");
  EXPECT_EQ(Window().focus_order.back(), "单选框4");
}

TEST(WindowDescription, ProblemsThatKeepABackendFromBuildingItAreNamed) {
  const platform::Result<void> real = CheckDescription(Window());
  EXPECT_TRUE(real.ok()) << real.error().text;
  // Each broken description reuses the real window frame with a few hand-made rows;
  // CheckDescription must refuse it with code 0 and an error text that contains the offending
  // name.
  const ControlRow twice[] = {{"按钮1", ControlKind::kButton, kMainWindow, {0, 0, 10, 10}, ".."},
                              {"按钮1", ControlKind::kButton, kMainWindow, {0, 20, 10, 10}, ".."}};
  const ControlRow outside[] = {{"按钮1", ControlKind::kButton, "分组框9", {0, 0, 10, 10}, ".."}};
  // The group box exists but is described after the button inside it, so the check has to enforce
  // order, not mere presence.
  const ControlRow container_later[] = {{"按钮1", ControlKind::kButton, "分组框1", {0, 0, 10, 10}, ".."},
                                        {"分组框1", ControlKind::kGroupBox, kMainWindow, {0, 0, 50, 50}, ""}};
  const ControlRow not_a_container[] = {{"标签1", ControlKind::kLabel, kMainWindow, {0, 0, 10, 10}, ""},
                                        {"按钮1", ControlKind::kButton, "标签1", {0, 0, 10, 10}, ".."}};
  const ControlRow plain_button[] = {{"按钮1", ControlKind::kButton, kMainWindow, {0, 0, 10, 10}, ".."}};
  // plain_button's row sets no style, so listing its control as a focus stop must be refused.
  const std::string_view stop[] = {"按钮1"};
  const struct {
    const char* label;
    WindowDescription description;
    std::string_view named;
  } cases[] = {
      {"a name used twice", {Window().window, twice, {}}, "按钮1 is used twice"},
      {"a container nobody described", {Window().window, outside, {}}, "分组框9"},
      {"a container described after its control", {Window().window, container_later, {}}, "分组框1"},
      {"a label is no container", {Window().window, not_a_container, {}}, "标签1"},
      {"a focus stop that is no Tab control", {Window().window, plain_button, stop}, "focus stop 按钮1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const platform::Result<void> checked = CheckDescription(c.description);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().code, 0);
    EXPECT_NE(checked.error().text.find(c.named), std::string::npos) << checked.error().text;
  }
}

TEST(WindowDescription, LayoutFactsTheSetUpRelies) {
  // The client area of 424 px ends 8 px below the lowest controls.
  const auto bottom = [](std::string_view name) { return Control(name).geometry.top + Control(name).geometry.height; };
  EXPECT_EQ(bottom("分组框1"), 416);
  EXPECT_EQ(bottom("分组框4"), 416);
  // The outer size 564 by 450 is the same size the centring test passes to CentredPosition.
  EXPECT_EQ(Window().window.width, 564);
  EXPECT_EQ(Window().window.height, 450);
  EXPECT_TRUE(Window().window.caption.empty());
  EXPECT_EQ(Control(controls::kBanner).geometry, (Geometry{0, 0, 560, 88}));
  // Both sit on their group's top edge.
  EXPECT_EQ(Control(controls::kAlwaysOnTopBox).geometry.top, 0);
  EXPECT_EQ(Control(controls::kAuthorLink).geometry.top, 0);
  EXPECT_EQ(Control(controls::kVersionLabel).container, controls::kBanner);
  EXPECT_EQ(Control(controls::kVersionLabel).text_color, kRed);
  EXPECT_EQ(Control(controls::kChapterCountLabel).caption, "章节数： 0 篇");
}

// Height is clamped to 0..32627 and progress to 0..100: 150 gives 150 and 100, 32628 gives 32627
// and 100, and INT_MIN and INT_MAX land on the bounds without wrapping.
TEST(WindowRules, ClampsHeightAndProgress) {
  const struct {
    int value, height, progress;
  } cases[] = {
      {-5, 0, 0},          {0, 0, 0},           {37, 37, 37},        {100, 100, 100}, {150, 150, 100},
      {32627, 32627, 100}, {32628, 32627, 100}, {40000, 32627, 100}, {INT_MIN, 0, 0}, {INT_MAX, 32627, 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClampWindowHeight(c.value), c.height) << c.value;
    EXPECT_EQ(ClampProgressPosition(c.value), c.progress) << c.value;
  }
}

// Each coordinate is (screen minus window) / 2 with C++ truncation: (1024 - 564) / 2 = 230, (767 -
// 450) / 2 = 158, (500 - 564) / 2 = -32, and (563 - 564) / 2 = 0, not the -1 that flooring would
// give.
TEST(WindowRules, CentresWithIntegerDivisionTowardZero) {
  const struct {
    const char* label;
    int screen_width, screen_height;
    Point corner;
  } cases[] = {
      {"common screen", 1024, 768, {230, 159}},
      {"odd remainder", 1365, 767, {400, 158}},
      {"smaller screen starts off screen", 500, 400, {-32, -25}},
      {"one pixel short truncates to zero", 563, 449, {0, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CentredPosition(c.screen_width, c.screen_height, 564, 450), c.corner) << c.label;
}

TEST(WindowRules, TabWalksTheFocusOrderAndWraps) {
  // The predicate decides which stops may take focus; with every stop accepted, Tab and Shift+Tab
  // simply walk focus_order and wrap at either end.
  const auto all = [](std::string_view) { return true; };
  EXPECT_EQ(NextFocusStop(Window(), "编辑框1", true, all), "按钮1");
  EXPECT_EQ(NextFocusStop(Window(), "单选框4", true, all), "编辑框1");
  EXPECT_EQ(NextFocusStop(Window(), "编辑框1", false, all), "单选框4");
  EXPECT_EQ(NextFocusStop(Window(), "按钮2", false, all), "单选框2");
  // From no stop at all: the first or the last stop.
  EXPECT_EQ(NextFocusStop(Window(), kMainWindow, true, all), "编辑框1");
  EXPECT_EQ(NextFocusStop(Window(), "标签7", false, all), "单选框4");

  const auto without_browse = [](std::string_view name) { return name != "按钮1"; };
  // Refused stops are skipped in both directions: with 按钮1 rejected, 编辑框1 and 列表框1 become
  // neighbours.
  EXPECT_EQ(NextFocusStop(Window(), "编辑框1", true, without_browse), "列表框1");
  EXPECT_EQ(NextFocusStop(Window(), "列表框1", false, without_browse), "编辑框1");
  const auto only_list = [](std::string_view name) { return name == "列表框1"; };
  // When only the current stop, or no stop at all, is accepted, focus stays on the current name
  // instead of looping forever or returning nothing.
  EXPECT_EQ(NextFocusStop(Window(), "列表框1", true, only_list), "列表框1");
  const auto none = [](std::string_view) { return false; };
  EXPECT_EQ(NextFocusStop(Window(), "按钮2", true, none), "按钮2");
}

// 单选框1 and 单选框2 form one group, 单选框4 and 单选框5 another, and 单选框3 stands alone; in a pair both
// directions reach the other member, while a lone radio button, or 按钮1, which is none, comes back
// unchanged.
TEST(WindowRules, ArrowsStayInsideTheRadioGroup) {
  const struct {
    std::string_view from;
    bool forward;
    std::string_view to;
  } cases[] = {
      {"单选框1", true, "单选框2"}, {"单选框2", true, "单选框1"},  {"单选框1", false, "单选框2"},
      {"单选框5", true, "单选框4"}, {"单选框4", true, "单选框5"},  {"单选框4", false, "单选框5"},
      {"单选框3", true, "单选框3"}, {"单选框3", false, "单选框3"}, {"按钮1", true, "按钮1"},
  };
  for (const auto& c : cases) EXPECT_EQ(NextInRadioGroup(Window(), c.from, c.forward), c.to) << c.from;
}

TEST(WindowRules, KeyFilter) {
  using A = KeyAction;
  // The flags after the key are Ctrl, Shift and Alt in that order, as the case labels built from
  // these strokes show.
  const KeyStroke plain_tab{Key::kTab}, shift_tab{Key::kTab, false, true}, ctrl_tab{Key::kTab, true};
  const KeyStroke esc{Key::kEscape}, ctrl_esc{Key::kEscape, true}, shift_esc{Key::kEscape, false, true},
      alt_esc{Key::kEscape, false, false, true};
  const KeyStroke enter{Key::kEnter}, shift_enter{Key::kEnter, false, true};
  const KeyStroke right{Key::kRight}, up{Key::kUp}, down{Key::kDown}, left{Key::kLeft}, other{Key::kOther};
  const struct {
    const char* label;
    std::string_view focused;
    KeyStroke stroke;
    KeyAction action;
  } cases[] = {
      {"Tab", "编辑框1", plain_tab, A::kFocusNext},
      {"Tab in the multi-line box", "编辑框2", plain_tab, A::kFocusNext},
      {"Shift+Tab", "编辑框1", shift_tab, A::kFocusPrevious},
      {"Ctrl+Tab goes to the control", "编辑框2", ctrl_tab, A::kPassToControl},
      {"Tab with no control focused", kMainWindow, plain_tab, A::kFocusNext},
      {"Enter in the Ad text box", "编辑框2", enter, A::kPassToControl},
      {"Shift+Enter is not claimed", "编辑框2", shift_enter, A::kSwallow},
      {"Enter in the read-only box", "编辑框1", enter, A::kSwallow},
      {"Enter on a button", "按钮2", enter, A::kSwallow},
      {"Enter on a radio button", "单选框1", enter, A::kSwallow},
      {"plain Esc", "编辑框2", esc, A::kClose},
      {"plain Esc with no control focused", kMainWindow, esc, A::kClose},
      {"Ctrl+Esc", "编辑框2", ctrl_esc, A::kPassToControl},
      {"Shift+Esc", "按钮1", shift_esc, A::kPassToControl},
      {"Alt+Esc", "列表框1", alt_esc, A::kPassToControl},
      {"Right on a radio button", "单选框1", right, A::kRadioNext},
      {"Down on a radio button", "单选框5", down, A::kRadioNext},
      {"Left on a radio button", "单选框4", left, A::kRadioPrevious},
      {"Up on a radio button", "单选框3", up, A::kRadioPrevious},
      {"arrows on a push button", "按钮1", down, A::kSwallow},
      {"arrows on the check box", "选择框1", left, A::kSwallow},
      {"arrows in the list", "列表框1", down, A::kPassToControl},
      {"arrows in an edit box", "编辑框2", up, A::kPassToControl},
      {"letters", "编辑框2", other, A::kPassToControl},
  };
  // Tab moves focus even in the multi-line 编辑框2 unless Ctrl is held; unmodified Enter reaches only
  // 编辑框2 and is swallowed elsewhere; plain Esc closes while any modifier passes it on; arrows move
  // within a radio group, are swallowed on buttons and the check box, and reach lists and edit
  // boxes.
  for (const auto& c : cases) EXPECT_EQ(ClassifyKey(Window(), c.focused, c.stroke), c.action) << c.label;
}

}  // namespace
}  // namespace velmora::ui
