// SPDX-License-Identifier: MIT
// velmora-batch: the window's batch run without a window, for scripts and whole libraries.
// The runs it offers (cli/batch_command.h): cleaning, with a preview, a diff or a backup;
// --suggest; --undo. Their exit statuses are those of cli/batch_command.h.
#pragma once

#include <atomic>
#include <span>
#include <string>

namespace velmora::app {

// Runs velmora-batch with `arguments` (without the program's name); `stop` is set when the
// user asks the run to stop (the first Ctrl-C, SIGTERM or SIGHUP). Gives the exit status.
int RunBatchTool(std::span<const std::string> arguments, const std::atomic<bool>& stop);

}  // namespace velmora::app
