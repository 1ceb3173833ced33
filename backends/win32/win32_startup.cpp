// SPDX-License-Identifier: MIT
#include "backends/win32/win32_startup.h"

// clang-format off
#include <windows.h>
#include <ole2.h>
// clang-format on

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backends/win32/win32_window.h"
#include "ui/app_context.h"

namespace velmora::platform {
namespace {

// The folder of the running program's file.
std::wstring ProgramFolder() {
  // The buffer starts at MAX_PATH and doubles until the name fits: a truncated name fills the
  // whole buffer, so a length below its size means the full name was read.
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // On failure the folder is empty, and the session then leaves the current directory as it was.
    if (length == 0) return {};
    if (length < path.size()) {
      std::wstring file(path.data(), length);
      const std::size_t slash = file.find_last_of(L"\\/");
      return slash == std::wstring::npos ? std::wstring() : file.substr(0, slash);
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

Win32Session::Win32Session() {
  // Only a successful OleInitialize is matched by OleUninitialize in the destructor.
  ole_initialized_ = SUCCEEDED(::OleInitialize(nullptr));
  const std::wstring folder = ProgramFolder();
  // Relative paths used later resolve against the program's folder, whatever folder it was started
  // from.
  if (!folder.empty()) ::SetCurrentDirectoryW(folder.c_str());
}

Win32Session::~Win32Session() {
  if (ole_initialized_) ::OleUninitialize();
}

int RunMainWindow(const ui::WindowDescription& description, const Win32Services& services, ui::EventDispatch dispatch,
                  const std::function<void(Win32Window&)>& after_first_activation) {
  Result<std::unique_ptr<Win32Window>> built = Win32Window::Build(description, services.url_opener);
  if (!built) {
    const std::string& error = built.error().text;
    std::fprintf(stderr, "velmora: the main window could not be built: %s\n", error.c_str());
    std::fflush(stderr);
    services.message_boxes.Show("Velmora 的主窗口无法创建，程序将退出。\n\n" + error, "Velmora",
                                kStyleOk | kStyleIconError);
    return ui::kExitWindowNotBuilt;
  }
  // The window lives for this call alone; it is destroyed when the function returns, after the
  // loop has ended.
  const std::unique_ptr<Win32Window> window = std::move(built.value());

  // The context refers to the window and the services; it outlives the loop, so the sink's
  // reference to it stays valid while events come.
  ui::AppContext context{*window, services.message_boxes, services.folder_chooser, services.url_opener, services.http};
  Win32Window* const shown = window.get();
  // Every control event passes through dispatch first; only the main window's first activation
  // also queues the test callback.
  window->SetEventSink(
      [&context, &after_first_activation, shown, dispatch](std::string_view control, ui::ControlEvent event) {
        dispatch(context, control, event);
        if (control == ui::kMainWindow && event == ui::ControlEvent::kFirstActivation && after_first_activation) {
          // Posted rather than called, so the callback runs from the loop after the
          // first-activation handler has returned.
          shown->Post([shown, &after_first_activation] { after_first_activation(*shown); });
        }
      });

  // Handlers see kCreated while the window is still hidden, before Show.
  dispatch(context, ui::kMainWindow, ui::ControlEvent::kCreated);
  window->Show();
  RunMessageLoop(*window);
  return ui::kExitNormal;
}

}  // namespace velmora::platform
