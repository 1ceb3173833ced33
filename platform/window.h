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
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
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

// A list whose rows each have a tick box.
struct CheckItem {
  std::string text;  // UTF-8
  bool checked = false;
};

class CheckList {
 public:
  virtual ~CheckList() = default;
  virtual void Clear() = 0;
  virtual void AddItems(std::vector<CheckItem> items) = 0;
  virtual int Count() const = 0;
  // An index outside the list gives an empty item.
  virtual CheckItem Item(int index) const = 0;
  virtual void SetChecked(int index, bool checked) = 0;
  // The row with the keyboard's or the mouse's selection; -1 when none.
  virtual int Current() const = 0;
};

// A list of rows under column headings; cells are UTF-8.
class ColumnList {
 public:
  virtual ~ColumnList() = default;
  virtual void SetHeadings(std::vector<std::string> headings) = 0;
  virtual void Clear() = 0;
  // Appends many rows with a single repaint.
  virtual void AddRows(std::vector<std::vector<std::string>> rows) = 0;
  virtual int Count() const = 0;
  // A cell outside the list gives the empty text.
  virtual std::string Cell(int row, int column) const = 0;
};

// A read-only text with some stretches marked (the ads in a preview).
struct Highlight {
  std::size_t offset = 0;  // bytes into the UTF-8 text
  std::size_t length = 0;  // bytes
  friend bool operator==(const Highlight&, const Highlight&) = default;
};

class TextView {
 public:
  virtual ~TextView() = default;
  // Line breaks as LF. Stretches that do not lie on character boundaries of `utf8` are
  // widened to them; stretches past its end are cut off.
  virtual void SetText(std::string_view utf8, std::vector<Highlight> highlights) = 0;
  virtual std::string Text() const = 0;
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
  // The control kinds of the library window. A window that has none of them gives none:
  // throws std::invalid_argument, as for any control it does not have.
  virtual CheckList& check_list(std::string_view name);
  virtual ColumnList& column_list(std::string_view name);
  virtual TextView& text_view(std::string_view name);

  // RunBusy, but `stop_button` goes on taking clicks and keys while `work` runs, so that
  // its handler can ask the work to stop (the handler runs on the window's thread then, and
  // touches nothing but what it shares with `work` for that). `work` may also set the
  // caption of `progress_label` (empty: none). A window that cannot keep one control alive
  // runs RunBusy, and the work then runs to its end.
  virtual void RunBusyWithStop(const std::function<void()>& work, std::string_view stop_button,
                               std::string_view progress_label);
};

inline CheckList& Window::check_list(std::string_view name) {
  throw std::invalid_argument("the window has no list with tick boxes named " + std::string(name));
}
inline ColumnList& Window::column_list(std::string_view name) {
  throw std::invalid_argument("the window has no list with columns named " + std::string(name));
}
inline TextView& Window::text_view(std::string_view name) {
  throw std::invalid_argument("the window has no text view named " + std::string(name));
}
inline void Window::RunBusyWithStop(const std::function<void()>& work, std::string_view, std::string_view) {
  RunBusy(work);
}

}  // namespace velmora::platform
