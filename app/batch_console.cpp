// SPDX-License-Identifier: MIT
#include "app/batch_console.h"

#include <cstdio>

#include "cli/batch_report.h"
#include "platform/terminal.h"
#include "removal/batch_engine.h"

namespace velmora::app {
namespace {

using platform::Stream;

constexpr std::size_t kOutPiece = std::size_t{64} << 10;
constexpr std::string_view kClearLine = "\r\x1b[K";

}  // namespace

BatchConsole::~BatchConsole() { Finish(); }

void BatchConsole::Out(std::string_view text) {
  out_ += text;
  if (out_.size() >= kOutPiece) FlushOut();
}

void BatchConsole::Err(std::string_view text) {
  FlushOut();
  const bool bar = shown_percent_ >= 0;
  ClearBar();
  platform::WriteTo(Stream::kError, text);
  if (bar) DrawBar();
}

void BatchConsole::Progress(std::size_t done, std::size_t total) {
  if (!progress_ || total == 0) return;
  const int percent = removal::ProgressPosition(done, total);
  if (percent == shown_percent_ && done != total) return;
  shown_percent_ = percent;
  done_ = done;
  total_ = total;
  DrawBar();
}

void BatchConsole::Finish() {
  ClearBar();
  FlushOut();
}

void BatchConsole::FlushOut() {
  if (out_.empty()) return;
  // The bar and the report may share one terminal: the bar goes while the report is written.
  const bool bar = shown_percent_ >= 0 && highlight_;
  if (bar) ClearBar();
  if (out_error_ == 0) out_error_ = platform::WriteTo(Stream::kOutput, out_);
  out_.clear();
  if (bar) DrawBar();
}

void BatchConsole::ClearBar() {
  if (shown_percent_ < 0) return;
  platform::WriteTo(Stream::kError, kClearLine);
  shown_percent_ = -1;
}

void BatchConsole::DrawBar() {
  if (!progress_) return;
  const int percent = shown_percent_ < 0 ? removal::ProgressPosition(done_, total_) : shown_percent_;
  // As wide as the terminal is now, which the user may have narrowed since the last line.
  platform::WriteTo(Stream::kError,
                    cli::ProgressBarLine(done_, total_, percent, platform::TerminalColumns(Stream::kError)));
  shown_percent_ = percent;
}

}  // namespace velmora::app
