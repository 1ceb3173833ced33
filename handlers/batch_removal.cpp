// SPDX-License-Identifier: MIT
#include "handlers/batch_removal.h"

#include <algorithm>
#include <string>
#include <vector>

#include "encoding/display_path.h"
#include "removal/batch_engine.h"
#include "removal/run_report.h"
#include "text/ad_rules.h"
#include "ui/control_names.h"
#include "ui/prompts.h"

namespace velmora::handlers {
namespace {

using removal::BatchObserver;
using removal::BatchReport;
using removal::FileOutcome;
using removal::ProgressPosition;
using removal::RunBatch;
using removal::RunSummary;
using removal::StatusGroup;
using removal::StatusWords;

constexpr std::string_view kEmptyListMessage = "先读取目录中的文件！";
constexpr std::string_view kEmptyAdMessage = "输入小说文本中要去除的广告文本！";
constexpr std::string_view kDoneMessage = "任务完成！";
constexpr std::string_view kNothingChanged = "什么都没有改动。";
constexpr std::size_t kMaxListedFailures = 10;
constexpr std::size_t kMaxShownAdBytes = 120;

// Shown when another run holds the folder: the run did nothing.
std::string BusyMessage(const std::string& folder) {
  return "另一个批量去除正在处理这个目录：\n" + encoding::DisplayPath(folder) + "\n请等它完成后再试。" +
         std::string(kNothingChanged);
}

// An ad as a line of the prompt: its line breaks as "↵", a long one cut.
std::string ShownAd(std::string_view ad) {
  std::string line;
  for (std::size_t pos = 0; pos < ad.size(); ++pos) {
    if (ad[pos] == '\r' && pos + 1 < ad.size() && ad[pos + 1] == '\n') continue;
    if (ad[pos] == '\n' || ad[pos] == '\r') {
      line += "↵";
    } else {
      line.push_back(ad[pos]);
    }
  }
  return ui::CutToFit(line, kMaxShownAdBytes);
}

// Why a chapter was left as it was: the status's words, then what the system said, in Chinese.
std::string Reason(const FileOutcome& outcome) {
  std::string reason(removal::WordsOf(outcome.status).chinese);
  if (const std::string system = removal::ChineseSystemText(outcome.code); !system.empty()) reason += "：" + system;
  return reason;
}

// "任务完成！", then what the run did: the chapters rewritten and the ads taken out, those that
// needed no change, the files that are no text (a cover picture: counted apart, no failure),
// each ad found in no chapter, and the chapters that could not be rewritten by their listed
// names with the reason (at most ten, then "……"), followed by what to do about each reason.
std::string CompletionMessage(const RunSummary& summary, bool mark, const std::vector<std::string>& ads,
                              const std::vector<std::string>& not_rewritten,
                              const std::vector<const StatusWords*>& reasons) {
  std::string message(kDoneMessage);
  message += "\n改写了 " + std::to_string(summary.rewritten) + " 个文件，";
  message += mark ? "把 " + std::to_string(summary.occurrences) + " 处广告换成了“=====”。"
                  : "去除广告 " + std::to_string(summary.occurrences) + " 处。";
  if (summary.unchanged != 0) message += "\n" + std::to_string(summary.unchanged) + " 个文件无需改动，保持原样。";
  if (summary.not_text != 0) {
    message += "\n" + std::to_string(summary.not_text) + " 个文件不是文本（如封面图片），没有改动。";
  }
  if (summary.not_reached != 0) {
    message += "\n" + std::to_string(summary.not_reached) + " 个文件未处理：运行已中止。再运行一次即可处理剩下的文件。";
  }
  for (const std::size_t k : summary.unmatched_ads) {
    message += "\n广告“" + ShownAd(ads[k]) +
               "”在所有章节中都没有找到：如果还没有去除过，请检查它是否与小说中的文字一字不差（包括全角、半角）。";
  }
  if (not_rewritten.empty()) return message;
  message += "\n以下 " + std::to_string(not_rewritten.size()) + " 个文件未改写，原内容保持不变：";
  for (std::size_t i = 0; i < not_rewritten.size() && i < kMaxListedFailures; ++i) message += "\n" + not_rewritten[i];
  if (not_rewritten.size() > kMaxListedFailures) message += "\n……";
  for (const StatusWords* words : reasons) {
    if (!words->advice.empty()) message += "\n" + std::string(words->chinese) + "：" + std::string(words->advice);
  }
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
  // The rules velmora-batch keeps: one space would take every space out of every chapter.
  if (const platform::Result<void> kept = text::CheckAd(ad, text::Language::kChinese); !kept) {
    ui::ShowPrompt(context, kept.error().text + std::string(kNothingChanged), platform::kStyleIconError);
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

  const RunSummary summary = removal::Summarize(report);
  std::vector<std::string> not_rewritten;
  std::vector<const StatusWords*> reasons;  // each status met among them, once, in order of meeting
  for (const FileOutcome& outcome : report.outcomes) {
    const StatusWords& words = removal::WordsOf(outcome.status);
    if (words.group != StatusGroup::kFailed) continue;
    not_rewritten.push_back(shown[outcome.index] + "（" + Reason(outcome) + "）");
    if (std::find(reasons.begin(), reasons.end(), &words) == reasons.end()) reasons.push_back(&words);
  }
  std::string message = CompletionMessage(summary, settings.mark, settings.ads, not_rewritten, reasons);
  if (report.stopped) message = StoppedMessage(report) + "\n" + message;
  const bool warn = !not_rewritten.empty() || !summary.unmatched_ads.empty() || report.stopped;
  ui::ShowPrompt(context, message, warn ? platform::kStyleIconWarning : platform::kStyleIconInformation);
}

}  // namespace velmora::handlers
