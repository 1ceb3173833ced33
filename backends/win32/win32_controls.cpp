// SPDX-License-Identifier: MIT
// The main window's own control classes and their painting (backends/win32/win32_controls.h).
#include "backends/win32/win32_controls.h"

// clang-format off
#include <commctrl.h>
// clang-format on

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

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

// `picture` made `width` x `height` once, smoothly, into a bitmap of its own: painted from
// there, every paint of the control gives the same pixels, on the screen or in a capture.
HBITMAP ScaledPicture(HBITMAP picture, int width, int height) {
  BITMAP size{};
  ::GetObjectW(picture, sizeof size, &size);
  HDC screen = ::GetDC(nullptr);
  HBITMAP scaled = ::CreateCompatibleBitmap(screen, width, height);
  HDC from = ::CreateCompatibleDC(screen);
  HDC to = ::CreateCompatibleDC(screen);
  HGDIOBJ previous_from = ::SelectObject(from, picture);
  HGDIOBJ previous_to = ::SelectObject(to, scaled);
  ::SetStretchBltMode(to, HALFTONE);
  ::SetBrushOrgEx(to, 0, 0, nullptr);
  ::StretchBlt(to, 0, 0, width, height, from, 0, 0, size.bmWidth, size.bmHeight, SRCCOPY);
  ::SelectObject(to, previous_to);
  ::SelectObject(from, previous_from);
  ::DeleteDC(to);
  ::DeleteDC(from);
  ::ReleaseDC(nullptr, screen);
  return scaled;
}

