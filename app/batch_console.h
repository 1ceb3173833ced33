// SPDX-License-Identifier: MIT
// Where velmora-batch's reports go: the report and the preview to stdout, problems and the
// progress bar to stderr. Prints through the terminal interface (platform/terminal.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::app {

// What velmora-batch says when it was started with no arguments in a console window of its
// own (double-clicked in Explorer): what it is, how to run it, which program has a window.
inline constexpr std::string_view kOwnConsoleHelp =
    "velmora-batch 是命令行程序，请在命令提示符（cmd）或 PowerShell 中运行，例如：\n"
    "velmora-batch is a command-line tool: run it in a command prompt (cmd) or PowerShell, such as\n"
    "\n"
    "  velmora-batch --help\n"
    "  velmora-batch --suggest \"C:\\小说\\某书\"\n"
    "  velmora-batch -n --ad \"本章未完\" \"C:\\小说\\某书\"\n"
    "\n"
    "有窗口的程序是 velmora.exe（开始菜单中的 Velmora）。\n"
    "The program with a window is velmora.exe (Velmora in the Start menu).\n"
    "\n"
    "按任意键关闭此窗口。Press any key to close this window.\n";

class BatchConsole {
 public:
  // `progress`: draw a bar on stderr (a terminal that redraws lines); `highlight`: stdout is
  // such a terminal too.
  BatchConsole(bool progress, bool highlight) : progress_(progress), highlight_(highlight) {}
  ~BatchConsole();
  BatchConsole(const BatchConsole&) = delete;
  BatchConsole& operator=(const BatchConsole&) = delete;

  bool highlight() const { return highlight_; }

  // Report text for stdout, written in pieces of some kilobytes. After the first write that
  // fails nothing more is written there.
  void Out(std::string_view text);
  // Text for stderr (whole lines), written at once after what stdout holds, above the bar.
  void Err(std::string_view text);
  // The bar after `done` of `total`, redrawn when its percentage moves.
  void Progress(std::size_t done, std::size_t total);
  // Takes the bar away and writes what stdout still holds.
  void Finish();

  // The first error writing stdout (an errno value), or 0: EPIPE when its reader has gone.
  int out_error() const { return out_error_; }

 private:
  void FlushOut();
  void ClearBar();
  void DrawBar();

  bool progress_;
  bool highlight_;
  std::string out_;
  int out_error_ = 0;
  int shown_percent_ = -1;  // -1: no bar on the screen
  std::size_t done_ = 0;
  std::size_t total_ = 0;
};

}  // namespace velmora::app
