// SPDX-License-Identifier: MIT
// The terminal on Windows: the console, its control events, and arguments that reach the
// program as UTF-8.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string_view>

#include "backends/win32/command_line.h"
#include "backends/win32/wide_text.h"
#include "platform/terminal.h"

namespace velmora::platform {
namespace {

HANDLE StreamHandle(Stream stream) {
  return ::GetStdHandle(stream == Stream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

std::atomic<bool> stop_requested{false};
std::atomic<int> stop_event{-1};

// Ctrl+C and Ctrl+Break leave the process running once a handler takes them. Closing the
// console window, logging off and shutting down do not: the system ends the process as soon
// as the handler returns, or after a few seconds in any case (about 5 s for a closed window).
// So the handler of those holds on while the run commits what it staged, prints its summary
// and exits; the exit ends this thread with the process.
BOOL WINAPI RequestStop(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  // The second request goes to the system's own handler, which ends the process at once.
  if (stop_requested.exchange(true)) return FALSE;
  stop_event.store(static_cast<int>(event));
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

// Split here rather than by CommandLineToArgvW: shell32 would bring user32 with it, and a
// console program that has loaded user32 is not told of log-off and shut-down.
std::vector<std::string> ProgramArguments(int /*argc*/, char** /*argv*/) {
  std::vector<std::string> arguments;
  for (const std::wstring& word : SplitCommandLine(::GetCommandLineW())) arguments.push_back(Utf8FromWide(word));
  return arguments;
}

bool IsTerminal(Stream stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(StreamHandle(stream), &mode) != FALSE;
}

bool RedrawsLines(Stream stream) {
  // The console understands the escape codes once asked to (Windows 10 and later).
  HANDLE console = StreamHandle(stream);
  DWORD mode = 0;
  if (!::GetConsoleMode(console, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != FALSE;
}

int ReadWholeStream(const std::string& path, std::string& bytes, std::size_t max_bytes) {
  bytes.clear();
  HANDLE handle = ::GetStdHandle(STD_INPUT_HANDLE);
  const bool named = path != "-";
  if (named) {
    handle = ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    switch (::GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        return ENOENT;
      case ERROR_ACCESS_DENIED: {
        // What opening a folder as a file gives.
        const DWORD attributes = ::GetFileAttributesW(WideFromUtf8(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EISDIR : EACCES;
      }
      default:
        return named ? EIO : EBADF;
    }
  }
  int error = 0;
  char piece[65536];
  while (true) {
    DWORD got = 0;
    if (!::ReadFile(handle, piece, sizeof piece, &got, nullptr)) {
      // The writer of a pipe closing it is the end of the stream.
      if (::GetLastError() != ERROR_BROKEN_PIPE) error = EIO;
      break;
    }
    if (got == 0) break;
    if (got > max_bytes - bytes.size()) {
      bytes = std::string();
      error = EFBIG;
      break;
    }
    bytes.append(piece, got);
  }
  if (named) ::CloseHandle(handle);
  return error;
}

int TerminalColumns(Stream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(StreamHandle(stream), &info)) return 0;
  // The window's width, not the buffer's: the buffer may be far wider than what is seen.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

// The program's text is UTF-8. A console takes it as UTF-16, every character whole; a file
// or a pipe gets it in the console's code page (the ANSI code page without a console), as
// other programs on the system expect, a character the code page lacks as '?'.
int WriteTo(Stream stream, std::string_view bytes) {
  HANDLE handle = StreamHandle(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return EBADF;
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) {
    std::wstring wide = WideFromUtf8(bytes);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD written = 0;
      const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 14));
      if (!::WriteConsoleW(handle, rest.data(), asked, &written, nullptr) || written == 0) return EIO;
      rest.remove_prefix(written);
    }
    return 0;
  }
  UINT code_page = ::GetConsoleOutputCP();
  if (code_page == 0) code_page = ::GetACP();
  std::string encoded(bytes);
  if (code_page != CP_UTF8) {
    const std::wstring wide = WideFromUtf8(bytes);
    const int length = static_cast<int>(wide.size());
    const int needed = ::WideCharToMultiByte(code_page, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    encoded.assign(static_cast<std::size_t>(std::max(needed, 0)), '\0');
    if (needed > 0) ::WideCharToMultiByte(code_page, 0, wide.data(), length, encoded.data(), needed, nullptr, nullptr);
  }
  std::string_view rest = encoded;
  while (!rest.empty()) {
    DWORD written = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 20));
    if (!::WriteFile(handle, rest.data(), asked, &written, nullptr)) {
      const DWORD error = ::GetLastError();
      return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA ? EPIPE : error == ERROR_DISK_FULL ? ENOSPC : EIO;
    }
    rest.remove_prefix(written);
  }
  return 0;
}

// The program reads its arguments as UTF-16 from the system and hands them on as UTF-8.
std::string LocaleEncoding() { return "UTF-8"; }

// The arguments and the console are UTF-8 to the program on Windows (LocaleEncoding): no other
// encoding is asked for, and UTF-8 is kept as it is.
std::optional<std::string> LocaleBytesToUtf8(std::string_view bytes, const std::string& charset) {
  if (charset != "UTF-8") return std::nullopt;
  return std::string(bytes);
}

std::optional<std::string> Utf8ToLocaleBytes(std::string_view utf8, const std::string& charset) {
  if (charset != "UTF-8") return std::nullopt;
  return std::string(utf8);
}

const std::atomic<bool>& StopOnRequest() {
  ::SetConsoleCtrlHandler(RequestStop, TRUE);
  return stop_requested;
}

StopRequest ReceivedStopRequest() {
  if (!stop_requested.load()) return StopRequest::kNone;
  return stop_event.load() == CTRL_C_EVENT ? StopRequest::kInterrupt : StopRequest::kTerminate;
}

// Started from Explorer, the program is the only one in a console window of its own. Under
// Wine started from a Unix shell it is alone too, but in no window: nothing closes there.
bool ConsoleIsItsOwn() {
  DWORD processes[2] = {};
  DWORD mode = 0;
  return ::GetConsoleProcessList(processes, 2) == 1 && ::GetConsoleWindow() != nullptr &&
         ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode);
}

void WaitForKey() {
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(input, &mode)) return;
  // Only a key pressed from now on.
  ::FlushConsoleInputBuffer(input);
  INPUT_RECORD record{};
  DWORD read = 0;
  while (::ReadConsoleInputW(input, &record, 1, &read)) {
    if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

std::string ReceivedStopRequestName() {
  if (!stop_requested.load()) return {};
  switch (stop_event.load()) {
    case CTRL_C_EVENT:
      return "Ctrl-C";
    case CTRL_BREAK_EVENT:
      return "Ctrl-Break";
    case CTRL_CLOSE_EVENT:
      return "closing the console window";
    case CTRL_LOGOFF_EVENT:
      return "logging off";
    case CTRL_SHUTDOWN_EVENT:
      return "shutting down";
  }
  return "a request to stop";
}

// Writing to a pipe whose reader has gone fails with an error on Windows; nothing ends the
// process.
void KeepRunningWithoutReader() {}

}  // namespace velmora::platform