// The picture at its own size, or at the control's where the window is scaled for the
// display (150%, 200%), made once per scale.
void PaintPicture(HWND hwnd, HDC dc, Win32Window::Control* control) {
  RECT client;
  ::GetClientRect(hwnd, &client);
  ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
  if (control == nullptr || control->picture == nullptr) return;
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  BITMAP size{};
  ::GetObjectW(control->picture, sizeof size, &size);
  HBITMAP shown = control->picture;
  if (width != size.bmWidth || height != size.bmHeight) {
    BITMAP scaled_size{};
    if (control->scaled_picture != nullptr) ::GetObjectW(control->scaled_picture, sizeof scaled_size, &scaled_size);
    if (scaled_size.bmWidth != width || scaled_size.bmHeight != height) {
      if (control->scaled_picture != nullptr) ::DeleteObject(control->scaled_picture);
      control->scaled_picture = ScaledPicture(control->picture, width, height);
    }
    shown = control->scaled_picture;
  }
  HDC memory = ::CreateCompatibleDC(dc);
  HGDIOBJ previous = ::SelectObject(memory, shown);
  ::BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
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

// Where a caption may break: after a space, and before or after a Chinese character except
// before closing punctuation; a run of other characters (a rule of "=", a word) is one piece.
bool IsWide(wchar_t c) { return c >= 0x2E80; }
bool IsClosing(wchar_t c) {
  return std::wstring_view(L"\uFF0C\u3002\uFF01\uFF1F\uFF1A\uFF1B\u3001\uFF09\u300B\u300D\u300F,.!?:;)").find(c) !=
         std::wstring_view::npos;
}
bool BreaksBefore(std::wstring_view text, std::size_t at) {
  if (at == 0 || at >= text.size()) return at == text.size();
  if (IsClosing(text[at]) || (text[at] >= 0xDC00 && text[at] <= 0xDFFF)) return false;
  return text[at - 1] == L' ' || IsWide(text[at - 1]) || IsWide(text[at]);
}

int TextWidth(HDC dc, std::wstring_view text) {
  SIZE size{};
  ::GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  return size.cx;
}

// The paragraph broken into lines no wider than `width` where it can break.
void WrapParagraph(HDC dc, std::wstring_view paragraph, int width, std::vector<std::wstring>& lines) {
  do {
    int fit = 0;
    SIZE size{};
    ::GetTextExtentExPointW(dc, paragraph.data(), static_cast<int>(paragraph.size()), width, &fit, nullptr, &size);
    std::size_t end = static_cast<std::size_t>(std::max(fit, 0));
    if (end < paragraph.size()) {
      std::size_t at = end;
      while (at > 0 && !BreaksBefore(paragraph, at)) --at;
      if (at == 0) {  // a piece wider than the line: it goes whole, narrowed
        at = std::max<std::size_t>(end, 1);
        while (!BreaksBefore(paragraph, at)) ++at;
      }
      end = at;
    }
    std::wstring_view line = paragraph.substr(0, end);
    while (!line.empty() && line.back() == L' ') line.remove_suffix(1);
    lines.emplace_back(line);
    paragraph.remove_prefix(end);
    while (!paragraph.empty() && paragraph.front() == L' ') paragraph.remove_prefix(1);
  } while (!paragraph.empty());
}

// The label's own painting: the background the main window gives it (its colour, or its
// picture), then its caption laid out to fit.
void PaintLabel(HWND hwnd, HDC dc) {
  RECT client;
  ::GetClientRect(hwnd, &client);
  auto* background = reinterpret_cast<HBRUSH>(::SendMessageW(
      ::GetParent(hwnd), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
  ::FillRect(dc, &client, background != nullptr ? background : ::GetSysColorBrush(COLOR_BTNFACE));
  auto* font = reinterpret_cast<HFONT>(::SendMessageW(hwnd, WM_GETFONT, 0, 0));
  HGDIOBJ previous = ::SelectObject(dc, font != nullptr ? font : ::GetStockObject(DEFAULT_GUI_FONT));
  std::wstring caption(static_cast<std::size_t>(::GetWindowTextLengthW(hwnd)) + 1, L'\0');
  caption.resize(static_cast<std::size_t>(::GetWindowTextW(hwnd, caption.data(), static_cast<int>(caption.size()))));
  const bool wrap = (::GetWindowLongPtrW(hwnd, GWL_STYLE) & SS_TYPEMASK) == SS_LEFT;
  PaintCaption(dc, LayOutCaption(dc, caption, {client.right - client.left, client.bottom - client.top}, wrap));
  ::SelectObject(dc, previous);
}

LRESULT CALLBACK LabelSubclass(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // the paint covers it
    case WM_PAINT:
    case WM_PRINTCLIENT:
      PaintOrPrint(hwnd, message, wparam, [&](HDC dc) { PaintLabel(hwnd, dc); });
      return 0;
    case WM_SETTEXT:
    case WM_SETFONT: {
      // The system's own label may paint its caption at once; this paint replaces it.
      const LRESULT result = ::DefSubclassProc(hwnd, message, wparam, lparam);
      ::InvalidateRect(hwnd, nullptr, TRUE);
      return result;
    }
    case WM_NCDESTROY:
      ::RemoveWindowSubclass(hwnd, LabelSubclass, id);
      break;
    default:
      break;
  }
  return ::DefSubclassProc(hwnd, message, wparam, lparam);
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
      PaintOrPrint(hwnd, message, wparam, [&](HDC dc) { PaintPicture(hwnd, dc, control); });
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

std::vector<CaptionLine> LayOutCaption(HDC dc, std::wstring_view caption, SIZE box, bool wrap) {
  std::vector<std::wstring> texts;
  while (true) {
    const std::size_t end = caption.find(L'\n');
    std::wstring_view paragraph = caption.substr(0, end);
    if (!paragraph.empty() && paragraph.back() == L'\r') paragraph.remove_suffix(1);
    if (wrap && !paragraph.empty()) {
      WrapParagraph(dc, paragraph, static_cast<int>(box.cx), texts);
    } else {
      texts.emplace_back(paragraph);
    }
    if (end == std::wstring_view::npos) break;
    caption.remove_prefix(end + 1);
  }
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  const int box_width = static_cast<int>(box.cx);
  const int box_height = static_cast<int>(box.cy);
  const int count = static_cast<int>(texts.size());
  const int glyph_height = metrics.tmAscent + metrics.tmDescent;
  int step = metrics.tmHeight + metrics.tmExternalLeading;
  if (count > 1 && (count - 1) * step + glyph_height > box_height) {
    step = std::max(1, (box_height - glyph_height) / (count - 1));
  }
  const int block = (count - 1) * step + glyph_height;
  const int top = wrap ? 0 : (box_height - block) / 2;
  std::vector<CaptionLine> lines;
  for (int i = 0; i < count; ++i) {
    const int width = TextWidth(dc, texts[static_cast<std::size_t>(i)]);
    const double narrowing = width > box_width ? static_cast<double>(box_width) / width : 1.0;
    lines.push_back({std::move(texts[static_cast<std::size_t>(i)]), top + i * step, width, narrowing});
  }
  return lines;
}

void PaintCaption(HDC dc, const std::vector<CaptionLine>& lines) {
  const int mode = ::SetGraphicsMode(dc, GM_ADVANCED);
  for (const CaptionLine& line : lines) {
    const XFORM narrowed{static_cast<FLOAT>(line.narrowing), 0, 0, 1, 0, 0};
    ::SetWorldTransform(dc, &narrowed);
    ::TextOutW(dc, 0, line.top, line.text.data(), static_cast<int>(line.text.size()));
  }
  ::ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
  ::SetGraphicsMode(dc, mode);
}

void MakeLabelFit(HWND label) { ::SetWindowSubclass(label, LabelSubclass, 0, 0); }

void MakeContainer(HWND group_box) { ::SetWindowSubclass(group_box, GroupBoxSubclass, 0, 0); }

}  // namespace velmora::platform
