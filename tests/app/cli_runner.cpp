// SPDX-License-Identifier: MIT
#include "tests/app/cli_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

// Wraps the word in single quotes and turns each quote inside it into '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s' and a shell reads it back as one word.
std::string ShellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Starts velmora-batch (or what `launch` names) with `actions` for its descriptors, fills in
// `run.command` and waits for it only after `while_running` has returned.
template <typename WhileRunning>
void Spawn(const std::vector<std::string>& arguments, posix_spawn_file_actions_t& actions, CliRun& run,
           WhileRunning while_running, const CliLaunch& launch = {}) {
  // The child's argv is the launch prefix, then the executable, then the arguments, so a prefix
  // such as setpriv runs velmora-batch itself.
  std::vector<std::string> words = launch.prefix;
  words.push_back(launch.executable.empty() ? std::string(VELMORA_BATCH_EXECUTABLE) : launch.executable);
  words.insert(words.end(), arguments.begin(), arguments.end());
  // Settings go in front of the command, as a shell line of NAME=value words before the program
  // would pass them.
  for (const std::string& setting : launch.environment) run.command += ShellQuoted(setting) + " ";
  for (const std::string& word : words) run.command += (run.command.empty() ? "" : " ") + ShellQuoted(word);

  std::vector<char*> argv;
  // The pointers point into the buffers of `words` and `environment`, which must stay alive and
  // unchanged until posix_spawnp has returned.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  // The child gets only these settings, not this process's environment; LC_ALL=C.UTF-8 is added
  // unless the launch brings an LC_ALL of its own.
  const bool own_locale = std::any_of(launch.environment.begin(), launch.environment.end(),
                                      [](const std::string& setting) { return setting.starts_with("LC_ALL="); });
  if (!own_locale) environment.push_back("LC_ALL=C.UTF-8");
  environment.insert(environment.end(), launch.environment.begin(), launch.environment.end());
  std::vector<char*> envp;
  for (std::string& setting : environment) envp.push_back(setting.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  // The actions are destroyed here, whether or not the spawn worked, so a caller must not use them
  // again after Spawn.
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + run.command);
  // The callback runs before the wait, so a reader can empty a pipe while the child still writes;
  // waiting first could leave the child blocked on a full pipe.
  while_running();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A run ended by a signal gets exit_code -1 and that signal's number; a normal exit leaves
  // signal at 0.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

}  // namespace

std::string CliRun::LastLine() const {
  std::string text = out;
  // The trailing newline is dropped first, so "a\nb\n" gives "b" rather than an empty line.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const std::size_t start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

std::string CliRun::Describe() const {
  return "command: " + command + "\nexit code: " + std::to_string(exit_code) +
         (signal != 0 ? ", ended by signal " + std::to_string(signal) : std::string()) + "\n--- stdout ---\n" + out +
         "--- stderr ---\n" + err + "--------------\n";
}

CliRun RunVelmoraBatch(const std::vector<std::string>& arguments, const std::string& working_directory) {
  CliLaunch launch;
  CliRun run;
  // The capture folder holds the two output files and must outlive the child; both files are read
  // before it goes at the return.
  TempDir capture;
  const std::string out_path = capture.Native("stdout");
  const std::string err_path = capture.Native("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!working_directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
  Spawn(
      arguments, actions, run, [] {}, launch);
  // The cd is prefixed after Spawn, so Describe shows a line that can be rerun from anywhere.
  if (!working_directory.empty()) run.command = "cd " + ShellQuoted(working_directory) + " && " + run.command;
  run.out = ReadFileBytes(out_path);
  run.err = ReadFileBytes(err_path);
  return run;
}

CliRun RunVelmoraBatchIntoClosedPipe(const std::vector<std::string>& arguments) {
  CliRun run;
  int pipe_ends[2];
  // Both ends are close-on-exec so the child keeps only its dup2'd stdout and stderr, and closing
  // the parent's ends really leaves the pipe without a writer or a reader.
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  const int reader = pipe_ends[0];
  const int writer = pipe_ends[1];
  // The smallest pipe the system allows (one page): the run cannot get all of its report
  // into the pipe before the reader leaves.
  ::fcntl(writer, F_SETPIPE_SZ, 4096);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writer, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, writer, STDERR_FILENO);
  // The parent closes its own writer so that end of file comes when the child's ends close, then
  // reads one byte at a time up to the first newline and closes the reader, after which the
  // child's writes hit a pipe with no reader.
  Spawn(arguments, actions, run, [&] {
    ::close(writer);
    char byte = 0;
    while (::read(reader, &byte, 1) == 1) {
      run.out += byte;
      if (byte == '\n') break;
    }
    ::close(reader);
  });
  run.command += " 2>&1 | head -n 1";
  return run;
}

CliRun RunCli(const std::vector<std::string>& arguments, const CliLaunch& launch) {
  CliRun run;
  TempDir capture;
  // The run may be another user's: it must be able to write its outputs.
  ::chmod(capture.path().c_str(), 0777);
  const std::string out_path = capture.Native("stdout");
  const std::string err_path = capture.Native("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // With stdout_path set, the child writes there and never opens the captured stdout file.
  const std::string& stdout_path = launch.stdout_path.empty() ? out_path : launch.stdout_path;
  // Mode 0666, like the chmod above, lets a run as another user create and write its outputs.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!launch.working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, launch.working_directory.c_str());
  }
  Spawn(
      arguments, actions, run, [] {}, launch);
  if (!launch.working_directory.empty()) {
    run.command = "cd " + ShellQuoted(launch.working_directory) + " && " + run.command;
  }
  if (!launch.stdout_path.empty()) run.command += " > " + ShellQuoted(launch.stdout_path);
  run.out = ReadFileBytes(out_path);
  run.err = ReadFileBytes(err_path);
  return run;
}

}  // namespace velmora::testing
