// SPDX-License-Identifier: MIT
// The main window built from its description (backends/win32/win32_window.h): its messages, focus
// and keys, the window interface and the message loop; its own control classes are in
// win32_controls.cpp, the handlers' adapters in win32_adapters.cpp.
#include "backends/win32/win32_window.h"

// clang-format off
#include <commctrl.h>
#include <uxtheme.h>
// clang-format on

#include <exception>
#include <optional>
#include <thread>

#include "backends/win32/system_error.h"
#include "backends/win32/wide_text.h"
#include "backends/win32/win32_adapters.h"
#include "backends/win32/win32_controls.h"
#include "backends/win32/win32_pictures.h"

namespace velmora::platform {
namespace {

using ui::ControlKind;

// Private messages in the application range: the first activation reported late, a destruction
// deferred to the loop, and a task queued by Post.
constexpr UINT kFirstActivationMessage = WM_APP + 1;
constexpr UINT kDestroyMessage = WM_APP + 2;
constexpr UINT kTaskMessage = WM_APP + 3;

// Each control's child identifier is its place in the description counted from 1000.
constexpr int kFirstControlId = 1000;
const wchar_t* const kPictureResource = MAKEINTRESOURCEW(10);  // RT_RCDATA

// WM_NCCREATE carries the Win32Window passed to CreateWindowExW; it is kept in the window's user
// data so later messages reach the object. Messages before it, and after Forget clears the data,
// go to DefWindowProcW.
LRESULT CALLBACK MainProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* window = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (window == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);
  return window->HandleMainMessage(hwnd, message, wparam, lparam);
}

// Every other key becomes kOther, which ClassifyKey then judges.
ui::Key KeyOf(WPARAM virtual_key) {
  switch (virtual_key) {
    case VK_TAB:
      return ui::Key::kTab;
    case VK_ESCAPE:
      return ui::Key::kEscape;
    case VK_RETURN:
      return ui::Key::kEnter;
    case VK_LEFT:
      return ui::Key::kLeft;
    case VK_RIGHT:
      return ui::Key::kRight;
    case VK_UP:
      return ui::Key::kUp;
    case VK_DOWN:
      return ui::Key::kDown;
    default:
      return ui::Key::kOther;
  }
}

// What the user does with the keyboard and the mouse inside the program's windows, dropped
// while a busy task runs. The title bar's mouse messages and the system keys stay: the window
// can still be moved, and its close button and Alt+F4 ask it to close (WM_CLOSE, kept then).
bool IsUserInput(const MSG& message) {
  // WM_SYSKEYDOWN and WM_SYSCHAR are not listed, so Alt+F4 still works; the mouse range holds only
  // client-area messages, the title bar's WM_NC messages lie outside it.
  switch (message.message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_DEADCHAR:
      return true;
    default:
      return message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST;
  }
}

// The high bit of GetKeyState is set while the key is down as of the message being handled.
bool IsDown(int virtual_key) { return (::GetKeyState(virtual_key) & 0x8000) != 0; }

// The DPI the system draws for when it scales nothing itself: the stock fonts are made for it.
int SystemDpi() {
  HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  // A screen DC that reports no DPI falls back to the description's own DPI.
  return dpi > 0 ? dpi : kDescriptionDpi;
}

// The DPI of the display `window` is on (Windows 10 and later), or the system's.
int DpiOf(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  // Looked up once at run time, so the program still starts on systems without the call; without
  // it the system DPI is used.
  static const auto get_dpi = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  const int dpi = get_dpi != nullptr ? static_cast<int>(get_dpi(window)) : 0;
  return dpi > 0 ? dpi : SystemDpi();
}

// The window's font at `dpi`: the system's dialog font, grown as the display is.
HFONT FontFor(int dpi) {
  LOGFONTW font{};
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
  // Height is scaled by display DPI over system DPI: -12 at 96 on a 144 display becomes -18;
  // lfWidth is zeroed so the font picks its own width.
  font.lfHeight = ::MulDiv(font.lfHeight, dpi, SystemDpi());
  font.lfWidth = 0;
  return ::CreateFontIndirectW(&font);
}

// Rows one pixel taller than the font's line.
void FitListRows(HWND list, HFONT font) {
  // The font is measured on the list's own DC, then the previous font is restored and the DC
  // released before the row height is set.
  HDC dc = ::GetDC(list);
  HGDIOBJ previous = ::SelectObject(dc, font);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, previous);
  ::ReleaseDC(list, dc);
  ::SendMessageW(list, LB_SETITEMHEIGHT, 0, metrics.tmHeight + 1);
}

