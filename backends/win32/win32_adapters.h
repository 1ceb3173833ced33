// SPDX-License-Identifier: MIT
// The main window's controls as the handlers see them (platform/window.h) over Win32
// controls: each adapter finds its control by name in the window at every call, so one that
// outlives the window does nothing.
#pragma once

#include <memory>
#include <string_view>

#include "platform/window.h"

namespace velmora::platform {

class Win32Window;

std::unique_ptr<Label> MakeLabelAdapter(Win32Window& window, std::string_view name);
std::unique_ptr<EditBox> MakeEditBoxAdapter(Win32Window& window, std::string_view name);
std::unique_ptr<Toggle> MakeToggleAdapter(Win32Window& window, std::string_view name);
std::unique_ptr<ProgressBar> MakeProgressBarAdapter(Win32Window& window, std::string_view name);
std::unique_ptr<ListBox> MakeListBoxAdapter(Win32Window& window, std::string_view name);

}  // namespace velmora::platform
