// SPDX-License-Identifier: MIT
// The main window as data: its settings, its 31 controls and its keyboard focus order, plus
// the small rules that follow from them (clamps, centring, focus and radio-group movement,
// the window-level key filter). A toolkit backend builds the window from this description;
// nothing here depends on a toolkit.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace velmora::ui {

enum class ControlKind {
  kPictureBox,
  kGroupBox,
  kShapeBox,  // an invisible container that gives its radio buttons a group of their own
  kLabel,
  kEditBox,
  kButton,
  kCheckBox,
  kRadioButton,
  kListBox,
  kProgressBar,
  kHyperlink,
  // The kinds the library window adds.
  kCheckList,   // a list whose rows each have a tick box (Space flips the current row's)
  kColumnList,  // a list of rows under column headings
  kTextView,    // a read-only text with highlighted stretches, scrolled by the keyboard too
};

// Style bits of a control.
inline constexpr unsigned kPlain = 0;
inline constexpr unsigned kTabStop = 1u << 0;    // a stop of the keyboard focus order
inline constexpr unsigned kChecked = 1u << 1;    // check box ticked / radio button selected at start
inline constexpr unsigned kReadOnly = 1u << 2;   // edit box
inline constexpr unsigned kMultiLine = 1u << 3;  // edit box: several lines, vertical scroll bar
inline constexpr unsigned kWordWrap = 1u << 4;   // label: wraps at word boundaries from its top edge
inline constexpr unsigned kHandCursor = 1u << 5;

// Colours as 0xRRGGBB.
inline constexpr std::uint32_t kBlack = 0x000000;
inline constexpr std::uint32_t kRed = 0xFF0000;
inline constexpr std::uint32_t kLinkBlue = 0x0000FF;
inline constexpr std::uint32_t kLinkHoverBlue = 0x3399FF;

// The container name of the main window's own controls, and the name under which the
// main window's own events are wired.
inline constexpr std::string_view kMainWindow = "";

// Left and top are relative to the container's client area.
struct Geometry {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Geometry&, const Geometry&) = default;
};

struct ControlRow {
  std::string_view name;
  ControlKind kind;
  std::string_view container;  // kMainWindow or the name of a container described earlier
  Geometry geometry;
  std::string_view caption;  // text, title or content at start
  unsigned style = kPlain;
  std::uint32_t text_color = kBlack;
  std::string_view target = {};  // picture box: its picture file; hyperlink: the address it opens
};

struct WindowSettings {
  std::string_view caption;  // empty: the creation handler sets the real one before the first show
  int width = 0;             // outer size
  int height = 0;
  std::string_view icon;  // icon file, 32 x 32
};

struct WindowDescription {
  WindowSettings window;
  // Grouped by container, containers before their children; within a container in
  // stacking order, topmost first.
  std::span<const ControlRow> controls;
  // The Tab stops in the order Tab visits them; Shift+Tab walks it backwards.
  std::span<const std::string_view> focus_order;
};

const WindowDescription& MainWindowDescription();
// The library window (velmora-library), described in ui/library_window.cpp.
const WindowDescription& LibraryWindowDescription();

// How the window program ends: normally once its window is gone, or at once when the window
// cannot be built.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitWindowNotBuilt = -1;

// The row of `name`, or nullptr when the description has no such control.
const ControlRow* FindControl(const WindowDescription& description, std::string_view name);

// Whether controls of this kind hold other controls: picture boxes, group boxes, shape boxes.
bool IsContainer(ControlKind kind);

// Whether a backend can build the description, or the refusal (code 0) that names what keeps
// it from that: a control whose container is not a container described before it, a name
// used twice, a focus stop that is not a described Tab control.
platform::Result<void> CheckDescription(const WindowDescription& description);

// --- Rules that follow from the description -----------------------------------------

inline constexpr int kMaxWindowHeight = 32627;

// Outer height clamped to 0..32627 (32627, not 32767).
int ClampWindowHeight(int height);

// Progress position clamped to 0..32767 and then into the bar's range 0..100.
int ClampProgressPosition(int position);

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Top-left corner that centres a window of the given outer size: (screen - size) / 2 with
// integer division truncating toward zero. A screen smaller than the window gives a
// negative coordinate, so the window starts partly off screen.
Point CentredPosition(int screen_width, int screen_height, int window_width, int window_height);

// The Tab stop after `current` (or before it when `forward` is false), skipping stops that
// `available` rejects (hidden or disabled controls) and wrapping around. When `current` is
// not a stop, forward gives the first available stop and backward the last. When no stop
// is available, `current` itself.
std::string_view NextFocusStop(const WindowDescription& description, std::string_view current, bool forward,
                               const std::function<bool(std::string_view)>& available);

// The radio button after (or before) `current` within its group, the radio buttons of the
// same container taken in focus order, wrapping around. A group of one, or a control that
// is not a radio button, gives `current`.
std::string_view NextInRadioGroup(const WindowDescription& description, std::string_view current, bool forward);

enum class Key { kTab, kEscape, kEnter, kLeft, kRight, kUp, kDown, kOther };

struct KeyStroke {
  Key key = Key::kOther;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool plain() const { return !ctrl && !shift && !alt; }
};

enum class KeyAction {
  kPassToControl,
  kFocusNext,
  kFocusPrevious,
  kRadioNext,
  kRadioPrevious,
  kClose,    // the window gets a close request, as from its close button
  kSwallow,  // nobody acts on the key
};

// The window-level key filter, applied to every key press before the focused control
// (`focused`, or kMainWindow when no control has the focus) sees it:
//  1. a multi-line, writable edit box claims plain Enter and gets it;
//  2. plain Tab moves to the next focus stop, Shift+Tab to the previous one (Tab with Ctrl
//     or Alt goes to the control);
//  3. on a radio button, Right/Down select the next button of its group and Left/Up the
//     previous one, whatever the modifiers;
//  4. plain Esc closes the window; Esc with Ctrl, Shift or Alt goes to the control;
//  5. Enter anywhere else does nothing: there is no default button;
//  6. arrows on push buttons and check boxes do nothing (those controls have no use for
//     them; a toolkit's own focus movement must not run);
//  7. everything else goes to the control unchanged.
KeyAction ClassifyKey(const WindowDescription& description, std::string_view focused, KeyStroke stroke);

}  // namespace velmora::ui