// Only these kinds have their BN_CLICKED notifications reported.
bool IsButtonKind(ControlKind kind) {
  return kind == ControlKind::kButton || kind == ControlKind::kCheckBox || kind == ControlKind::kRadioButton;
}

}  // namespace

// --- Building -------------------------------------------------------------------------

Win32Window::Win32Window(const ui::WindowDescription& description, UrlOpener& url_opener)
    : description_(description), url_opener_(url_opener) {}

Win32Window::~Win32Window() {
  // Destroying a live window runs Forget through WM_NCDESTROY, which frees the font and nulls
  // font_, so the font is never deleted twice.
  if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
  if (font_ != nullptr) ::DeleteObject(font_);
}

Result<std::unique_ptr<Win32Window>> Win32Window::Build(const ui::WindowDescription& description,
                                                        UrlOpener& url_opener) {
  // The description is checked before any class is registered or window made; a failed Create
  // destroys the object with the unique_ptr.
  if (Result<void> checked = ui::CheckDescription(description); !checked) return checked.error();
  RegisterWindowClasses(MainProc);
  std::unique_ptr<Win32Window> window(new Win32Window(description, url_opener));
  if (Result<void> created = window->Create(); !created) return created.error();
  return window;
}

Result<void> Win32Window::Create() {
  const ui::WindowSettings& settings = description_.window;
  const std::wstring icon_name = WideFromUtf8(settings.icon);
  auto* icon = static_cast<HICON>(::LoadImageW(Instance(), icon_name.c_str(), IMAGE_ICON, 32, 32, 0));
  auto* small_icon = static_cast<HICON>(::LoadImageW(
      Instance(), icon_name.c_str(), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
  // Both icon sizes must load, or no window is made.
  if (icon == nullptr || small_icon == nullptr) {
    return Error{0, "the window icon " + std::string(settings.icon) + " is not among the program's resources"};
  }
  // Made for the system's DPI, then for the display's once the window knows which it is on.
  dpi_ = SystemDpi();
  font_ = FontFor(dpi_);
  const ui::Point corner = ui::CentredPosition(::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN),
                                               Scaled(settings.width), Scaled(settings.height));
  // The creation parameter `this` is what MainProc stores; hwnd_ is also set while WM_NCCREATE is
  // handled, before this call returns.
  hwnd_ =
      ::CreateWindowExW(0, kMainClass, WideFromUtf8(settings.caption).c_str(),
                        WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, corner.x, corner.y,
                        Scaled(settings.width), Scaled(settings.height), nullptr, nullptr, Instance(), this);
  if (hwnd_ == nullptr) {
    const DWORD refusal = ::GetLastError();
    return Error{ErrnoOf(refusal), "the system refused the main window (error " + std::to_string(refusal) + ")"};
  }
  ::SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  ::SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon));
  ::SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);

  // Each row's parent is looked up by name among the controls already made, so a container's row
  // must come before the rows of the controls it holds.
  int id = kFirstControlId;
  for (const ui::ControlRow& row : description_.controls) {
    // A control that cannot be made destroys the window (Forget clears the state) and ends the
    // build with its error.
    if (Result<void> created = CreateControl(row, id++); !created) {
      ::DestroyWindow(hwnd_);
      return created;
    }
  }
  // Built at the system DPI; when the window lands on a display of another scale, say system 96
  // and display 144, everything is rescaled at once.
  if (const int dpi = DpiOf(hwnd_); dpi != dpi_) ScaleTo(dpi, nullptr);
  return {};
}

