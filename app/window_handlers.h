// The handlers of the main window's own events and of its window-level commands.
#pragma once

#include "app/app_context.h"

namespace velmora::app {

inline constexpr std::string_view kLocalVersion = "v1.03";
inline constexpr std::string_view kWindowCaption = "Velmora v1.03 基础升级版";

// New outer height that leaves the client area `margin` pixels lower than the described
// outer height, whatever the frame takes: 2 * outer - client - margin. With a frame of 24
// px (client 426 of 450) that is 448; with 30 px (client 420), 454.
int AdjustedWindowHeight(int outer_height, int client_height, int margin = 26);

void SetUpMainWindow(AppContext& context);
void ShowVersionLabel(AppContext& context);
void OpenAuthorSite(AppContext& context);
void ApplyAlwaysOnTop(AppContext& context);
void ExitProgram(AppContext& context);
void ReleaseAtExit();

}  // namespace velmora::app
