// Linked only into velmora_batch_console_events, the Windows test build of velmora-batch (same
// source, same libraries): at a chosen step of the write path it plays the console sending a
// control event, as the environment asks. The shipped velmora-batch has no such hook.
//
//   VELMORA_TEST_CONSOLE_EVENT_AT_STEP=N:EVENT   EVENT is C, BREAK, CLOSE, LOGOFF or SHUTDOWN,
//                                               or SESSION-LOGOFF or SESSION-SHUTDOWN: the end
//                                               of the session told to the program's windows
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

#include "files/chapter_file.h"
#include "platform/terminal.h"

namespace {

// The end of the session as a window hears of it (PlaySessionEnd), not as a console event.
constexpr DWORD kSessionLogOff = 100;
constexpr DWORD kSessionShutDown = 101;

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

// What the system does at the end of a session to a program with a top-level window: asks,
// tells, and ends the process once the window has answered or 5 s have passed. The window is
// the hidden one of the terminal backend (terminal_win32.cpp), found by its class.
DWORD WINAPI PlaySessionEnd(void* parameter) {
  const LPARAM reason = reinterpret_cast<LPARAM>(parameter);
  HWND window = nullptr;
  for (int waited = 0; window == nullptr && waited < 5000; waited += 10) {
    window = ::FindWindowW(L"Velmora.SessionEnd", nullptr);
    if (window == nullptr) ::Sleep(10);
  }
  if (window == nullptr) ::ExitProcess(98);
  DWORD_PTR answer = 0;
  ::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, reason, SMTO_NORMAL, 5000, &answer);
  ::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, reason, SMTO_NORMAL, 5000, &answer);
  ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return 0;
}

DWORD EventNamed(std::string_view name) {
  if (name == "C") return CTRL_C_EVENT;
  if (name == "BREAK") return CTRL_BREAK_EVENT;
  if (name == "LOGOFF") return CTRL_LOGOFF_EVENT;
  if (name == "SHUTDOWN") return CTRL_SHUTDOWN_EVENT;
  if (name == "SESSION-LOGOFF") return kSessionLogOff;
  if (name == "SESSION-SHUTDOWN") return kSessionShutDown;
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
      HANDLE console = event == kSessionLogOff || event == kSessionShutDown
                           ? ::CreateThread(nullptr, 0, PlaySessionEnd,
                                            reinterpret_cast<void*>(static_cast<std::uintptr_t>(
                                                event == kSessionLogOff ? ENDSESSION_LOGOFF : 0)),
                                            0, nullptr)
                           : ::CreateThread(nullptr, 0, PlayConsole,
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
