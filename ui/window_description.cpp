// SPDX-License-Identifier: MIT
#include "ui/window_description.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "velmora/config.h"

namespace velmora::ui {
namespace {

using K = ControlKind;

// The caption of the word-wrapped label 标签6 in 分组框4; its lines are separated by CR LF.
constexpr std::string_view kAboutText =
    "软件作者：Tarnwick\r\n"
    "编写时间：2009年08月10日\r\n"
    "最后更新：2009年08月16日\r\n"
    "========================================\r\n"
    "有好的建议或者发现了Bug请到我的博客中提出！";

// clang-format off
constexpr ControlRow kControls[] = {
  // name          kind             container   left, top, width, height  caption            style                 colour       target
  {"图片框1",      K::kPictureBox,  kMainWindow, {0,   0,   560, 88},  "",                 kHandCursor,          kBlack,      "banner.jpg"},
  {"分组框4",      K::kGroupBox,    kMainWindow, {296, 312, 256, 104}, "关于程序："},
  {"分组框3",      K::kGroupBox,    kMainWindow, {296, 216, 256, 88},  "程序功能："},
  {"分组框2",      K::kGroupBox,    kMainWindow, {296, 96,  256, 112}, "去除设置："},
  {"分组框1",      K::kGroupBox,    kMainWindow, {8,   96,  280, 320}, "控制面板："},

  {"标签_版本",    K::kLabel,       "图片框1",   {522, 64,  32,  16},  "",                 kPlain,               kRed},

  {"选择框1",      K::kCheckBox,    "分组框1",   {208, 0,   72,  16},  "窗口置顶",         kTabStop},
  {"单选框3",      K::kRadioButton, "分组框1",   {136, 72,  48,  24},  ".Txt",             kTabStop | kChecked},
  {"按钮3",        K::kButton,      "分组框1",   {192, 72,  80,  24},  "读取小说",         kTabStop},
  {"标签7",        K::kLabel,       "分组框1",   {8,   296, 264, 16},  "章节数： 0 篇"},
  {"列表框1",      K::kListBox,     "分组框1",   {8,   104, 264, 184}, "",                 kTabStop},
  {"标签2",        K::kLabel,       "分组框1",   {8,   72,  88,  24},  "所有章节："},
  {"按钮1",        K::kButton,      "分组框1",   {240, 40,  32,  24},  "..",               kTabStop},
  {"编辑框1",      K::kEditBox,     "分组框1",   {8,   40,  224, 24},  "",                 kTabStop | kReadOnly},
  {"标签1",        K::kLabel,       "分组框1",   {8,   16,  56,  24},  "小说目录："},

  {"外形框1",      K::kShapeBox,    "分组框2",   {8,   80,  240, 24},  ""},
  {"标签8",        K::kLabel,       "分组框2",   {8,   64,  80,  16},  "替换模式："},
  {"单选框2",      K::kRadioButton, "分组框2",   {176, 64,  72,  16},  "等号代替",         kTabStop},
  {"单选框1",      K::kRadioButton, "分组框2",   {96,  64,  72,  16},  "删除代替",         kTabStop | kChecked},
  {"编辑框2",      K::kEditBox,     "分组框2",   {72,  16,  176, 40},  "",                 kTabStop | kMultiLine},
  {"标签4",        K::kLabel,       "分组框2",   {8,   16,  56,  24},  "广告文本："},

  {"标签3",        K::kLabel,       "外形框1",   {0,   8,   88,  16},  "全角/半角转换："},
  {"单选框4",      K::kRadioButton, "外形框1",   {88,  8,   72,  16},  "转为半角",         kTabStop | kChecked},
  {"单选框5",      K::kRadioButton, "外形框1",   {168, 8,   72,  16},  "转为全角",         kTabStop},

  {"进度条1",      K::kProgressBar, "分组框3",   {72,  16,  176, 24},  ""},
  {"按钮4",        K::kButton,      "分组框3",   {136, 48,  112, 32},  "退出程序",         kTabStop},
  {"按钮2",        K::kButton,      "分组框3",   {8,   48,  112, 32},  "批量去除",         kTabStop},
  {"标签5",        K::kLabel,       "分组框3",   {8,   16,  56,  24},  "去除进度："},

  {"按钮5",        K::kButton,      "分组框4",   {184, 24,  64,  24},  "检测更新",         kTabStop},
  {"超级链接框",   K::kHyperlink,   "分组框4",   {192, 0,   64,  16},  "作者博客",         kHandCursor,          kLinkBlue,   config::kAuthorSiteAddress},
  {"标签6",        K::kLabel,       "分组框4",   {8,   16,  240, 80},  kAboutText,         kWordWrap},
};

// Tab visits these stops in this order. CheckDescription requires each to name a control with
// kTabStop. NextInRadioGroup orders each radio group by this list, not by kControls, so in 外形框1
// Right on 单选框4 wraps to 单选框5. 单选框3 is the only radio button in 分组框1, so arrows leave it where it
// is.
constexpr std::string_view kFocusOrder[] = {
  "编辑框1", "按钮1", "列表框1", "编辑框2", "单选框1", "单选框2", "按钮2",
  "按钮3", "按钮4", "单选框3", "选择框1", "按钮5", "单选框5", "单选框4",
};
// clang-format on

const WindowDescription kMainWindowDescription{
    .window = {.caption = "", .width = 564, .height = 450, .icon = "velmora.png"},
    .controls = kControls,
    .focus_order = kFocusOrder,
};

// Linear search; -1 when `name` is not a focus stop, including kMainWindow.
std::ptrdiff_t FocusIndex(const WindowDescription& description, std::string_view name) {
  const auto& order = description.focus_order;
  const auto it = std::find(order.begin(), order.end(), name);
  return it == order.end() ? -1 : it - order.begin();
}

bool IsArrow(Key key) { return key == Key::kLeft || key == Key::kRight || key == Key::kUp || key == Key::kDown; }

}  // namespace

// The reference is to a namespace-scope constant, so it stays valid for the whole run.
const WindowDescription& MainWindowDescription() { return kMainWindowDescription; }

// Returns the first matching row; CheckDescription guarantees there is at most one.
const ControlRow* FindControl(const WindowDescription& description, std::string_view name) {
  for (const ControlRow& control : description.controls) {
    if (control.name == name) return &control;
  }
  return nullptr;
}

bool IsContainer(ControlKind kind) {
  return kind == ControlKind::kPictureBox || kind == ControlKind::kGroupBox || kind == ControlKind::kShapeBox;
}

// Works in two passes: rows in stored order, then focus stops. Every refusal carries code 0, and
// the first problem found is the only one reported.
platform::Result<void> CheckDescription(const WindowDescription& description) {
  auto refuse = [](std::string why) { return platform::Error{0, std::move(why)}; };
  // Seeded with kMainWindow so that top-level controls pass the container check.
  std::set<std::string_view> containers{kMainWindow};
  std::set<std::string_view> names;
  for (const ControlRow& control : description.controls) {
    if (!names.insert(control.name).second)
      return refuse("the control name " + std::string(control.name) + " is used twice");
    if (!containers.contains(control.container)) {
      return refuse("the control " + std::string(control.name) + " lies in " + std::string(control.container) +
                    ", which is not a container described before it");
    }
    // A container is added only after its own row is checked. Its children must therefore come
    // after it, and a control can never name itself as its container.
    if (IsContainer(control.kind)) containers.insert(control.name);
  }
  // Runs after all rows are known, so a stop may name a control listed anywhere in kControls.
  for (std::string_view stop : description.focus_order) {
    const ControlRow* control = FindControl(description, stop);
    if (control == nullptr || !(control->style & kTabStop)) {
      return refuse("the focus stop " + std::string(stop) + " is not a described Tab control");
    }
  }
  return {};
}

// A negative height becomes 0.
int ClampWindowHeight(int height) { return std::clamp(height, 0, kMaxWindowHeight); }

// The inner clamp never changes the outer result: 150 gives 100 and -5 gives 0.
int ClampProgressPosition(int position) { return std::clamp(std::clamp(position, 0, 32767), 0, 100); }

// For a 1024 x 768 screen and the 564 x 450 main window: ((1024-564)/2, (768-450)/2) = (230, 159).
Point CentredPosition(int screen_width, int screen_height, int window_width, int window_height) {
  return {(screen_width - window_width) / 2, (screen_height - window_height) / 2};
}

std::string_view NextFocusStop(const WindowDescription& description, std::string_view current, bool forward,
                               const std::function<bool(std::string_view)>& available) {
  const auto& order = description.focus_order;
  const auto count = static_cast<std::ptrdiff_t>(order.size());
  // With no stops, focus stays where it is.
  if (count == 0) return current;
  std::ptrdiff_t index = FocusIndex(description, current);
  // Forward from index count-1, the first step gives ((count-1+1) % count) = 0, the first stop.
  // Backward from 0, it gives count-1, the last stop.
  if (index < 0) index = forward ? count - 1 : 0;  // so that the first step lands on an end
  // With step == count the walk returns to `current` itself, so an available current stop is
  // chosen only after every other stop has been rejected.
  for (std::ptrdiff_t step = 1; step <= count; ++step) {
    // In C++, `%` on a negative value yields a negative remainder, so `count` is added and the
    // modulo is taken again. For example, with 14 stops, going back from index 0 gives -1 % 14 =
    // -1, then 13 % 14 = 13.
    const std::ptrdiff_t candidate = ((index + (forward ? step : -step)) % count + count) % count;
    if (available(order[static_cast<std::size_t>(candidate)])) return order[static_cast<std::size_t>(candidate)];
  }
  return current;
}

std::string_view NextInRadioGroup(const WindowDescription& description, std::string_view current, bool forward) {
  const ControlRow* row = FindControl(description, current);
  // Unknown names and non-radio controls stay put.
  if (row == nullptr || row->kind != ControlKind::kRadioButton) return current;
  std::vector<std::string_view> group;
  for (std::string_view name : description.focus_order) {
    const ControlRow* member = FindControl(description, name);
    // A group is made of the radio buttons that share a container and are focus stops. A radio
    // button that is not a stop belongs to no group.
    if (member != nullptr && member->kind == ControlKind::kRadioButton && member->container == row->container) {
      group.push_back(name);
    }
  }
  const auto it = std::find(group.begin(), group.end(), current);
  // A radio button that is not itself a focus stop does not move.
  if (it == group.end()) return current;
  const auto size = static_cast<std::ptrdiff_t>(group.size());
  const std::ptrdiff_t index = it - group.begin();
  // The same wrap-around as NextFocusStop. A group of one gives (0 ± 1) % 1 = 0, which is
  // `current` again.
  return group[static_cast<std::size_t>(((index + (forward ? 1 : -1)) % size + size) % size)];
}

KeyAction ClassifyKey(const WindowDescription& description, std::string_view focused, KeyStroke stroke) {
  const ControlRow* row = FindControl(description, focused);
  // An unknown name, or kMainWindow, is given a kind that none of the kind-specific rules below
  // match, so only the Tab, Esc and Enter rules apply to it.
  const ControlKind kind = row != nullptr ? row->kind : ControlKind::kShapeBox;
  const bool takes_line_breaks =
      row != nullptr && kind == ControlKind::kEditBox && (row->style & kMultiLine) && !(row->style & kReadOnly);

  // This check must come before the Enter rule below, which swallows every other Enter. Enter with
  // any modifier on such an edit box is swallowed as well.
  if (stroke.key == Key::kEnter && stroke.plain() && takes_line_breaks) return KeyAction::kPassToControl;
  // Shift is allowed here and picks the direction; Ctrl or Alt sends Tab to the control.
  if (stroke.key == Key::kTab && !stroke.ctrl && !stroke.alt) {
    return stroke.shift ? KeyAction::kFocusPrevious : KeyAction::kFocusNext;
  }
  // This runs before the Esc and Enter checks and ignores modifiers, so Ctrl+Left on a radio
  // button still moves the selection.
  if (kind == ControlKind::kRadioButton && IsArrow(stroke.key)) {
    return stroke.key == Key::kRight || stroke.key == Key::kDown ? KeyAction::kRadioNext : KeyAction::kRadioPrevious;
  }
  if (stroke.key == Key::kEscape && stroke.plain()) return KeyAction::kClose;
  // Reached by every Enter not claimed above, including plain Enter on a read-only or single-line
  // edit box.
  if (stroke.key == Key::kEnter) return KeyAction::kSwallow;
  if (IsArrow(stroke.key) && (kind == ControlKind::kButton || kind == ControlKind::kCheckBox)) {
    return KeyAction::kSwallow;
  }
  return KeyAction::kPassToControl;
}

}  // namespace velmora::ui
