// SPDX-License-Identifier: MIT
// The names of the library window's controls (velmora-library), as its description
// (ui/library_window.cpp) gives them; the controls' object names in the toolkit too.
#pragma once

#include <string_view>

namespace velmora::ui::library {

inline constexpr std::string_view kFolderBox = "书库目录框";
inline constexpr std::string_view kChooseButton = "选择书库按钮";
inline constexpr std::string_view kNovelList = "小说列表";
inline constexpr std::string_view kNovelCountLabel = "小说数标签";
inline constexpr std::string_view kAdList = "广告列表";
inline constexpr std::string_view kNewAdBox = "新广告框";
inline constexpr std::string_view kPatternBox = "模式选择框";
inline constexpr std::string_view kAddAdButton = "添加广告按钮";
inline constexpr std::string_view kPreviewButton = "预览按钮";
inline constexpr std::string_view kPreviewView = "预览框";
inline constexpr std::string_view kDeleteRadio = "删除单选框";
inline constexpr std::string_view kMarkRadio = "标记单选框";
inline constexpr std::string_view kHalfWidthRadio = "半角单选框";
inline constexpr std::string_view kFullWidthRadio = "全角单选框";
inline constexpr std::string_view kDeleteLinesBox = "整行删除框";
inline constexpr std::string_view kCleanButton = "开始清理按钮";
inline constexpr std::string_view kStopButton = "停止按钮";
inline constexpr std::string_view kUndoButton = "撤销按钮";
inline constexpr std::string_view kProgressBar = "进度条";
inline constexpr std::string_view kProgressLabel = "进度标签";

// The window's caption.
inline constexpr std::string_view kCaption = "Velmora 书库";

}  // namespace velmora::ui::library
