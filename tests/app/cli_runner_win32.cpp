// SPDX-License-Identifier: MIT
// The runner on Windows: CreateProcessW with a command line quoted for CommandLineToArgvW,
// the outputs in files (or a pipe), the exit code as the process gave it.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <stdexcept>

#include "tests/app/cli_runner.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int length = static_cast<int>(utf8.size());
  std::wstring wide(static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0)),
                    L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

// One word of a command line as CommandLineToArgvW reads it back: quoted when it holds a
// space, a tab or a quote (or is empty), backslashes doubled only before a quote.
std::string Quoted(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

struct Closer {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};
using Handle = std::unique_ptr<void, Closer>;

Handle OpenForOutput(const std::string& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return Handle(::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

Handle OpenNul() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return Handle(
      ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
}

// The environment of this process with `settings` (NAME=value) added or replaced, as a block.
std::wstring EnvironmentBlock(const std::vector<std::string>& settings) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) entries.emplace_back(entry);
    ::FreeEnvironmentStringsW(block);
  }
  for (const std::string& setting : settings) {
    const std::wstring wide = Wide(setting);
    const std::wstring name = wide.substr(0, wide.find(L'=') + 1);
    std::erase_if(entries,
                  [&](const std::wstring& entry) { return _wcsnicmp(entry.c_str(), name.c_str(), name.size()) == 0; });
    entries.push_back(wide);
  }
  std::wstring result;
  for (const std::wstring& entry : entries) result += entry + L'\0';
  return result + L'\0';
}

// Starts the run with the given outputs, fills in `run.command`, and waits for it only after
// `while_running` has returned.
template <typename WhileRunning>
void Spawn(const std::vector<std::string>& arguments, const CliLaunch& launch, HANDLE out, HANDLE err, CliRun& run,
           WhileRunning while_running) {
  std::vector<std::string> words = launch.prefix;
  words.push_back(launch.executable.empty() ? std::string(VELMORA_BATCH_EXECUTABLE) : launch.executable);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::string command_line;
  for (const std::string& word : words) command_line += (command_line.empty() ? "" : " ") + Quoted(word);
  for (const std::string& setting : launch.environment) run.command += "set " + Quoted(setting) + " && ";
  run.command += command_line;

  const Handle in = OpenNul();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.get();
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::wstring wide_command = Wide(command_line);
  // The messages in English, which the tests name, whatever the display language of the
  // system they run on (Wine's prefix is a Chinese one); a launch's own LANGUAGE replaces it.
  std::vector<std::string> settings = {"LANGUAGE=en"};
  settings.insert(settings.end(), launch.environment.begin(), launch.environment.end());
  std::wstring environment = EnvironmentBlock(settings);
  const std::wstring directory = Wide(launch.working_directory);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, wide_command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), directory.empty() ? nullptr : directory.c_str(), &startup, &process)) {
    throw std::runtime_error("cannot start " + run.command);
  }
  ::CloseHandle(process.hThread);
  while_running();
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  run.exit_code = static_cast<int>(code);
  run.signal = 0;
}

// What the run printed into a file or a pipe, in the console's code page (the ANSI code page
// without a console) as velmora-batch writes it there, back as UTF-8 for the checks.
std::string PrintedAsUtf8(const std::string& bytes) {
  if (bytes.empty()) return bytes;
  UINT code_page = ::GetConsoleOutputCP();
  if (code_page == 0) code_page = ::GetACP();
  const int length = static_cast<int>(bytes.size());
  std::wstring wide(static_cast<std::size_t>(::MultiByteToWideChar(code_page, 0, bytes.data(), length, nullptr, 0)),
                    L'\0');
  ::MultiByteToWideChar(code_page, 0, bytes.data(), length, wide.data(), static_cast<int>(wide.size()));
  std::string utf8(static_cast<std::size_t>(::WideCharToMultiByte(
                       CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr)),
                   '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                        static_cast<int>(utf8.size()), nullptr, nullptr);
  return utf8;
}

}  // namespace

std::string CliRun::LastLine() const {
  std::string text = out;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  const std::size_t start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

std::string CliRun::Describe() const {
  return "command: " + command + "\nexit code: " + std::to_string(exit_code) + "\n--- stdout ---\n" + out +
         "--- stderr ---\n" + err + "--------------\n";
}

CliRun RunVelmoraBatch(const std::vector<std::string>& arguments, const std::string& working_directory) {
  CliLaunch launch;
  launch.working_directory = working_directory;
  return RunCli(arguments, launch);
}

CliRun RunVelmoraBatchIntoClosedPipe(const std::vector<std::string>& arguments) {
  CliRun run;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  // A small pipe: the run cannot get all of its report into it before the reader leaves.
  if (!::CreatePipe(&reader, &writer, &inherit, 4096)) throw std::runtime_error("CreatePipe failed");
  ::SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
  Handle read_end(reader);
  Handle write_end(writer);
  Spawn(arguments, CliLaunch{}, writer, writer, run, [&] {
    write_end.reset();
    char byte = 0;
    DWORD got = 0;
    while (::ReadFile(reader, &byte, 1, &got, nullptr) && got == 1) {
      run.out += byte;
      if (byte == '\n') break;
    }
    read_end.reset();
  });
  run.command += " 2>&1 | more";
  run.out = PrintedAsUtf8(run.out);
  return run;
}

CliRun RunCli(const std::vector<std::string>& arguments, const CliLaunch& launch) {
  CliRun run;
  TempDir capture;
  const std::string out_path = capture.Native("stdout");
  const std::string err_path = capture.Native("stderr");
  {
    const Handle out = OpenForOutput(launch.stdout_path.empty() ? out_path : launch.stdout_path);
    const Handle err = OpenForOutput(err_path);
    if (out.get() == INVALID_HANDLE_VALUE || err.get() == INVALID_HANDLE_VALUE) {
      throw std::runtime_error("cannot open the outputs of " + launch.executable);
    }
    Spawn(arguments, launch, out.get(), err.get(), run, [] {});
  }
  if (!launch.working_directory.empty())
    run.command = "cd /d " + Quoted(launch.working_directory) + " && " + run.command;
  if (!launch.stdout_path.empty()) run.command += " > " + Quoted(launch.stdout_path);
  run.out = PrintedAsUtf8(ReadFileBytes(PathOfNative(out_path)));
  run.err = PrintedAsUtf8(ReadFileBytes(PathOfNative(err_path)));
  return run;
}

}  // namespace velmora::testing
