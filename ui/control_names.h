// SPDX-License-Identifier: MIT
// The names of the main window's controls, as the window description gives them. They
// are the controls' object names in the toolkit too, so tests find controls by them.
#pragma once

#include <string_view>

namespace velmora::ui::controls {

inline constexpr std::string_view kBanner = "图片框1";
inline constexpr std::string_view kVersionLabel = "标签_版本";
inline constexpr std::string_view kAlwaysOnTopBox = "选择框1";
inline constexpr std::string_view kNovelDirectoryBox = "编辑框1";
inline constexpr std::string_view kBrowseButton = "按钮1";
inline constexpr std::string_view kReadNovelButton = "按钮3";
inline constexpr std::string_view kChapterList = "列表框1";
inline constexpr std::string_view kChapterCountLabel = "标签7";
inline constexpr std::string_view kAdTextBox = "编辑框2";
inline constexpr std::string_view kDeleteModeRadio = "单选框1";
inline constexpr std::string_view kMarkModeRadio = "单选框2";
inline constexpr std::string_view kHalfWidthRadio = "单选框4";
inline constexpr std::string_view kFullWidthRadio = "单选框5";
inline constexpr std::string_view kProgressBar = "进度条1";
inline constexpr std::string_view kRunButton = "按钮2";
inline constexpr std::string_view kExitButton = "按钮4";
inline constexpr std::string_view kUpdateButton = "按钮5";
inline constexpr std::string_view kAuthorLink = "超级链接框";

}  // namespace velmora::ui::controls
