// Runs the velmora-batch executable the way a script would, capturing both outputs.
#pragma once

#include <string>
#include <vector>

namespace velmora::testing {

struct CliRun {
  std::string command;  // the command line, quoted for a shell, for failure messages
  int exit_code = -1;   // -1 when it did not exit normally
  std::string out;
  std::string err;

  // The last line printed on stdout.
  std::string LastLine() const;
  // The command and both outputs, for failure messages.
  std::string Describe() const;
};

// Runs velmora-batch with `arguments` (without the program name) and an environment of
// LC_ALL=C.UTF-8 only. stdin is empty; stdout and stderr go to files, so stderr is no
// terminal.
CliRun RunVelmoraBatch(const std::vector<std::string>& arguments);

}  // namespace velmora::testing
