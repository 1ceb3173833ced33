// SPDX-License-Identifier: MIT
// The library window as data: a library chosen and its novels listed at the top, the
// suggested ads with their tick boxes at the left, the preview at the right, the cleaning's
// options, its buttons and its progress at the bottom.
#include "ui/library_window.h"

#include "ui/window_description.h"

namespace velmora::ui {
namespace {

using K = ControlKind;
namespace names = library;

// Help text for the pattern check box, shown by the word-wrapping label under it. It is kept apart
// from the table because of its length, and it is constexpr because the constexpr kControls rows
// take it as a caption. The backslashes are doubled in the literal, so the label shows a single
// backslash before d. The text explains that a pattern is a regular expression, with \d for one
// digit and .* for any run of text, and it gives one worked example of a pattern that removes a
// whole chapter-heading line.
constexpr std::string_view kPatternHelp =
    "模式是正则表达式：\\d 代表一个数字，.* 代表任意一段文字。例如 第\\d+章.*求月票 "
    "去掉“第12章 今天求月票”这样的整段。";

// clang-format off
constexpr ControlRow kControls[] = {
  // name                  kind             container     left, top, width, height  caption                     style
  {"书库分组框",           K::kGroupBox,    kMainWindow, {8,   4,   864, 212}, "书库："},
  {"广告分组框",           K::kGroupBox,    kMainWindow, {8,   220, 428, 300}, "广告（勾选要去除的）："},
  {"预览分组框",           K::kGroupBox,    kMainWindow, {444, 220, 428, 300}, "预览："},
  {"清理分组框",           K::kGroupBox,    kMainWindow, {8,   524, 864, 124}, "清理："},

  {"书库目录标签",         K::kLabel,       "书库分组框", {8,   20,  72,  24},  "书库目录："},
  {names::kFolderBox,      K::kEditBox,     "书库分组框", {80,  20,  620, 24},  "",                         kTabStop | kReadOnly},
  {names::kChooseButton,   K::kButton,      "书库分组框", {708, 20,  148, 24},  "选择书库(&L)…",            kTabStop},
  {names::kNovelList,      K::kColumnList,  "书库分组框", {8,   50,  848, 136}, "",                         kTabStop},
  {names::kNovelCountLabel,K::kLabel,       "书库分组框", {8,   190, 848, 16},  "小说：0 部"},

  {"广告说明标签",         K::kLabel,       "广告分组框", {8,   18,  412, 16},  "“23 / 28 章”：在 28 章中的 23 章里找到。空格键勾选。"},
  {names::kAdList,         K::kCheckList,   "广告分组框", {8,   38,  412, 160}, "",                         kTabStop},
  {"新广告标签",           K::kLabel,       "广告分组框", {8,   206, 72,  24},  "添加广告："},
  {names::kNewAdBox,       K::kEditBox,     "广告分组框", {80,  206, 256, 24},  "",                         kTabStop},
  {names::kAddAdButton,    K::kButton,      "广告分组框", {344, 206, 76,  24},  "添加(&A)",                 kTabStop},
  {names::kPatternBox,     K::kCheckBox,    "广告分组框", {8,   234, 240, 20},  "按模式查找（正则表达式）", kTabStop},
  {"模式说明标签",         K::kLabel,       "广告分组框", {8,   256, 412, 40},  kPatternHelp,               kWordWrap},

  {names::kPreviewButton,  K::kButton,      "预览分组框", {8,   18,  100, 24},  "预览(&P)",                 kTabStop},
  {"预览说明标签",         K::kLabel,       "预览分组框", {116, 18,  304, 24},  "高亮处是要去除的广告；什么都还没有改动。"},
  {names::kPreviewView,    K::kTextView,    "预览分组框", {8,   48,  412, 244}, "",                         kTabStop},

  {"方式外形框",           K::kShapeBox,    "清理分组框", {8,   20,  300, 20},  ""},
  {"宽度外形框",           K::kShapeBox,    "清理分组框", {316, 20,  300, 20},  ""},
  {names::kDeleteLinesBox, K::kCheckBox,    "清理分组框", {632, 20,  120, 20},  "整行删除",                 kTabStop},
  {names::kCleanButton,    K::kButton,      "清理分组框", {8,   48,  124, 28},  "开始清理(&S)",             kTabStop},
  {names::kStopButton,     K::kButton,      "清理分组框", {140, 48,  92,  28},  "停止(&T)",                 kTabStop},
  {names::kUndoButton,     K::kButton,      "清理分组框", {240, 48,  148, 28},  "撤销上次清理(&U)",         kTabStop},
  {names::kProgressBar,    K::kProgressBar, "清理分组框", {396, 50,  460, 24},  ""},
  {names::kProgressLabel,  K::kLabel,       "清理分组框", {8,   84,  848, 32},  "每次清理都保留旧章节，可以撤销。", kWordWrap},

  {"方式标签",             K::kLabel,       "方式外形框", {0,   0,   80,  20},  "去除方式："},
  {names::kDeleteRadio,    K::kRadioButton, "方式外形框", {80,  0,   100, 20},  "删除",                     kTabStop | kChecked},
  {names::kMarkRadio,      K::kRadioButton, "方式外形框", {184, 0,   112, 20},  "等号代替",                 kTabStop},

  {"宽度标签",             K::kLabel,       "宽度外形框", {0,   0,   96,  20},  "全角/半角："},
  {names::kHalfWidthRadio, K::kRadioButton, "宽度外形框", {96,  0,   100, 20},  "转为半角",                 kTabStop | kChecked},
  {names::kFullWidthRadio, K::kRadioButton, "宽度外形框", {200, 0,   100, 20},  "转为全角",                 kTabStop},
};

// Names exactly the seventeen controls that kControls marks kTabStop, but in screen order rather
// than table order. For example, the two pairs of radio buttons are rows of their shape boxes near
// the end of the table. Here they come before the delete-lines box, as they stand left of it: the
// shape boxes start at x 8 and 316, and the box at x 632. The read-only folder box is last, after
// the undo button, although it sits left of the choose button. Labels, group boxes, shape boxes,
// the progress bar and the progress label are not in the list.
constexpr std::string_view kFocusOrder[] = {
  names::kChooseButton, names::kNovelList, names::kAdList, names::kNewAdBox, names::kAddAdButton,
  names::kPatternBox, names::kPreviewButton, names::kPreviewView, names::kDeleteRadio, names::kMarkRadio,
  names::kHalfWidthRadio, names::kFullWidthRadio, names::kDeleteLinesBox, names::kCleanButton,
  names::kStopButton, names::kUndoButton, names::kFolderBox,
};
// clang-format on

const WindowDescription kLibraryWindowDescription{
    .window = {.caption = library::kCaption, .width = 884, .height = 664, .icon = "velmora.png"},
    .controls = kControls,
    .focus_order = kFocusOrder,
};

}  // namespace

// Every caller gets a reference to the same description object, which sits in the anonymous
// namespace and so is reachable only through this function. The control table and focus list it is
// built from are constexpr arrays at namespace scope, so they last as long as the program does,
// just as the description does.
const WindowDescription& LibraryWindowDescription() { return kLibraryWindowDescription; }

}  // namespace velmora::ui
