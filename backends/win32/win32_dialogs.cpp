// SPDX-License-Identifier: MIT
#include "backends/win32/win32_dialogs.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
// clang-format on

#include <vector>

#include "backends/win32/wide_text.h"

namespace velmora::platform {
namespace {

// Room for the longest path the system gives.
constexpr DWORD kPathRoom = 32768;

class ShellFolderDialog : public FolderDialog {
 public:
  explicit ShellFolderDialog(HWND dialog) : dialog_(dialog) {}
  void SelectPath(std::string_view native_path) override {
    const std::wstring path = WideFromUtf8(native_path);
    ::SendMessageW(dialog_, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(path.c_str()));
  }

 private:
  HWND dialog_;
};

int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED && data != 0) {
    const auto& on_initialized = *reinterpret_cast<const std::function<void(FolderDialog&)>*>(data);
    ShellFolderDialog open_dialog(dialog);
    on_initialized(open_dialog);
  }
  return 0;
}

}  // namespace

int Win32MessageBoxes::Show(std::string_view text_utf8, std::string_view title_utf8, unsigned style) {
  const std::wstring text = WideFromUtf8(text_utf8);
  const std::wstring title = WideFromUtf8(title_utf8);
  const UINT buttons = style & MB_TYPEMASK;
  const bool has_cancel = buttons == MB_OKCANCEL || buttons == MB_YESNOCANCEL || buttons == MB_RETRYCANCEL ||
                          buttons == MB_CANCELTRYCONTINUE;
  for (;;) {
    const int pressed = ::MessageBoxW(::GetActiveWindow(), text.c_str(), title.c_str(), style);
    if (pressed != IDCANCEL || has_cancel) return pressed;
    // A box without a Cancel button cannot be dismissed: Esc and the close button count as
    // OK in a box of OK alone and do nothing in one that asks a question, as Windows has
    // it. Some implementations of the call report IDCANCEL all the same.
    if (buttons == MB_OK) return IDOK;
  }
}

std::optional<std::string> Win32FolderChooser::Choose(const FolderRequest& request,
                                                      const std::function<void(FolderDialog&)>& on_initialized) {
  const std::wstring instruction = WideFromUtf8(request.instruction);
  std::vector<wchar_t> display_name(MAX_PATH, L'\0');
  BROWSEINFOW info{};
  // Owned: the main window is disabled while the browser is open, and destroying it takes
  // the browser with it.
  info.hwndOwner = reinterpret_cast<HWND>(request.owner);
  info.pidlRoot = nullptr;
  info.pszDisplayName = display_name.data();
  info.lpszTitle = instruction.c_str();
  info.ulFlags = (request.show_files ? BIF_BROWSEINCLUDEFILES : 0u) | (request.show_edit_box ? BIF_EDITBOX : 0u) |
                 (request.new_dialog_style ? BIF_NEWDIALOGSTYLE : 0u);
  info.lpfn = BrowseCallback;
  info.lParam = on_initialized ? reinterpret_cast<LPARAM>(&on_initialized) : 0;
  PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&info);
  if (chosen == nullptr) return std::nullopt;
  std::vector<wchar_t> path(kPathRoom, L'\0');
  const bool has_path = ::SHGetPathFromIDListEx(chosen, path.data(), kPathRoom, GPFIDL_DEFAULT) != FALSE;
  ::CoTaskMemFree(chosen);
  if (!has_path || path[0] == L'\0') return std::nullopt;
  return Utf8FromWide(path.data());
}

bool Win32UrlOpener::Open(std::string_view address) {
  const std::wstring target = WideFromUtf8(address);
  const HINSTANCE result = ::ShellExecuteW(::GetActiveWindow(), L"open", target.c_str(), nullptr, nullptr, SW_SHOW);
  // Values above 32 mean success.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace velmora::platform
