// SPDX-License-Identifier: MIT
// The handlers' controls over Win32 controls (backends/win32/win32_adapters.h).
#include "backends/win32/win32_adapters.h"

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <string>
#include <utility>
#include <vector>

#include "backends/win32/wide_text.h"
#include "backends/win32/win32_pictures.h"
#include "backends/win32/win32_window.h"
#include "ui/window_description.h"

namespace velmora::platform {
namespace {

// Holds only the window and the control's name; a lookup that finds no control makes each setter
// do nothing and each getter return empty or null.
class Win32Label : public Label {
 public:
  Win32Label(Win32Window& window, std::string name) : window_(window), name_(std::move(name)) {}
  void SetCaption(std::string_view utf8) override {
    if (HWND label = window_.control(name_)) ::SetWindowTextW(label, WideFromUtf8(utf8).c_str());
  }
  std::string Caption() const override {
    HWND label = window_.control(name_);
    if (label == nullptr) return {};
    // One unit more than the length for the terminating null GetWindowTextW writes; the resize
    // then keeps only the units it reports copied.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(label)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(label, text.data(), static_cast<int>(text.size()))));
    return Utf8FromWide(text);
  }
  void SetVisible(bool visible) override {
    // SW_SHOWNA shows the label without activating it.
    if (HWND label = window_.control(name_)) ::ShowWindow(label, visible ? SW_SHOWNA : SW_HIDE);
  }
  // The new picture and its pattern brush replace the old pair only once both exist, so a failed
  // decode or brush keeps the old background. The control then owns both and this deletes the ones
  // it replaces.
  void SetBackgroundPicture(const std::string& image_bytes) override {
    HWND label = window_.control(name_);
    Win32Window::Control* control = window_.ControlOf(label);
    if (control == nullptr) return;
    HBITMAP picture = BitmapFromImageBytes(image_bytes);
    if (picture == nullptr) return;
    HBRUSH brush = ::CreatePatternBrush(picture);
    if (brush == nullptr) {
      ::DeleteObject(picture);
      return;
    }
    if (control->background != nullptr) ::DeleteObject(control->background);
    if (control->picture != nullptr) ::DeleteObject(control->picture);
    control->picture = picture;
    control->background = brush;
    ::InvalidateRect(label, nullptr, TRUE);
  }
  NativeHandle Handle() const override { return reinterpret_cast<NativeHandle>(window_.control(name_)); }

 private:
  Win32Window& window_;
  std::string name_;
};

// A null window gives an empty string; otherwise the same length-plus-null read as
// Win32Label::Caption.
std::string WindowText(HWND window) {
  if (window == nullptr) return {};
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return Utf8FromWide(text);
}

class Win32EditBox : public EditBox {
 public:
  Win32EditBox(Win32Window& window, std::string name) : window_(window), name_(std::move(name)) {}
  std::string Content() const override { return WindowText(window_.control(name_)); }
  void SetContent(std::string_view utf8) override {
    if (HWND edit = window_.control(name_)) ::SetWindowTextW(edit, WideFromUtf8(utf8).c_str());
  }

 private:
  Win32Window& window_;
  std::string name_;
};

class Win32Toggle : public Toggle {
 public:
  Win32Toggle(Win32Window& window, std::string name) : window_(window), name_(std::move(name)) {}
  bool IsChecked() const override {
    HWND button = window_.control(name_);
    // Only BST_CHECKED counts; an indeterminate or unchecked button, or a missing one, is false.
    return button != nullptr && ::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
  }

 private:
  Win32Window& window_;
  std::string name_;
};

class Win32ProgressBar : public ProgressBar {
 public:
  Win32ProgressBar(Win32Window& window, std::string name) : window_(window), name_(std::move(name)) {}
  void SetPosition(int position) override {
    HWND bar = window_.control(name_);
    if (bar == nullptr) return;
    // The position goes through ui::ClampProgressPosition before it reaches the bar.
    const WPARAM value = static_cast<WPARAM>(ui::ClampProgressPosition(position));
    // From the thread of a busy task (Win32Window::RunBusy): the window's thread sets it, in turn.
    if (::GetWindowThreadProcessId(bar, nullptr) != ::GetCurrentThreadId()) {
      ::PostMessageW(bar, PBM_SETPOS, value, 0);
      // PostMessageW returns before the bar has taken the value, so Position called at once from
      // this thread may still report the old one.
      return;
    }
    ::SendMessageW(bar, PBM_SETPOS, value, 0);
    // Set from inside a handler that may run long on the window's thread: paint now, not later.
    ::UpdateWindow(bar);
  }
  int Position() const override {
    HWND bar = window_.control(name_);
    // A missing bar reads as 0.
    return bar == nullptr ? 0 : static_cast<int>(::SendMessageW(bar, PBM_GETPOS, 0, 0));
  }

