// SPDX-License-Identifier: MIT
// The browse button and the read button: choosing the novel directory and listing it.
//
// 编辑框1 shows the chosen directory in readable form (encoding::DisplayPath), while its native
// bytes, which need not be UTF-8, are remembered beside it. The read button lists the
// remembered bytes as long as the box still shows their readable form, so a folder with a
// GBK name is listed under its real name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ui/app_context.h"

namespace velmora::handlers {

inline constexpr std::string_view kNoDirectoryPrompt = "先选择小说文本所在的目录！";

// "章节数： " + count + " 篇" (full-width colon, then ASCII spaces around the number).
std::string ChapterCountCaption(std::size_t count);

using ui::PickedDirectory;

// The native directory bytes to list for what 编辑框1 shows: the last pick's native bytes
// when the box still shows that pick's readable form, otherwise the box's content itself
// (also when nothing was picked yet).
std::string DirectoryToList(std::string_view shown, const std::optional<PickedDirectory>& last_pick);

// Clicked 按钮1: opens the folder chooser, owned by the main window, at the top of the file
// system and puts the result, even an empty one (cancelled), into 编辑框1; the context keeps
// it as its last pick. While a chooser is open, a click opens no second one.
void BrowseNovelDirectory(ui::AppContext& context);

// Clicked 按钮3: prompts when 编辑框1 is empty (list and count untouched); otherwise
// lists the directory with LoadChapterList.
void ReadNovel(ui::AppContext& context);

// Empties 列表框1, fills it in one batch with every chapter file of `native_directory`
// (text: the readable path, native: its exact bytes) and shows the count in 标签7. A
// missing or unreadable directory gives an empty list and a count of 0, and a prompt that
// says why.
void LoadChapterList(ui::AppContext& context, std::string_view native_directory);

}  // namespace velmora::handlers
