// SPDX-License-Identifier: MIT
// The library window's description: buildable, its named controls of the kinds the handlers
// ask for, every one reachable by Tab, and the keys its new control kinds keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "ui/library_window.h"
#include "ui/window_description.h"

namespace velmora::ui {
namespace {

using K = ControlKind;

TEST(LibraryWindow, IsBuildableWithEveryNamedControlOfItsKindAndATabStop) {
  const WindowDescription& window = LibraryWindowDescription();
  ASSERT_TRUE(CheckDescription(window).ok()) << CheckDescription(window).error().text;
  struct Named {
    std::string_view name;
    ControlKind kind;
  };
  namespace n = library;
  const Named named[] = {
      {n::kFolderBox, K::kEditBox},          {n::kChooseButton, K::kButton},     {n::kNovelList, K::kColumnList},
      {n::kAdList, K::kCheckList},           {n::kNewAdBox, K::kEditBox},        {n::kPatternBox, K::kCheckBox},
      {n::kAddAdButton, K::kButton},         {n::kPreviewButton, K::kButton},    {n::kPreviewView, K::kTextView},
      {n::kDeleteRadio, K::kRadioButton},    {n::kMarkRadio, K::kRadioButton},   {n::kHalfWidthRadio, K::kRadioButton},
      {n::kFullWidthRadio, K::kRadioButton}, {n::kDeleteLinesBox, K::kCheckBox}, {n::kCleanButton, K::kButton},
      {n::kStopButton, K::kButton},          {n::kUndoButton, K::kButton},       {n::kProgressBar, K::kProgressBar},
      {n::kProgressLabel, K::kLabel},        {n::kNovelCountLabel, K::kLabel},
  };
  for (const Named& control : named) {
    const ControlRow* row = FindControl(window, control.name);
    ASSERT_NE(row, nullptr) << control.name;
    EXPECT_EQ(row->kind, control.kind) << control.name;
  }
  // Every control the user acts on is a Tab stop: the keyboard reaches all of them.
  for (const ControlRow& row : window.controls) {
    const bool acts =
        row.kind != K::kLabel && row.kind != K::kGroupBox && row.kind != K::kShapeBox && row.kind != K::kProgressBar;
    const bool stop =
        std::find(window.focus_order.begin(), window.focus_order.end(), row.name) != window.focus_order.end();
    EXPECT_EQ(acts, stop) << row.name;
  }
  // The two radio groups are apart: delete/mark, half/full width.
  EXPECT_EQ(NextInRadioGroup(window, n::kDeleteRadio, true), n::kMarkRadio);
  EXPECT_EQ(NextInRadioGroup(window, n::kMarkRadio, true), n::kDeleteRadio);
  EXPECT_EQ(NextInRadioGroup(window, n::kHalfWidthRadio, true), n::kFullWidthRadio);
}

TEST(LibraryWindow, TheNewListsAndTheTextViewKeepTheirArrowsAndTabLeavesThem) {
  const WindowDescription& window = LibraryWindowDescription();
  for (std::string_view name : {library::kAdList, library::kNovelList, library::kPreviewView}) {
    for (Key arrow : {Key::kUp, Key::kDown, Key::kLeft, Key::kRight}) {
      EXPECT_EQ(ClassifyKey(window, name, {arrow}), KeyAction::kPassToControl) << name;
    }
    EXPECT_EQ(ClassifyKey(window, name, {Key::kOther}), KeyAction::kPassToControl) << name;  // Space ticks
    EXPECT_EQ(ClassifyKey(window, name, {Key::kTab}), KeyAction::kFocusNext) << name;
  }
}

}  // namespace
}  // namespace velmora::ui