 private:
  Win32Window& window_;
  std::string name_;
};

// The list box shows each item's text; the native bytes it stands for are kept beside it,
// in the same order.
class Win32ListBox : public ListBox {
 public:
  // Invariant: natives_[i] belongs to the list's item i. Clear empties both, and Append adds to
  // natives_ only when the list took the text.
  Win32ListBox(Win32Window& window, std::string name) : window_(window), name_(std::move(name)) {}
  void Clear() override {
    natives_.clear();
    if (HWND list = window_.control(name_)) ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
  }
  void AddItem(ListItem item) override {
    if (HWND list = window_.control(name_)) Append(list, std::move(item));
  }
  void AddItems(std::vector<ListItem> items) override {
    HWND list = window_.control(name_);
    if (list == nullptr) return;
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    std::size_t text_bytes = 0;
    // The UTF-8 byte count is never below the UTF-16 unit count, so this over-reserves: "中" is 3
    // bytes, giving (3 + 1) * 2 = 8 bytes where 4 suffice.
    for (const ListItem& item : items) text_bytes += (item.text.size() + 1) * sizeof(wchar_t);
    ::SendMessageW(list, LB_INITSTORAGE, items.size(), static_cast<LPARAM>(text_bytes));
    for (ListItem& item : items) Append(list, std::move(item));
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
  }
  int Count() const override {
    HWND list = window_.control(name_);
    return list == nullptr ? 0 : static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0));
  }
  ListItem Item(int index) const override {
    HWND list = window_.control(name_);
    // Each out-of-range index, negative or not below the current count, gives an empty item rather
    // than reading past natives_.
    if (list == nullptr || index < 0 || index >= Count()) return {};
    const LRESULT length = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == LB_ERR) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()))));
    // The text is read back from the list itself; the native bytes come from the parallel vector
    // at the same index.
    return {Utf8FromWide(text), natives_[static_cast<std::size_t>(index)]};
  }

 private:
  void Append(HWND list, ListItem item) {
    // LB_ADDSTRING gives the new item's index, or a negative LB_ERR or LB_ERRSPACE. The wide
    // temporary lives until the end of this statement, so its pointer stays valid for the whole
    // send.
    const LRESULT at = ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(item.text).c_str()));
    // A list box out of memory refuses the item; the count then shows what it holds.
    if (at >= 0) natives_.push_back(std::move(item.native));
  }

  Win32Window& window_;
  std::string name_;
  std::vector<std::string> natives_;
};

}  // namespace

// The name is copied into the adapter, since the view need not outlive this call; the window is
// held by reference.
std::unique_ptr<Label> MakeLabelAdapter(Win32Window& window, std::string_view name) {
  return std::make_unique<Win32Label>(window, std::string(name));
}
std::unique_ptr<EditBox> MakeEditBoxAdapter(Win32Window& window, std::string_view name) {
  return std::make_unique<Win32EditBox>(window, std::string(name));
}
std::unique_ptr<Toggle> MakeToggleAdapter(Win32Window& window, std::string_view name) {
  return std::make_unique<Win32Toggle>(window, std::string(name));
}
std::unique_ptr<ProgressBar> MakeProgressBarAdapter(Win32Window& window, std::string_view name) {
  return std::make_unique<Win32ProgressBar>(window, std::string(name));
}
std::unique_ptr<ListBox> MakeListBoxAdapter(Win32Window& window, std::string_view name) {
  return std::make_unique<Win32ListBox>(window, std::string(name));
}

}  // namespace velmora::platform
