// SPDX-License-Identifier: MIT
// Runs the velmora-batch executable the way a script would, capturing both outputs.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include <functional>

namespace velmora::testing {

struct CliRun {
  std::string command;  // the command line, quoted for a shell, for failure messages
  int exit_code = -1;   // -1 when it did not exit normally
  int signal = 0;       // the signal that ended it, 0 when it exited
  // Both outputs as UTF-8: on Windows, where the tool writes a file or a pipe in the console's
  // code page, read back from it (a character that code page lacks was printed as '?').
  std::string out;
  std::string err;

  // The last line printed on stdout.
  std::string LastLine() const;
  // The command and both outputs, for failure messages.
  std::string Describe() const;
};

// Runs velmora-batch with `arguments` (without the program name) in `working_directory`
// (the test's own when empty) and an environment of LC_ALL=C.UTF-8 only (on Windows: this
// process's, with the messages in English, LANGUAGE=en). stdin is empty;
// stdout and stderr go to files, so stderr is no terminal.
CliRun RunVelmoraBatch(const std::vector<std::string>& arguments, const std::string& working_directory = {});

// The same with both outputs going into one pipe, as "2>&1 | head -n 1" does: the first line
// is read (it is all `out` holds), then the reader closes the pipe and the run goes on
// without one. The pipe holds no more than a page, so whatever the run prints past its
// first few kilobytes is written after the reader has gone.
CliRun RunVelmoraBatchIntoClosedPipe(const std::vector<std::string>& arguments);

// How to start a run other than plainly.
struct CliLaunch {
  std::string executable;           // velmora-batch when empty
  std::vector<std::string> prefix;  // words before the executable, such as setpriv and its options
  // NAME=value, besides LC_ALL=C.UTF-8 (which an LC_ALL here replaces).
  std::vector<std::string> environment;
  std::string working_directory;  // the test's own when empty
  std::string stdout_path;        // where stdout goes instead of `out` (such as /dev/full)
};

// Runs `launch.executable` (velmora-batch by default) as RunVelmoraBatch does.
CliRun RunCli(const std::vector<std::string>& arguments, const CliLaunch& launch);

}  // namespace velmora::testing