// The height is read at the old scale before dpi_ changes and applied at the new, so a height set
// through SetHeight survives instead of returning to the description's.
void Win32Window::ScaleTo(int dpi, const RECT* suggested) {
  RECT outer{};
  ::GetWindowRect(hwnd_, &outer);
  const int logical_height = Unscaled(outer.bottom - outer.top);
  dpi_ = dpi;
  // The old font stays alive until every control has been handed the new one, and is deleted only
  // at the end.
  HFONT old_font = font_;
  font_ = FontFor(dpi_);
  ::SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  for (const ui::ControlRow& row : description_.controls) {
    HWND window = control(row.name);
    if (window == nullptr) continue;
    const ui::Geometry& g = row.geometry;
    ::SetWindowPos(window, nullptr, Scaled(g.left), Scaled(g.top), Scaled(g.width), Scaled(g.height),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    if (row.kind == ControlKind::kListBox) FitListRows(window, font_);
  }
  // With a suggested rect (WM_DPICHANGED) the window takes it; otherwise the position is kept and
  // the size comes from the description's width and the kept height.
  if (suggested != nullptr) {
    ::SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    ::SetWindowPos(hwnd_, nullptr, 0, 0, Scaled(description_.window.width), Scaled(logical_height),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ::InvalidateRect(hwnd_, nullptr, TRUE);
  if (old_font != nullptr) ::DeleteObject(old_font);
}

Result<void> Win32Window::CreateControl(const ui::ControlRow& row, int id) {
  // A row's container is either the main window or the name of a control made earlier.
  HWND parent = row.container == ui::kMainWindow ? hwnd_ : control(row.container);
  const std::wstring caption = WideFromUtf8(row.caption);
  const DWORD tab_stop = (row.style & ui::kTabStop) ? WS_TABSTOP : 0;
  DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | tab_stop;
  DWORD extended = 0;
  const wchar_t* window_class = nullptr;
  // Each kind gets its class and styles; the kinds that cannot be built fail before any window is
  // made for them.
  switch (row.kind) {
    case ControlKind::kPictureBox:
      window_class = kPictureBoxClass;
      style |= WS_CLIPCHILDREN;
      break;
    case ControlKind::kGroupBox:
      window_class = WC_BUTTONW;
      style |= BS_GROUPBOX | WS_CLIPCHILDREN;
      break;
    case ControlKind::kShapeBox:
      window_class = kShapeBoxClass;
      style |= WS_CLIPCHILDREN;
      break;
    case ControlKind::kLabel:
      window_class = WC_STATICW;
      // SS_NOTIFY: the label takes the mouse, so a press on the version label stays off the
      // banner under it.
      style |= SS_NOPREFIX | SS_NOTIFY | ((row.style & ui::kWordWrap) ? SS_LEFT : SS_LEFTNOWORDWRAP | SS_CENTERIMAGE);
      break;
    case ControlKind::kEditBox:
      window_class = WC_EDITW;
      extended = WS_EX_CLIENTEDGE;
      // A multi-line edit box scrolls vertically and keeps Enter; a single-line one scrolls
      // horizontally.
      style |=
          (row.style & ui::kMultiLine) ? ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL : ES_AUTOHSCROLL;
      if (row.style & ui::kReadOnly) style |= ES_READONLY;
      break;
    case ControlKind::kButton:
      window_class = WC_BUTTONW;
      style |= BS_PUSHBUTTON;
      break;
    case ControlKind::kCheckBox:
      window_class = WC_BUTTONW;
      style |= BS_AUTOCHECKBOX;
      break;
    case ControlKind::kRadioButton:
      window_class = WC_BUTTONW;
      style |= BS_AUTORADIOBUTTON;
      break;
    case ControlKind::kListBox:
      window_class = WC_LISTBOXW;
      extended = WS_EX_CLIENTEDGE;
      style |= WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY;
      break;
    case ControlKind::kProgressBar:
      window_class = PROGRESS_CLASSW;
      extended = WS_EX_STATICEDGE;
      break;
    case ControlKind::kHyperlink:
      window_class = kLinkClass;
      break;
    case ControlKind::kCheckList:
    case ControlKind::kColumnList:
    case ControlKind::kTextView:
      return Error{0, "the control " + std::string(row.name) + " is of a kind this window cannot build yet"};
  }
  const ui::Geometry& g = row.geometry;
  // The entry exists before the window does; when creation fails it stays with a null handle, and
  // control(name) then gives null.
  Control& entry = controls_[std::string(row.name)];
  entry.row = &row;
  entry.hwnd = ::CreateWindowExW(extended, window_class, caption.c_str(), style, Scaled(g.left), Scaled(g.top),
                                 Scaled(g.width), Scaled(g.height), parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance(), nullptr);
  if (entry.hwnd == nullptr) {
    const DWORD refusal = ::GetLastError();
    return Error{ErrnoOf(refusal), "the system refused the control " + std::string(row.name) + " (error " +
                                       std::to_string(refusal) + ")"};
  }
  HWND hwnd = entry.hwnd;
  // The reverse map from handle to name serves the messages that name a control only by its HWND.
  names_[hwnd] = std::string(row.name);
  ::SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  // Each new control goes beneath the ones described before it in its container.
  ::SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  const std::string name(row.name);
  switch (row.kind) {
    case ControlKind::kPictureBox: {
      // The picture comes from an RT_RCDATA resource named by the row's target; a missing or
      // unreadable picture fails the whole build.
      entry.picture = BitmapFromImageBytes(ResourceBytes(WideFromUtf8(row.target), kPictureResource));
      if (entry.picture == nullptr) {
        return Error{0,
                     "the picture " + std::string(row.target) + " of " + name + " cannot be read from the resources"};
      }
      break;
    }
    case ControlKind::kGroupBox:
      MakeContainer(hwnd);
      break;
    case ControlKind::kLabel:
      MakeLabelFit(hwnd);
      // Adapters give the typed interfaces behind label(), edit_box() and the rest; buttons, shape
      // boxes and hyperlinks get none here.
      adapters_.Add(name, MakeLabelAdapter(*this, name));
      break;
    case ControlKind::kEditBox:
      ::SendMessageW(hwnd, EM_SETLIMITTEXT, 0, 0);  // no limit of its own
      adapters_.Add(name, MakeEditBoxAdapter(*this, name));
      break;
    case ControlKind::kCheckBox:
    case ControlKind::kRadioButton:
      ::SendMessageW(hwnd, BM_SETCHECK, (row.style & ui::kChecked) ? BST_CHECKED : BST_UNCHECKED, 0);
      adapters_.Add(name, MakeToggleAdapter(*this, name));
      break;
    case ControlKind::kListBox: {
      FitListRows(hwnd, font_);
      adapters_.Add(name, MakeListBoxAdapter(*this, name));
      break;
    }
    case ControlKind::kProgressBar:
      // The classic look: separate blocks, no animation between positions.
      ::SetWindowTheme(hwnd, L"", L"");
      ::SendMessageW(hwnd, PBM_SETRANGE32, 0, 100);
      ::SendMessageW(hwnd, PBM_SETPOS, 0, 0);
      adapters_.Add(name, MakeProgressBarAdapter(*this, name));
      break;
    case ControlKind::kShapeBox:
    case ControlKind::kButton:
    case ControlKind::kHyperlink:
    case ControlKind::kCheckList:
    case ControlKind::kColumnList:
    case ControlKind::kTextView:
      break;
  }
  return {};
}

// --- Messages -------------------------------------------------------------------------

Win32Window::Control* Win32Window::ControlOf(HWND window) {
  // Two lookups, handle to name and name to entry; null for any window not made as a control here,
  // the main window included.
  const auto name = names_.find(window);
  if (name == names_.end()) return nullptr;
  const auto it = controls_.find(name->second);
  return it == controls_.end() ? nullptr : &it->second;
}

// The close is posted, not sent, so it is handled after the current handler has returned; busy_ at
// zero means no RunBusy is still under way.
void Win32Window::Report(std::string_view control, ui::ControlEvent event) {
  if (sink_) sink_(control, event);
  // Asked to close while the handler's task ran: now that the handler is done.
  if (close_requested_ && busy_ == 0 && hwnd_ != nullptr) ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

LRESULT Win32Window::HandleMainMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE:
      hwnd_ = hwnd;
      break;
    case WM_COMMAND: {
      const Control* from = ControlOf(reinterpret_cast<HWND>(lparam));
      // Only BN_CLICKED from buttons, check boxes and radio buttons becomes an event; every other
      // notification is answered with 0 here.
      if (from == nullptr || HIWORD(wparam) != BN_CLICKED || !IsButtonKind(from->row->kind)) return 0;
      // A click selects a radio button before it is reported; the system also reports an
      // unselected one that merely receives the focus, which is no click.
      if (from->row->kind == ControlKind::kRadioButton &&
          ::SendMessageW(from->hwnd, BM_GETCHECK, 0, 0) != BST_CHECKED) {
        return 0;
      }
      Report(from->row->name, ui::ControlEvent::kClicked);
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      const Control* from = ControlOf(reinterpret_cast<HWND>(lparam));
      if (from == nullptr) break;
      // Labels get their row's text colour over a transparent background, painted with the
      // control's own brush when it has one, else the button face colour.
      if (from->row->kind == ControlKind::kLabel) {
        ::SetTextColor(dc, ToColorRef(from->row->text_color));
        ::SetBkMode(dc, TRANSPARENT);
        if (from->background != nullptr) {
          ::SetBrushOrgEx(dc, 0, 0, nullptr);
          return reinterpret_cast<LRESULT>(from->background);
        }
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
      }
      if (from->row->kind == ControlKind::kEditBox) {
        // A read-only edit box is white like any other.
        ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
        ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
      }
      break;
    }
    case WM_CLOSE:
      // During a busy task: kept, the task may stop early, and the window closes after it.
      if (busy_ > 0) {
        close_requested_ = true;
        return 0;
      }
      break;
    case WM_SETCURSOR: {
      // While busy the wait cursor covers every window; otherwise the hand shows only over the
      // client area of controls styled kHandCursor.
      if (busy_ > 0) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      const Control* under = ControlOf(reinterpret_cast<HWND>(wparam));
      if (under != nullptr && (under->row->style & ui::kHandCursor) && LOWORD(lparam) == HTCLIENT) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    }
    case WM_ACTIVATE:
      // The focused child is remembered on deactivation so that PassFocusOn can give it back on
      // return.
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = ::GetFocus();
        if (focus != nullptr && ::IsChild(hwnd, focus)) saved_focus_ = focus;
      } else if (!first_activation_seen_) {
        first_activation_seen_ = true;
        // Reported from the loop, once the activation itself has been carried out.
        ::PostMessageW(hwnd, kFirstActivationMessage, 0, 0);
      }
      break;  // the default activation gives the window the focus, which passes it on
    case WM_SETFOCUS:
      // Focus given to the main window always moves on to a control.
      PassFocusOn();
      return 0;
    case WM_GETMINMAXINFO: {
      // Set height reaches any height from 0 to its clamp, beyond the screen too.
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      limits->ptMinTrackSize = {0, 0};
      // The maximum width is set to the same clamp as the height.
      limits->ptMaxTrackSize = {ui::kMaxWindowHeight, ui::kMaxWindowHeight};
      return 0;
    }
    case WM_DPICHANGED:
      // Moved to a display of another scale, or the scale changed: every control and the font
      // follow, the window takes the place the system suggests.
      ScaleTo(HIWORD(wparam), reinterpret_cast<const RECT*>(lparam));
      return 0;
    case kFirstActivationMessage:
      Report(ui::kMainWindow, ui::ControlEvent::kFirstActivation);
      return 0;
    // Destroy posts this, so the window is destroyed from the loop and never inside the handler
    // that asked for it.
    case kDestroyMessage:
      ::DestroyWindow(hwnd);
      return 0;
    // Post sends one message per task, so each message runs one task, first in first out; the task
    // is moved out before it runs, so a task that posts again leaves the queue in order.
    case kTaskMessage:
      if (!tasks_.empty()) {
        const std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        task();
      }
      return 0;
    case WM_NCDESTROY:
      // The last message the window gets: Forget frees its resources and nulls hwnd_, which ends
      // RunMessageLoop.
      Forget(hwnd);
      break;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

void Win32Window::Forget(HWND hwnd) {
  // Each entry's GDI objects are deleted and the entry reset to its row alone, so names still find
  // their rows after the window is gone.
  for (auto& [name, control] : controls_) {
    if (control.background != nullptr) ::DeleteObject(control.background);
    if (control.picture != nullptr) ::DeleteObject(control.picture);
    if (control.scaled_picture != nullptr) ::DeleteObject(control.scaled_picture);
    control = Control{control.row};
  }
  names_.clear();
  if (font_ != nullptr) ::DeleteObject(font_);
  font_ = nullptr;
  saved_focus_ = nullptr;
  hwnd_ = nullptr;
  ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
}

// The description says which controls are stops: the system moves WS_TABSTOP to whichever
// radio button of a group is selected, while here each radio button is a stop of its own.
bool Win32Window::IsFocusable(std::string_view name) const {
  const auto it = controls_.find(name);
  // A stop must exist, be styled kTabStop, and be visible and enabled at the moment.
  if (it == controls_.end() || it->second.hwnd == nullptr || !(it->second.row->style & ui::kTabStop)) return false;
  return ::IsWindowVisible(it->second.hwnd) && ::IsWindowEnabled(it->second.hwnd);
}

void Win32Window::PassFocusOn() {
  // The remembered control is used only when it is still a live child that can take focus;
  // otherwise the first stop from the main window gets it.
  if (saved_focus_ != nullptr && ::IsWindow(saved_focus_) && ::IsChild(hwnd_, saved_focus_) &&
      IsFocusable(NameOf(saved_focus_))) {
    ::SetFocus(saved_focus_);
    return;
  }
  const std::string_view first = ui::NextFocusStop(description_, ui::kMainWindow, true,
                                                   [this](std::string_view name) { return IsFocusable(name); });
  if (HWND window = control(first)) ::SetFocus(window);
}

void Win32Window::SelectRadio(std::string_view name) {
  // A radio group is the radio buttons sharing a container: the named one is checked, the rest
  // unchecked; an unknown name changes nothing.
  const ui::ControlRow* chosen = ui::FindControl(description_, name);
  if (chosen == nullptr) return;
  for (const ui::ControlRow& row : description_.controls) {
    if (row.kind != ControlKind::kRadioButton || row.container != chosen->container) continue;
    if (HWND button = control(row.name)) {
      ::SendMessageW(button, BM_SETCHECK, row.name == name ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
}

bool Win32Window::FilterKey(const MSG& message) {
  // Only key presses aimed at this window or one of its descendants are judged; true means the key
  // was consumed and is not dispatched.
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
  if (hwnd_ == nullptr || (message.hwnd != hwnd_ && !::IsChild(hwnd_, message.hwnd))) return false;
  ui::KeyStroke stroke;
  stroke.key = KeyOf(message.wParam);
  stroke.ctrl = IsDown(VK_CONTROL);
  stroke.shift = IsDown(VK_SHIFT);
  stroke.alt = message.message == WM_SYSKEYDOWN || IsDown(VK_MENU);
  // The main window itself counts as kMainWindow; an unnamed child gives an empty name.
  const std::string_view focused = message.hwnd == hwnd_ ? ui::kMainWindow : NameOf(message.hwnd);
  const ui::KeyAction action = ui::ClassifyKey(description_, focused, stroke);
  switch (action) {
    case ui::KeyAction::kPassToControl:
      return false;
    case ui::KeyAction::kFocusNext:
    case ui::KeyAction::kFocusPrevious: {
      const std::string_view next = ui::NextFocusStop(description_, focused, action == ui::KeyAction::kFocusNext,
                                                      [this](std::string_view name) { return IsFocusable(name); });
      if (HWND window = control(next)) ::SetFocus(window);
      return true;
    }
    case ui::KeyAction::kRadioNext:
    case ui::KeyAction::kRadioPrevious: {
      const std::string next(ui::NextInRadioGroup(description_, focused, action == ui::KeyAction::kRadioNext));
      // When the group gives back the focused button nothing changes and nothing is reported,
      // though the key is still consumed; otherwise selection then report, as a click does.
      if (next != focused) {
        if (HWND button = control(next)) ::SetFocus(button);
        SelectRadio(next);
        Report(next, ui::ControlEvent::kClicked);
      }
      return true;
    }
    case ui::KeyAction::kClose:
      ::SendMessageW(hwnd_, WM_CLOSE, 0, 0);
      return true;
    case ui::KeyAction::kSwallow:
      return true;
  }
  return false;
}

// --- The window interface ---------------------------------------------------------------

void Win32Window::Show() {
  // Shown normally, brought to the foreground and painted at once, before the loop starts.
  if (hwnd_ == nullptr) return;
  ::ShowWindow(hwnd_, SW_SHOWNORMAL);
  ::SetForegroundWindow(hwnd_);
  ::UpdateWindow(hwnd_);
}

void Win32Window::Post(std::function<void()> task) {
  // Without a window the task is dropped, since no message could run it.
  if (hwnd_ == nullptr) return;
  tasks_.push_back(std::move(task));
  ::PostMessageW(hwnd_, kTaskMessage, 0, 0);
}

HWND Win32Window::control(std::string_view name) const {
  const auto it = controls_.find(name);
  return it == controls_.end() ? nullptr : it->second.hwnd;
}

std::string_view Win32Window::NameOf(HWND window) const {
  const auto it = names_.find(window);
  return it == names_.end() ? std::string_view() : std::string_view(it->second);
}

bool Win32Window::IsAlwaysOnTop() const {
  return hwnd_ != nullptr && (::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

std::uint32_t Win32Window::LinkColour(std::string_view name) const {
  const auto it = controls_.find(name);
  if (it == controls_.end()) return 0;
  // Hovered links show the hover blue over their row's colour; an unknown name gives 0.
  return it->second.hover ? ui::kLinkHoverBlue : it->second.row->text_color;
}

bool Win32Window::LinkVisited(std::string_view name) const {
  const auto it = controls_.find(name);
  return it != controls_.end() && it->second.visited;
}

void Win32Window::SetCaption(std::string_view utf8) {
  if (hwnd_ != nullptr) ::SetWindowTextW(hwnd_, WideFromUtf8(utf8).c_str());
}

int Win32Window::Height() const {
  RECT outer{};
  if (hwnd_ == nullptr || !::GetWindowRect(hwnd_, &outer)) return 0;
  // In description units at the current scale; 0 when there is no window.
  return Unscaled(outer.bottom - outer.top);
}

void Win32Window::SetHeight(int height) {
  RECT outer{};
  // The width is kept in pixels; the height is clamped in description units, then scaled.
  if (hwnd_ == nullptr || !::GetWindowRect(hwnd_, &outer)) return;
  ::SetWindowPos(hwnd_, nullptr, 0, 0, outer.right - outer.left, Scaled(ui::ClampWindowHeight(height)),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int Win32Window::ClientHeight() const {
  RECT client{};
  if (hwnd_ == nullptr || !::GetClientRect(hwnd_, &client)) return 0;
  return Unscaled(client.bottom - client.top);
}

void Win32Window::SetAlwaysOnTop(bool on) {
  if (hwnd_ == nullptr) return;
  ::SetWindowPos(hwnd_, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

NativeHandle Win32Window::Handle() const { return reinterpret_cast<NativeHandle>(hwnd_); }

void Win32Window::Destroy() {
  // Deferred through kDestroyMessage; nothing happens without a window.
  if (hwnd_ != nullptr) ::PostMessageW(hwnd_, kDestroyMessage, 0, 0);
}

void Win32Window::SetFocus(std::string_view name) {
  if (HWND window = control(name)) ::SetFocus(window);
}

void Win32Window::ProcessPendingEvents() {
  MSG message;
  // Drains the queue with the same key filtering as the loop; WM_QUIT is posted again and ends the
  // draining, so the outer loop still sees it.
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // For the loop that waits for it.
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    DispatchFiltered(message);
  }
}

void Win32Window::RunBusy(const std::function<void()>& work) {
  // On a thread of its own, while this thread goes on with the window's messages: it paints
  // and answers the system (no "not responding"), and drops the user's input.
  const HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Without an event to wait on, the work runs on this thread and no messages are handled
  // meanwhile.
  if (done == nullptr) {
    work();
    return;
  }
  std::exception_ptr failure;
  // The worker captures by reference and is joined before return, so work and failure outlive it;
  // an exception is carried back and rethrown on this thread.
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    ::SetEvent(done);
  });
  // busy_ counts running tasks; while it is above zero, close requests wait and the cursor stays
  // the wait cursor.
  ++busy_;
  const HCURSOR previous = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
  std::optional<int> quit;
  // The wait ends with WAIT_OBJECT_0 once the work has set the event; any other return means
  // messages arrived, which are pumped without user input.
  while (!quit && ::MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
    MSG message;
    while (!quit && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // After WM_QUIT no more messages are pumped: the worker is still joined, and the quit is
        // posted again once cleanup is done.
        quit = static_cast<int>(message.wParam);
      } else if (!IsUserInput(message)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
    }
  }
  worker.join();
  ::CloseHandle(done);
  --busy_;
  ::SetCursor(previous);
  // For the loop that waits for it.
  if (quit) ::PostQuitMessage(*quit);
  // Rethrown only after busy_ and the cursor are restored and the event is closed.
  if (failure) std::rethrow_exception(failure);
}

std::string Win32Window::CaptureControlRect(std::string_view name) {
  HWND window = control(name);
  RECT rect{};
  // The window rect is in screen coordinates, border included; whatever shows there is captured,
  // anything covering the control too.
  if (window == nullptr || !::GetWindowRect(window, &rect)) return {};
  return CaptureScreen(rect);
}

Label& Win32Window::label(std::string_view name) { return adapters_.label(name); }
EditBox& Win32Window::edit_box(std::string_view name) { return adapters_.edit_box(name); }
Toggle& Win32Window::toggle(std::string_view name) { return adapters_.toggle(name); }
ProgressBar& Win32Window::progress_bar(std::string_view name) { return adapters_.progress_bar(name); }
ListBox& Win32Window::list_box(std::string_view name) { return adapters_.list_box(name); }

// --- The loop ---------------------------------------------------------------------------

void DispatchFiltered(MSG& message) {
  // Thread messages carry no window and skip the key filter; WindowOf finds the Win32Window for
  // any window inside it.
  if (message.hwnd != nullptr) {
    Win32Window* window = WindowOf(message.hwnd);
    if (window != nullptr && window->FilterKey(message)) return;
  }
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
}

void RunMessageLoop(const Win32Window& window) {
  MSG message;
  // The loop ends once the window has forgotten its handle, on WM_QUIT, or when GetMessageW fails.
  while (window.hwnd() != nullptr) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) return;
    DispatchFiltered(message);
  }
}

}  // namespace velmora::platform
