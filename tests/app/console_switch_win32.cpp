// SPDX-License-Identifier: MIT
// Linked only into velmora_batch_console_events, the Windows test build of velmora-batch (same
// source, same libraries): at a chosen step of the write path it plays the console sending a
// control event, as the environment asks. The shipped velmora-batch has no such hook.
//
//   VELMORA_TEST_CONSOLE_EVENT_AT_STEP=N:EVENT   EVENT is C, BREAK, CLOSE, LOGOFF or SHUTDOWN
//
// The console delivers an event by starting a thread in the process at the system's
// CtrlRoutine, which calls the handlers; after a close, log-off or shut-down it ends the
// process once that thread is done, or after 5 s whatever the handlers do. The step that
// sends the event waits until a handler has taken it, so the run stops at a known point.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/write_faults.h"
#include "platform/terminal.h"

namespace {

// What the console host does when the window is closed, the user logs off or the system shuts
// down: the control routine on a thread of its own, then the end of the process.
DWORD WINAPI PlayConsole(void* parameter) {
  const DWORD event = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(parameter));
  HMODULE base = ::GetModuleHandleW(L"kernelbase.dll");
  auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(
      ::GetProcAddress(base != nullptr ? base : ::GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
  if (routine == nullptr) ::ExitProcess(99);
  HANDLE thread = ::CreateThread(nullptr, 0, routine, parameter, 0, nullptr);
  if (thread == nullptr) ::ExitProcess(99);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return 0;
  ::WaitForSingleObject(thread, 5000);
  ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return 0;
}

DWORD EventNamed(std::string_view name) {
  if (name == "C") return CTRL_C_EVENT;
  if (name == "BREAK") return CTRL_BREAK_EVENT;
  if (name == "LOGOFF") return CTRL_LOGOFF_EVENT;
  if (name == "SHUTDOWN") return CTRL_SHUTDOWN_EVENT;
  return CTRL_CLOSE_EVENT;
}

struct ConsoleSwitch {
  ConsoleSwitch() {
    const char* value = std::getenv("VELMORA_TEST_CONSOLE_EVENT_AT_STEP");
    if (value == nullptr) return;
    const std::string_view text = value;
    const long at = std::strtol(value, nullptr, 10);
    const auto colon = text.find(':');
    const DWORD event = EventNamed(colon == std::string_view::npos ? "CLOSE" : text.substr(colon + 1));
    velmora::files::SetWriteFaultHookForTesting([=](velmora::files::WriteStep, const std::string&) {
      static std::atomic<long> steps{0};
      if (++steps != at) return 0;
      HANDLE console = ::CreateThread(nullptr, 0, PlayConsole,
                                      reinterpret_cast<void*>(static_cast<std::uintptr_t>(event)), 0, nullptr);
      if (console != nullptr) ::CloseHandle(console);
      for (int waited = 0;
           waited < 5000 && velmora::platform::ReceivedStopRequest() == velmora::platform::StopRequest::kNone;
           ++waited) {
        ::Sleep(1);
      }
      return 0;
    });
  }
};

const ConsoleSwitch console_switch;

}  // namespace
