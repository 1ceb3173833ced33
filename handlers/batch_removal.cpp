// SPDX-License-Identifier: MIT
#include "handlers/batch_removal.h"

#include <string>
#include <vector>

#include "encoding/display_path.h"
#include "removal/batch_engine.h"
#include "ui/control_names.h"
#include "ui/prompts.h"

namespace velmora::handlers {
namespace {

using removal::BatchObserver;
using removal::BatchReport;
using removal::FileOutcome;
using removal::FileStatus;
using removal::ProgressPosition;
using removal::RunBatch;

constexpr std::string_view kEmptyListMessage = "先读取目录中的文件！";
constexpr std::string_view kEmptyAdMessage = "输入小说文本中要去除的广告文本！";
constexpr std::string_view kDoneMessage = "任务完成！";
constexpr std::size_t kMaxListedFailures = 10;

// Why a chapter was left as it was, as the completion prompt says it.
std::string_view ReasonText(FileStatus status) {
  switch (status) {
    case FileStatus::kRewritten:
      return "已改写";
    case FileStatus::kUnchanged:
      return "无需改动";
    case FileStatus::kHoldsNul:
      return "含 NUL 字节，不是文本";
    case FileStatus::kUnreadable:
      return "无法读取";
    case FileStatus::kReadOnly:
      return "只读";
    case FileStatus::kWriteFailed:
      return "无法改写";
    case FileStatus::kTooLarge:
      return "文件太大";
    case FileStatus::kChanged:
      return "运行期间被其他程序改动";
    case FileStatus::kOutsideLink:
      return "链接指向小说目录之外";
    case FileStatus::kNotReached:
      return "未处理";
    case FileStatus::kMixedEncodings:
      return "编码混杂";
    case FileStatus::kPatternOverLimit:
      return "广告模式匹配太久";
    case FileStatus::kUnclearEncoding:
      return "编码不明";
  }
  return "未改写";
}

// Shown when another run holds the folder: the run did nothing.
std::string BusyMessage(const std::string& folder) {
  return "另一个批量去除正在处理这个目录：\n" + encoding::DisplayPath(folder) + "\n请等它完成后再试。什么都没有改动。";
}

// "任务完成！" alone when every chapter was rewritten; then how many needed no change (left
// as they were, not written), and the chapters that could not be rewritten, by their listed
// names with the reason, at most ten of them and then "……".
std::string CompletionMessage(std::size_t unchanged, const std::vector<std::string>& not_rewritten) {
  std::string message(kDoneMessage);
  if (unchanged != 0) message += "\n" + std::to_string(unchanged) + " 个文件无需改动，保持原样。";
  if (not_rewritten.empty()) return message;
  message += "\n以下 " + std::to_string(not_rewritten.size()) + " 个文件未改写，原内容保持不变：";
  for (std::size_t i = 0; i < not_rewritten.size() && i < kMaxListedFailures; ++i) message += "\n" + not_rewritten[i];
  if (not_rewritten.size() > kMaxListedFailures) message += "\n……";
  return message;
}

// A run stopped by closing the window: how far it went, before the window closes.
std::string StoppedMessage(const BatchReport& report) {
  const std::size_t handled = report.outcomes.size() - report.not_reached;
  return "窗口关闭，批量去除已在第 " + std::to_string(handled) + " 个文件后停止：已改写 " +
         std::to_string(report.rewritten) + " 个，其余 " + std::to_string(report.not_reached) +
         " 个文件未处理，原内容保持不变。";
}

}  // namespace

void RunBatchRemoval(ui::AppContext& context) {
  namespace controls = ui::controls;
  platform::Window& window = context.window;
  platform::ListBox& list = window.list_box(controls::kChapterList);
  if (list.Count() == 0) {
    ui::ShowPrompt(context, kEmptyListMessage, platform::kStyleIconError);
    return;
  }
  std::string ad = window.edit_box(controls::kAdTextBox).Content();
  if (ad.empty()) {
    ui::ShowPrompt(context, kEmptyAdMessage, platform::kStyleIconError);
    return;
  }
  platform::ProgressBar& progress = window.progress_bar(controls::kProgressBar);
  progress.SetPosition(0);

  text::CleanSettings settings;
  settings.mark = !window.toggle(controls::kDeleteModeRadio).IsChecked();
  settings.width = window.toggle(controls::kHalfWidthRadio).IsChecked() ? text::Width::kHalf : text::Width::kFull;
  settings.ads.push_back(std::move(ad));

  const int count = list.Count();
  std::vector<std::string> paths;
  std::vector<std::string> shown;
  paths.reserve(static_cast<std::size_t>(count));
  shown.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    platform::ListItem item = list.Item(i);
    // An item that carries no native bytes stands for the path it shows.
    paths.push_back(item.native.empty() ? item.text : std::move(item.native));
    shown.push_back(std::move(item.text));
  }

  BatchObserver observer;
  observer.on_progress = [&](std::size_t done, std::size_t total) {
    progress.SetPosition(ProgressPosition(done, total));
  };
  BatchReport report;
  // Minutes for a large library: the window repaints meanwhile and takes no input. Closing
  // it stops the run after the chapter in hand; the window closes after the report.
  removal::BatchOptions options;
  options.stop = &window.CloseRequested();
  window.RunBusy([&] { report = RunBatch(paths, settings, options, observer); });
  if (!report.busy_folder.empty()) {
    ui::ShowPrompt(context, BusyMessage(report.busy_folder), platform::kStyleIconError);
    return;
  }

  std::vector<std::string> not_rewritten;
  for (const FileOutcome& outcome : report.outcomes) {
    if (outcome.status != FileStatus::kRewritten && outcome.status != FileStatus::kUnchanged &&
        outcome.status != FileStatus::kNotReached) {
      not_rewritten.push_back(shown[outcome.index] + "（" + std::string(ReasonText(outcome.status)) + "）");
    }
  }
  std::string message = CompletionMessage(report.unchanged, not_rewritten);
  if (report.stopped) message = StoppedMessage(report) + "\n" + message;
  ui::ShowPrompt(
      context, message,
      not_rewritten.empty() && !report.stopped ? platform::kStyleIconInformation : platform::kStyleIconWarning);
}

}  // namespace velmora::handlers
