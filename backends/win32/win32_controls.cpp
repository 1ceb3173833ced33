// SPDX-License-Identifier: MIT
// The main window's own control classes and their painting (backends/win32/win32_controls.h).
#include "backends/win32/win32_controls.h"

// clang-format off
#include <commctrl.h>
// clang-format on

#include <string>
#include <string_view>

#include "backends/win32/wide_text.h"
#include "backends/win32/win32_window.h"

namespace velmora::platform {
namespace {

// What a container does not handle itself goes to the main window, which knows every
// control: the notifications of the buttons inside it and the colours of its labels.
bool IsForwarded(UINT message) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
      return true;
    default:
      return false;
  }
}

LRESULT Forward(HWND container, UINT message, WPARAM wparam, LPARAM lparam) {
  return ::SendMessageW(::GetAncestor(container, GA_ROOT), message, wparam, lparam);
}

// The group boxes are the system's own buttons, taught to forward and, since here they hold
// their controls rather than lie beside them, to fill their inside with the window's colour
// (a group box paints only its frame and title).
LRESULT CALLBACK GroupBoxSubclass(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR) {
  if (IsForwarded(message)) return Forward(hwnd, message, wparam, lparam);
  if (message == WM_ERASEBKGND) {
    RECT client;
    ::GetClientRect(hwnd, &client);
    ::FillRect(reinterpret_cast<HDC>(wparam), &client, ::GetSysColorBrush(COLOR_BTNFACE));
    return 1;
  }
  if (message == WM_NCDESTROY) ::RemoveWindowSubclass(hwnd, GroupBoxSubclass, id);
  return ::DefSubclassProc(hwnd, message, wparam, lparam);
}

// The font of a control of a class of ours, kept for WM_GETFONT as the system's controls
// keep theirs; true when `message` was one of the two.
bool HandleFont(Win32Window::Control* control, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (control == nullptr || (message != WM_SETFONT && message != WM_GETFONT)) return false;
  if (message == WM_SETFONT) {
    control->font = reinterpret_cast<HFONT>(wparam);
    if (LOWORD(lparam)) ::InvalidateRect(control->hwnd, nullptr, TRUE);
    result = 0;
  } else {
    result = reinterpret_cast<LRESULT>(control->font);
  }
  return true;
}

Win32Window::Control* ControlOfWindow(HWND hwnd) {
  Win32Window* window = WindowOf(hwnd);
  return window == nullptr ? nullptr : window->ControlOf(hwnd);
}

// The invisible container of a radio group.
LRESULT CALLBACK ShapeBoxProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (IsForwarded(message)) return Forward(hwnd, message, wparam, lparam);
  LRESULT result = 0;
  if (HandleFont(ControlOfWindow(hwnd), message, wparam, lparam, result)) return result;
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

void PaintPicture(HWND hwnd, HDC dc, HBITMAP picture) {
  RECT client;
  ::GetClientRect(hwnd, &client);
  ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
  if (picture == nullptr) return;
  HDC memory = ::CreateCompatibleDC(dc);
  HGDIOBJ previous = ::SelectObject(memory, picture);
  BITMAP size{};
  ::GetObjectW(picture, sizeof size, &size);
  ::BitBlt(dc, 0, 0, size.bmWidth, size.bmHeight, memory, 0, 0, SRCCOPY);
  ::SelectObject(memory, previous);
  ::DeleteDC(memory);
}

// Paints with `paint` on WM_PAINT, or into the given context on WM_PRINTCLIENT.
template <typename Paint>
void PaintOrPrint(HWND hwnd, UINT message, WPARAM wparam, Paint paint) {
  if (message == WM_PRINTCLIENT) {
    paint(reinterpret_cast<HDC>(wparam));
    return;
  }
  PAINTSTRUCT paint_struct;
  HDC dc = ::BeginPaint(hwnd, &paint_struct);
  paint(dc);
  ::EndPaint(hwnd, &paint_struct);
}

