// SPDX-License-Identifier: MIT
// The window interface that every handler knows: the main window and its controls,
// addressed by their names ("编辑框1", "列表框1", ...). No toolkit type appears here, so
// handlers build and test without a window toolkit; the Qt backend is one implementation,
// tests/support has a plain in-memory one.
//
// Texts cross this interface as UTF-8. Chapter list items also carry the native bytes of
// the path they stand for, which need not be valid UTF-8.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

// The platform's handle of a window or control, for calls that want an owner window.
using NativeHandle = std::uintptr_t;

class Label {
 public:
  virtual ~Label() = default;
  virtual void SetCaption(std::string_view utf8) = 0;
  virtual std::string Caption() const = 0;
  virtual void SetVisible(bool visible) = 0;
  // Picture data (the bytes of an image file, e.g. PNG), painted behind the caption.
  // Replaces any earlier picture.
  virtual void SetBackgroundPicture(const std::string& image_bytes) = 0;
  virtual NativeHandle Handle() const = 0;
};

class EditBox {
 public:
  virtual ~EditBox() = default;
  // The whole text; line breaks as CR LF.
  virtual std::string Content() const = 0;
  virtual void SetContent(std::string_view utf8) = 0;
};

// A check box or a radio button.
class Toggle {
 public:
  virtual ~Toggle() = default;
  virtual bool IsChecked() const = 0;
};

class ProgressBar {
 public:
  virtual ~ProgressBar() = default;
  // Clamps to 0..32767, then into the bar's range 0..100.
  virtual void SetPosition(int position) = 0;
  virtual int Position() const = 0;
};

struct ListItem {
  std::string text;    // what the list shows (UTF-8)
  std::string native;  // the exact path bytes the item stands for
};

class ListBox {
 public:
  virtual ~ListBox() = default;
  virtual void Clear() = 0;
  virtual void AddItem(ListItem item) = 0;
  // Appends many items with a single repaint; the list ends up as with AddItem one by one.
  virtual void AddItems(std::vector<ListItem> items) = 0;
  virtual int Count() const = 0;
  // An index outside the list gives an empty item.
  virtual ListItem Item(int index) const = 0;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual void SetCaption(std::string_view utf8) = 0;
  virtual int Height() const = 0;
  // Clamps to 0..32627, keeps the top-left corner and the width.
  virtual void SetHeight(int height) = 0;
  virtual int ClientHeight() const = 0;
  virtual void SetAlwaysOnTop(bool on) = 0;
  virtual NativeHandle Handle() const = 0;
  // Queued: carried out after the running handler has returned.
  virtual void Destroy() = 0;
  virtual void SetFocus(std::string_view control) = 0;
  // Dispatches every event already queued, then returns.
  virtual void ProcessPendingEvents() = 0;
  // Runs `work`, a long task that needs no input, and returns once it has returned (passing
  // on what it throws). Meanwhile the window shows the busy pointer and drops its input
  // (clicks and keys, Esc among them, do nothing during the task). A close request of the
  // window system (the close button, Alt+F4) is kept instead: CloseRequested() turns true,
  // so that a task that can stop early does, and the window closes once the handler that
  // ran the task has returned. A backend that can runs `work` on a thread of its own, so
  // that the window goes on repainting; `work` may set progress bar positions, and touches
  // no other control.
  virtual void RunBusy(const std::function<void()>& work) = 0;
  // Whether the window was asked to close while a busy task ran; set on the window's
  // thread, read by the task on its own.
  virtual const std::atomic<bool>& CloseRequested() const = 0;
  // The pixels currently shown under a control's rectangle, as image file bytes
  // (empty when nothing could be captured).
  virtual std::string CaptureControlRect(std::string_view control) = 0;

  // Controls by name. Asking for a name that is not a control of that kind is a
  // programming error.
  virtual Label& label(std::string_view name) = 0;
  virtual EditBox& edit_box(std::string_view name) = 0;
  virtual Toggle& toggle(std::string_view name) = 0;
  virtual ProgressBar& progress_bar(std::string_view name) = 0;
  virtual ListBox& list_box(std::string_view name) = 0;
};

}  // namespace velmora::platform
