// The terminal on Windows: the console, its control events, and arguments that reach the
// program as UTF-8.
#include <shellapi.h>
#include <windows.h>

#include <atomic>

#include "backends/win32/wide_text.h"
#include "platform/terminal.h"

namespace velmora::platform {
namespace {

std::atomic<bool> stop_requested{false};
std::atomic<int> stop_event{-1};

BOOL WINAPI RequestStop(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  // The second request goes to the system's own handler, which ends the process at once.
  if (stop_requested.exchange(true)) return FALSE;
  stop_event.store(static_cast<int>(event));
  return TRUE;
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

bool IsTerminal(Stream stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(stream == Stream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE), &mode) !=
         FALSE;
}

// The program reads its arguments as UTF-16 from the system and hands them on as UTF-8.
std::string LocaleEncoding() { return "UTF-8"; }

const std::atomic<bool>& StopOnRequest() {
  ::SetConsoleCtrlHandler(RequestStop, TRUE);
  return stop_requested;
}

StopRequest ReceivedStopRequest() {
  if (!stop_requested.load()) return StopRequest::kNone;
  return stop_event.load() == CTRL_C_EVENT ? StopRequest::kInterrupt : StopRequest::kTerminate;
}

// Writing to a pipe whose reader has gone fails with an error on Windows; nothing ends the
// process.
void KeepRunningWithoutReader() {}

}  // namespace velmora::platform
