// SPDX-License-Identifier: MIT
// The handlers of the main window's own events and of its window-level commands.
#pragma once

#include <string_view>

#include "ui/app_context.h"
#include "velmora/config.h"

namespace velmora::handlers {

inline constexpr std::string_view kWindowCaption = "Velmora " VELMORA_LOCAL_VERSION " 基础升级版";
inline constexpr int kHeightMargin = 26;

// New outer height that leaves the client area `margin` pixels lower than the described
// outer height, whatever the frame takes: 2 * outer - client - margin, computed in double
// precision and truncated toward zero. With a frame of 24 px (client 426 of 450) that is
// 448; with 30 px (client 420), 454; with no frame at all, 424. A result beyond the range
// of int is pinned to its ends (the window clamps the height anyway).
int AdjustedWindowHeight(int outer_height, int client_height, int margin = kHeightMargin);

// Creation-complete handler: the height (client area 424 px high) and the caption, both
// before the window is first shown.
void SetUpMainWindow(ui::AppContext& context);

// First-activation handler: the version label over the banner, focus to the Ad text box.
void ShowVersionLabel(ui::AppContext& context);

// Gives a label the pixels currently shown under it as its background picture: hides it,
// lets the window repaint, captures its rectangle, sets the picture and shows the label
// again. When nothing could be captured the label keeps its plain background.
void MakeLabelTransparent(platform::Window& window, std::string_view label);

// Left-button press on the banner: opens the author's site; a failure is not reported.
void OpenAuthorSite(ui::AppContext& context);

// Click of the always-on-top box: the window follows the box's new state.
void ApplyAlwaysOnTop(ui::AppContext& context);

// Click of the exit button: a queued destruction of the window, with no close request.
void ExitProgram(ui::AppContext& context);

}  // namespace velmora::handlers
