// SPDX-License-Identifier: MIT
// The main window built with Win32 controls from its description: one child window per
// control, created in the description's stacking order, each reported to the program by its
// control name. The window-level key filter runs in the message loop, before a key press
// reaches the control that has the focus.
#pragma once

// clang-format off
#include <windows.h>
// clang-format on

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/services.h"
#include "platform/window.h"
#include "ui/control_event.h"
#include "ui/control_registry.h"
#include "ui/window_description.h"

namespace velmora::platform {

// The DPI the description's pixels are at (100% display scaling).
inline constexpr int kDescriptionDpi = 96;

class Win32Window final : public Window {
 public:
  using EventSink = std::function<void(std::string_view control, ui::ControlEvent event)>;

  // Builds the window hidden, centred on the screen for its described size. The Error says
  // why not: the description cannot be built (ui::CheckDescription) or a picture or the
  // icon it names is not among the program's resources (backends/win32/resources), code 0;
  // the system refuses a window, the system's code. Pictures are read
  // through OLE, which must be initialised on the calling thread. The description's
  // geometry and the font are scaled by the DPI of the display the window is on, at creation
  // and whenever it changes (WM_DPICHANGED); heights cross the Window interface at 96 DPI.
  static Result<std::unique_ptr<Win32Window>> Build(const ui::WindowDescription& description, UrlOpener& url_opener);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  void SetEventSink(EventSink sink) { sink_ = std::move(sink); }
  // Shows the window in its normal state and activates it.
  void Show();
  // Runs `task` from the message loop, after what is queued now.
  void Post(std::function<void()> task);

  // The DPI the window is laid out for now (96 at 100%, 144 at 150%, 192 at 200%).
  int Dpi() const { return dpi_; }

  // The main window; null once it has been destroyed.
  HWND hwnd() const { return hwnd_; }
  // The control's window; null for an unknown name or once the window is gone.
  HWND control(std::string_view name) const;
  // The name of the control `window` is, or empty.
  std::string_view NameOf(HWND window) const;
  bool IsAlwaysOnTop() const;
  // The colour (0xRRGGBB) the hyperlink draws its caption in now, and whether it has opened
  // its address.
  std::uint32_t LinkColour(std::string_view name) const;
  bool LinkVisited(std::string_view name) const;

  // The window-level key filter, for a key press taken from the queue and meant for this
  // window or one of its controls: true when the filter acted on it and the message must
  // not be dispatched.
  bool FilterKey(const MSG& message);

  void SetCaption(std::string_view utf8) override;
  int Height() const override;
  void SetHeight(int height) override;
  int ClientHeight() const override;
  void SetAlwaysOnTop(bool on) override;
  NativeHandle Handle() const override;
  void Destroy() override;
  void SetFocus(std::string_view control) override;
  void ProcessPendingEvents() override;
  // Runs `work` on a thread of its own while this thread dispatches the window's messages,
  // dropping the user's keys and clicks; a close request meanwhile is kept, and carried out
  // once the handler that ran the task has returned.
  void RunBusy(const std::function<void()>& work) override;
  const std::atomic<bool>& CloseRequested() const override { return close_requested_; }
  std::string CaptureControlRect(std::string_view control) override;

  Label& label(std::string_view name) override;
  EditBox& edit_box(std::string_view name) override;
  Toggle& toggle(std::string_view name) override;
  ProgressBar& progress_bar(std::string_view name) override;
  ListBox& list_box(std::string_view name) override;

  // What the window keeps of each control; public for the control procedures.
  struct Control {
    const ui::ControlRow* row = nullptr;
    HWND hwnd = nullptr;
    HBITMAP picture = nullptr;         // picture box: its picture; label: its background picture
    HBITMAP scaled_picture = nullptr;  // picture box: its picture at the control's size
    HBRUSH background = nullptr;       // label: its background picture as a brush
    HFONT font = nullptr;              // hyperlink: the font it draws with
    bool hover = false;                // hyperlink: the pointer is over it
    bool visited = false;              // hyperlink: opened once
  };
  Control* ControlOf(HWND window);
  void Report(std::string_view control, ui::ControlEvent event);
  UrlOpener& url_opener() { return url_opener_; }
  LRESULT HandleMainMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  Win32Window(const ui::WindowDescription& description, UrlOpener& url_opener);

  Result<void> Create();
  Result<void> CreateControl(const ui::ControlRow& row, int id);
  // Lays every control out and makes the font again for `dpi`; the main window takes the
  // `suggested` place, or keeps its corner and grows with its controls.
  void ScaleTo(int dpi, const RECT* suggested);
  int Scaled(int logical) const { return ::MulDiv(logical, dpi_, kDescriptionDpi); }
  int Unscaled(int pixels) const { return ::MulDiv(pixels, kDescriptionDpi, dpi_); }
  bool IsFocusable(std::string_view name) const;
  // The focus goes to the control that had it when the window was last deactivated, or to
  // the first available stop of the focus order.
  void PassFocusOn();
  void SelectRadio(std::string_view name);
  void Forget(HWND hwnd);

  const ui::WindowDescription& description_;
  UrlOpener& url_opener_;
  HWND hwnd_ = nullptr;
  HWND saved_focus_ = nullptr;
  bool first_activation_seen_ = false;
  int dpi_ = kDescriptionDpi;  // the display's: the description's pixels are at kDescriptionDpi
  HFONT font_ = nullptr;       // the window's font at dpi_, owned
  std::map<std::string, Control, std::less<>> controls_;
  std::map<HWND, std::string> names_;
  ui::ControlRegistry adapters_;
  std::deque<std::function<void()>> tasks_;
  EventSink sink_;
  int busy_ = 0;  // busy tasks running
  std::atomic<bool> close_requested_ = false;
};

// Dispatches one message taken from the thread's queue, after the key filter of the
// Win32Window it is meant for, if any.
void DispatchFiltered(MSG& message);

// Takes and dispatches messages until `window` is gone. A WM_QUIT ends it too.
void RunMessageLoop(const Win32Window& window);

}  // namespace velmora::platform