// The banner: paints its picture and reports the left button on the press itself.
LRESULT CALLBACK PictureBoxProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (IsForwarded(message)) return Forward(hwnd, message, wparam, lparam);
  Win32Window* window = WindowOf(hwnd);
  Win32Window::Control* control = window == nullptr ? nullptr : window->ControlOf(hwnd);
  LRESULT result = 0;
  if (HandleFont(control, message, wparam, lparam, result)) return result;
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // the paint covers it
    case WM_PAINT:
    case WM_PRINTCLIENT:
      PaintOrPrint(hwnd, message, wparam,
                   [&](HDC dc) { PaintPicture(hwnd, dc, control == nullptr ? nullptr : control->picture); });
      return 0;
    case WM_LBUTTONDOWN:
      if (control != nullptr) window->Report(control->row->name, ui::ControlEvent::kLeftButtonDown);
      return 0;
    default:
      return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

void PaintLink(HWND hwnd, HDC dc, const Win32Window::Control& control) {
  RECT client;
  ::GetClientRect(hwnd, &client);
  ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
  HGDIOBJ previous = ::SelectObject(dc, control.font != nullptr ? control.font : ::GetStockObject(DEFAULT_GUI_FONT));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ToColorRef(control.hover ? ui::kLinkHoverBlue : control.row->text_color));
  const std::wstring caption = WideFromUtf8(control.row->caption);
  ::DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &client,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  ::SelectObject(dc, previous);
}

// The hyperlink: its caption in its colour, lighter while the pointer is over it (it holds
// the mouse meanwhile, to learn when the pointer leaves), and its address opened when the
// left button is pressed on it.
LRESULT CALLBACK LinkProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Win32Window* window = WindowOf(hwnd);
  Win32Window::Control* control = window == nullptr ? nullptr : window->ControlOf(hwnd);
  if (control == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);
  LRESULT result = 0;
  if (HandleFont(control, message, wparam, lparam, result)) return result;
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
      PaintOrPrint(hwnd, message, wparam, [&](HDC dc) { PaintLink(hwnd, dc, *control); });
      return 0;
    case WM_MOUSEMOVE: {
      RECT client;
      ::GetClientRect(hwnd, &client);
      const POINT at{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
      const bool inside = ::PtInRect(&client, at) != FALSE;
      if (inside && !control->hover) {
        control->hover = true;
        ::SetCapture(hwnd);
        ::InvalidateRect(hwnd, nullptr, FALSE);
      } else if (!inside && control->hover) {
        ::ReleaseCapture();  // WM_CAPTURECHANGED repaints
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (control->hover) {
        control->hover = false;
        ::InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    case WM_LBUTTONDOWN:
      if (window->url_opener().Open(control->row->target)) {
        control->visited = true;
        ::InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    default:
      return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

}  // namespace

HINSTANCE Instance() { return ::GetModuleHandleW(nullptr); }

COLORREF ToColorRef(std::uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

Win32Window* WindowOf(HWND any) {
  HWND root = ::GetAncestor(any, GA_ROOT);
  if (root == nullptr) return nullptr;
  wchar_t name[64] = {};
  if (::GetClassNameW(root, name, 64) == 0 || std::wstring_view(name) != kMainClass) return nullptr;
  return reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(root, GWLP_USERDATA));
}

void RegisterWindowClasses(WNDPROC main_procedure) {
  static const bool registered = [main_procedure] {
    INITCOMMONCONTROLSEX common{sizeof common, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&common);
    const struct {
      const wchar_t* name;
      WNDPROC procedure;
      HCURSOR cursor;
    } classes[] = {
        {kMainClass, main_procedure, ::LoadCursorW(nullptr, IDC_ARROW)},
        {kPictureBoxClass, PictureBoxProc, ::LoadCursorW(nullptr, IDC_ARROW)},
        {kShapeBoxClass, ShapeBoxProc, ::LoadCursorW(nullptr, IDC_ARROW)},
        {kLinkClass, LinkProc, ::LoadCursorW(nullptr, IDC_ARROW)},
    };
    for (const auto& c : classes) {
      WNDCLASSEXW window_class{};
      window_class.cbSize = sizeof window_class;
      window_class.lpfnWndProc = c.procedure;
      window_class.hInstance = Instance();
      window_class.hCursor = c.cursor;
      window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
      window_class.lpszClassName = c.name;
      ::RegisterClassExW(&window_class);
    }
    return true;
  }();
  (void)registered;
}

void MakeContainer(HWND group_box) { ::SetWindowSubclass(group_box, GroupBoxSubclass, 0, 0); }

}  // namespace velmora::platform
