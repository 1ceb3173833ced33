// SPDX-License-Identifier: MIT
// velmora-batch: the window's batch run without a window, for scripts and whole libraries
// (app/batch_tool.h).
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/batch_console.h"
#include "app/batch_tool.h"
#include "cli/batch_command.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  // The messages in the user's language where a catalogue for it was installed with the
  // program (po/), in English otherwise.
  velmora::platform::OpenMessageCatalogue("velmora-batch");
  // A report that cannot be written (its reader gone, as with "| head") must not end the run
  // part way: without this the first line written after the reader left would kill the
  // process between two chapters. Writes then simply fail and the cleaning goes on.
  velmora::platform::KeepRunningWithoutReader();
  velmora::platform::KeepChapterBuffersBetweenChapters();
  // The first SIGINT, SIGTERM or SIGHUP asks the run to stop after the chapter in hand and commit what
  // it staged; a second one ends the process at once, which the crash-safe writes allow too.
  const std::atomic<bool>& stop = velmora::platform::StopOnRequest();
  // The arguments as the system has them: on Windows UTF-16, made UTF-8 here.
  std::vector<std::string> arguments = velmora::platform::ProgramArguments(argc, argv);
  if (!arguments.empty()) arguments.erase(arguments.begin());
  // Double-clicked, the tool would print its usage error into a window that closes at once.
  if (arguments.empty() && velmora::platform::ConsoleIsItsOwn()) {
    velmora::platform::WriteTo(velmora::platform::Stream::kOutput, velmora::app::kOwnConsoleHelp);
    velmora::platform::WaitForKey();
    return velmora::cli::kExitUsage;
  }
  try {
    return velmora::app::RunBatchTool(arguments, stop);
  } catch (const std::exception& error) {
    // Whatever was staged and not committed is discarded: every chapter not yet rewritten
    // keeps its bytes.
    std::fprintf(stderr, "velmora-batch: %s\n", error.what());
    return velmora::cli::kExitSomeFailed;
  }
}
