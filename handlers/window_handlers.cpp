// SPDX-License-Identifier: MIT
#include "handlers/window_handlers.h"

#include <limits>

#include "ui/control_names.h"
#include "velmora/config.h"

namespace velmora::handlers {

namespace controls = ui::controls;

int AdjustedWindowHeight(int outer_height, int client_height, int margin) {
  // Computed in double so that 2 * outer cannot overflow int. With outer 450, client 426 and
  // margin 26: 900 - 426 - 26 = 448.
  const double height = 2.0 * outer_height - client_height - margin;
  // Converting a double outside int's range is undefined, so pin it first.
  if (height >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (height <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(height);
}

void SetUpMainWindow(ui::AppContext& context) {
  platform::Window& window = context.window;
  // Reads both heights before changing either, so the frame size is taken from the window as it
  // stands.
  window.SetHeight(AdjustedWindowHeight(window.Height(), window.ClientHeight()));
  window.SetCaption(kWindowCaption);
}

void MakeLabelTransparent(platform::Window& window, std::string_view label_name) {
  platform::Label& label = window.label(label_name);
  label.SetVisible(false);
  // The banner must have repainted without the label before its pixels are taken.
  window.ProcessPendingEvents();
  const std::string picture = window.CaptureControlRect(label_name);
  // An empty capture leaves the label's background as it was; the label is shown again either way.
  if (!picture.empty()) label.SetBackgroundPicture(picture);
  label.SetVisible(true);
}

void ShowVersionLabel(ui::AppContext& context) {
  MakeLabelTransparent(context.window, controls::kVersionLabel);
  context.window.label(controls::kVersionLabel).SetCaption(config::kLocalVersion);
  // Focus moves only after the label is redrawn over the banner.
  context.window.SetFocus(controls::kAdTextBox);
}

void OpenAuthorSite(ui::AppContext& context) { context.url_opener.Open(config::kAuthorSiteAddress); }

void ApplyAlwaysOnTop(ui::AppContext& context) {
  context.window.SetAlwaysOnTop(context.window.toggle(controls::kAlwaysOnTopBox).IsChecked());
}

void ExitProgram(ui::AppContext& context) { context.window.Destroy(); }

}  // namespace velmora::handlers
