// SPDX-License-Identifier: MIT
// The program's command line split into its words by the C runtime's documented rules, so that
// the console tool needs neither shell32 nor, through it, user32: a console program that loads
// user32 is no longer told of log-off and shut-down.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

// Splits a whole command line as the C runtime does: the program's name first (up to the
// next space or tab, or between quotes, taken as it stands), then words separated by spaces
// and tabs, where quotes group, "" inside quotes is one quote, and backslashes are plain
// except before a quote (2n of them give n and a quote that groups, 2n+1 give n and a quote).
std::vector<std::wstring> SplitCommandLine(std::wstring_view line);

}  // namespace velmora::platform
