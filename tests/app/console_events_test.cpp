// SPDX-License-Identifier: MIT
// velmora-batch on Windows when its console sends a control event part way through a run:
// Ctrl+C and Ctrl+Break, and closing the console window, logging off and shutting down, after
// which the system ends the process within seconds. Every time the run commits what it has
// staged, names what it did not reach, and leaves none of its own files; the test build
// (console_switch_win32.cpp) delivers the event through the system's control routine, as the
// console does. And the tool double-clicked, in a console of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/cli_runner.h"
#include "tests/support/batch_fixture.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

// The number before `word` in the summary line ("3 novels, 12 files rewritten, ..."); -1 when
// it is not there.
long CountBefore(const std::string& line, const std::string& word) {
  const std::size_t at = line.find(word);
  if (at == std::string::npos || at < 2) return -1;
  std::size_t start = at - 1;
  while (start > 0 && line[start - 1] >= '0' && line[start - 1] <= '9') --start;
  return std::strtol(line.c_str() + start, nullptr, 10);
}

TEST(ConsoleEventsTest, TheRunCommitsWhatItStagedAndStopsInTime) {
  struct Case {
    const char* event;
    int exit_code;
    const char* named;  // in the summary: "stopped by ..."
  };
  constexpr int kChapters = 40;
  for (const Case& c :
       {Case{"CLOSE", 143, "closing the console window"}, Case{"LOGOFF", 143, "logging off"},
        Case{"SHUTDOWN", 143, "shutting down"}, Case{"C", 130, "Ctrl-C"}, Case{"BREAK", 143, "Ctrl-Break"}}) {
    SCOPED_TRACE(c.event);
    TempDir dir;
    for (int i = 0; i < kChapters; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "novel/%03d.txt", i);
      dir.Write(name, kChapterGbk);
    }
    CliLaunch launch;
    launch.executable = VELMORA_BATCH_CONSOLE_EVENTS_EXECUTABLE;
    // Some chapters into the staging of the first group (three steps each).
    launch.environment.push_back(std::string("VELMORA_TEST_CONSOLE_EVENT_AT_STEP=20:") + c.event);
    const CliRun run = RunCli({"--ad", std::string(kAdUtf8), dir.Native("novel")}, launch);
    const std::string context = run.Describe() + DescribeDirectory(dir);

    // The process ended itself with the status of a stop, before the system would have.
    EXPECT_EQ(run.exit_code, c.exit_code) << context;
    const std::string summary = run.LastLine();
    const long rewritten = CountBefore(summary, " files rewritten");
    const long not_reached = CountBefore(summary, " not reached");
    EXPECT_GE(rewritten, 1) << "what was staged before the event is committed\n" << context;
    EXPECT_GE(not_reached, 1) << context;
    EXPECT_EQ(rewritten + not_reached, kChapters) << context;
    EXPECT_NE(summary.find(std::string("(stopped by ") + c.named + ")"), std::string::npos) << context;

    long cleaned = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "novel")) {
      const std::string name = NativeOfPath(entry.path().filename());
      EXPECT_NE(name.rfind(".velmora-", 0), 0u) << "left behind: " << name << "\n" << context;
      const std::string bytes = ReadFileBytes(entry.path());
      if (bytes == "Ab \r\n") {
        ++cleaned;
      } else {
        EXPECT_EQ(bytes, kChapterGbk) << name;
      }
    }
    EXPECT_EQ(cleaned, rewritten) << context;
  }
}

// What the console this process is attached to shows, up to its cursor.
std::wstring ConsoleText() {
  HANDLE screen = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  if (screen == INVALID_HANDLE_VALUE) return {};
  CONSOLE_SCREEN_BUFFER_INFO info{};
  std::wstring text;
  if (::GetConsoleScreenBufferInfo(screen, &info)) {
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwCursorPosition.Y + 1);
    text.resize(cells);
    DWORD read = 0;
    ::ReadConsoleOutputCharacterW(screen, text.data(), cells, COORD{0, 0}, &read);
    text.resize(read);
  }
  ::CloseHandle(screen);
  return text;
}

// Double-clicked in Explorer the tool runs alone in a console window of its own, which closes
// as it exits: with no arguments it explains itself there and waits for a key.
TEST(OwnConsoleTest, ADoubleClickedToolExplainsItselfAndWaitsForAKey) {
  std::wstring command = L"\"" + std::filesystem::path(VELMORA_BATCH_EXECUTABLE).wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                               &startup, &process));
  ::CloseHandle(process.hThread);
  ::FreeConsole();
  // Attached, this process would share the tool's console: it would no longer be the tool's
  // own. Give it time to look first (Wine takes about a second to start it).
  ::WaitForSingleObject(process.hProcess, 3000);
  std::wstring text;
  for (int tries = 0; tries < 100 && text.find(L"Press any key") == std::wstring::npos; ++tries) {
    if (tries > 0) ::Sleep(50);
    if (::AttachConsole(process.dwProcessId)) {
      text = ConsoleText();
      ::FreeConsole();
    }
  }
  if (text.empty()) {
    ::TerminateProcess(process.hProcess, 1);
    ::CloseHandle(process.hProcess);
    GTEST_SKIP() << "no console window to read here";
  }
  EXPECT_NE(text.find(L"velmora-batch is a command-line tool"), std::wstring::npos);
  EXPECT_NE(text.find(L"velmora.exe"), std::wstring::npos);
  EXPECT_EQ(::WaitForSingleObject(process.hProcess, 500), static_cast<DWORD>(WAIT_TIMEOUT)) << "it waits";

  ASSERT_TRUE(::AttachConsole(process.dwProcessId));
  HANDLE input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  INPUT_RECORD key{};
  key.EventType = KEY_EVENT;
  key.Event.KeyEvent.bKeyDown = TRUE;
  key.Event.KeyEvent.wRepeatCount = 1;
  key.Event.KeyEvent.wVirtualKeyCode = VK_SPACE;
  key.Event.KeyEvent.uChar.UnicodeChar = L' ';
  DWORD written = 0;
  EXPECT_TRUE(::WriteConsoleInputW(input, &key, 1, &written));
  ::CloseHandle(input);
  ::FreeConsole();
  EXPECT_EQ(::WaitForSingleObject(process.hProcess, 10000), static_cast<DWORD>(WAIT_OBJECT_0)) << "a key ends it";
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  EXPECT_EQ(code, 2u);
  ::CloseHandle(process.hProcess);
}

}  // namespace
}  // namespace velmora::testing
