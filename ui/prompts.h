// SPDX-License-Identifier: MIT
// The one routine through which every message reaches the user.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ui/app_context.h"

namespace velmora::ui {

inline constexpr std::string_view kDefaultPromptTitle = "提示";

// No message box is given more than this: a box laid out around megabytes of text freezes
// the window for many seconds, and nobody reads that far.
inline constexpr std::size_t kMaxPromptTextBytes = 16 * 1024;
inline constexpr std::size_t kMaxPromptTitleBytes = 256;
inline constexpr std::string_view kCutMark = "……";

// `text` (UTF-8) when it holds at most `max_bytes` bytes; otherwise its longest start that
// ends on a character boundary and leaves room for "……", then "……", at most `max_bytes`
// bytes in all. Bytes that are not UTF-8 count as characters of one byte.
std::string CutToFit(std::string_view text, std::size_t max_bytes);

// Why a folder cannot be listed, in the user's words, from the system's error (an errno
// value): no permission, missing, not a folder, or the error's number.
std::string FolderProblem(int error);

// Shows a modal message box and returns the platform's button identifier minus one:
// OK 0, Cancel 1, Abort 2, Retry 3, Ignore 4, Yes 5, No 6, and -1 when no box could be shown.
// Text and title are cut to kMaxPromptTextBytes and kMaxPromptTitleBytes.
int ShowPrompt(AppContext& context, std::string_view text, unsigned style = platform::kStyleIconInformation,
               std::string_view title = kDefaultPromptTitle);

}  // namespace velmora::ui
