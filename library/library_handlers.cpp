// SPDX-License-Identifier: MIT
#include "library/library_handlers.h"

#include <chrono>
#include <optional>
#include <set>
#include <utility>

#include "encoding/display_path.h"
#include "files/backup.h"
#include "files/run_folders.h"
#include "handlers/folder_picker.h"
#include "text/pattern_ad.h"
#include "ui/library_window.h"
#include "ui/prompts.h"

namespace velmora::library {
namespace {

namespace names = ui::library;

constexpr std::string_view kNoLibrary = "先选择书库！";
constexpr std::string_view kNoNovels = "这个目录里没有找到小说章节（.txt 文件）。";
constexpr std::string_view kNoAdTicked = "先勾选或添加要去除的广告！";
constexpr std::string_view kEmptyNewAd = "在“添加广告”框中输入广告文本或模式。";
constexpr std::string_view kChooseInstruction = "选择书库（放小说的文件夹，或一部小说）：";

// Ends by saying nothing was changed. Callers show it only after the work reported a busy folder
// and returned early.
std::string BusyText(const std::string& folder) {
  return "另一个清理正在处理这个目录：\n" + encoding::DisplayPath(folder) + "\n请等它完成后再试。什么都没有改动。";
}

text::Width ChosenWidth(platform::Window& window) {
  return window.toggle(names::kHalfWidthRadio).IsChecked() ? text::Width::kHalf : text::Width::kFull;
}

// Row i of the check list is ad i of the state, as ShowAds fills them. One tick is read for each
// ad.
std::vector<bool> TickedAds(platform::Window& window, const LibraryState& state) {
  platform::CheckList& list = window.check_list(names::kAdList);
  std::vector<bool> ticked(state.ads.size(), false);
  for (std::size_t i = 0; i < ticked.size(); ++i) ticked[i] = list.Item(static_cast<int>(i)).checked;
  return ticked;
}

// Gathers the radio buttons, the delete-lines box and the ticks into the settings built by
// SettingsFor. PreviewAds and CleanLibrary both use it, so a preview and a cleaning see the same
// choices.
text::CleanSettings ChosenSettings(platform::Window& window, const LibraryState& state) {
  const bool mark = window.toggle(names::kMarkRadio).IsChecked();
  return SettingsFor(state.ads, TickedAds(window, state), ChosenWidth(window), mark,
                     window.toggle(names::kDeleteLinesBox).IsChecked());
}

// The ad list shown anew from the state, keeping the ticks given (new rows as `ticked`).
void ShowAds(platform::Window& window, const LibraryState& state, const std::vector<bool>& ticked) {
  platform::CheckList& list = window.check_list(names::kAdList);
  list.Clear();
  std::vector<platform::CheckItem> items;
  for (std::size_t i = 0; i < state.ads.size(); ++i) {
    // Rows past the given ticks take the ad's strong flag. With an empty vector, as after opening
    // a library, exactly the strong suggestions come up ticked.
    items.push_back({AdRowText(state.ads[i]), i < ticked.size() ? ticked[i] : state.ads[i].strong});
  }
  list.AddItems(std::move(items));
}

// Progress over the library into the bar and the label, from the busy task's thread: the
// label only when the novel in hand changes.
Progress ShowProgress(platform::Window& window, std::string_view doing) {
  platform::ProgressBar& bar = window.progress_bar(names::kProgressBar);
  platform::Label& label = window.label(names::kProgressLabel);
  // Shared between copies of the callback, so the last novel shown survives the copying of the
  // std::function.
  auto shown = std::make_shared<std::string>();
  return
      [&bar, &label, shown, doing = std::string(doing)](std::size_t done, std::size_t total, const std::string& novel) {
        bar.SetPosition(removal::ProgressPosition(done, total));
        // The bar moves on every call. The caption changes only for a new, non-empty novel name,
        // which saves a repaint per chapter.
        if (novel.empty() || novel == *shown) return;
        *shown = novel;
        label.SetCaption(doing + "《" + novel + "》");
      };
}

bool NeedsLibrary(ui::AppContext& context, const LibraryState& state) {
  if (!state.novels.empty()) return true;
  // An empty folder means no library was chosen yet. A chosen folder without novels gets the other
  // prompt.
  ui::ShowPrompt(context, state.folder.empty() ? kNoLibrary : kNoNovels, platform::kStyleIconError);
  return false;
}

}  // namespace

void SetUpLibraryWindow(ui::AppContext& context, LibraryState&) {
  platform::Window& window = context.window;
  window.SetCaption(names::kCaption);
  window.column_list(names::kNovelList).SetHeadings({"小说", "章数", "编码", "需要注意"});
  window.SetFocus(names::kChooseButton);
}

void ChooseLibrary(ui::AppContext& context, LibraryState& state) {
  const handlers::FileSystemFolders folders;
  // The first choice starts at home; later ones start at the current library.
  const std::string start = state.folder.empty() ? folders.Home() : state.folder;
  const std::string chosen = handlers::PickFolder(context.folder_chooser, start, kChooseInstruction);
  // A cancelled chooser leaves the library as it was.
  if (chosen.empty()) return;
  OpenLibrary(context, state, chosen);
}

void OpenLibrary(ui::AppContext& context, LibraryState& state, const platform::NativePath& folder) {
  platform::Window& window = context.window;
  // Cleared before each job, so a Stop pressed during an earlier job does not end this one at
  // once.
  state.stop = false;
  LibraryScan scan;
  const Progress progress = ShowProgress(window, "正在读取");
  window.progress_bar(names::kProgressBar).SetPosition(0);
  // The stop button sets state.stop, which ScanLibrary watches through the pointer it is given.
  window.RunBusyWithStop([&] { scan = ScanLibrary(folder, progress, &state.stop); }, names::kStopButton,
                         names::kProgressLabel);
  window.progress_bar(names::kProgressBar).SetPosition(scan.stopped ? 0 : 100);
  // A stopped scan changes no state: folder, novels and ads stay those of the previous library.
  if (scan.stopped) {
    window.label(names::kProgressLabel).SetCaption("已停止读取，书库没有换。");
    return;
  }
  // Only a finished scan replaces the library. Its suggestions replace every ad, including ones
  // the user had added.
  state.folder = folder;
  state.novels = std::move(scan.novels);
  state.ads = std::move(scan.suggestions);
  window.edit_box(names::kFolderBox).SetContent(encoding::DisplayPath(folder));
  platform::ColumnList& list = window.column_list(names::kNovelList);
  list.Clear();
  std::vector<std::vector<std::string>> rows;
  rows.reserve(state.novels.size());
  for (const NovelRow& novel : state.novels) rows.push_back(NovelCells(novel));
  list.AddRows(std::move(rows));
  window.label(names::kNovelCountLabel)
      .SetCaption("小说：" + std::to_string(state.novels.size()) + " 部，" + std::to_string(scan.chapters) + " 章");
  ShowAds(window, state, {});
  // The old preview described the previous library, so it is cleared.
  window.text_view(names::kPreviewView).SetText("", {});
  if (state.novels.empty()) {
    window.label(names::kProgressLabel).SetCaption("没有找到小说。");
    ui::ShowPrompt(context, kNoNovels, platform::kStyleIconWarning);
    return;
  }
  window.label(names::kProgressLabel)
      .SetCaption(state.ads.empty() ? "没有找到反复出现的行；可以自己添加广告。"
                                    : "已勾选把握较大的广告；请取消勾选属于正文的行，再按“预览”。");
  window.SetFocus(names::kAdList);
}

void AddAd(ui::AppContext& context, LibraryState& state) {
  platform::Window& window = context.window;
  std::string typed = window.edit_box(names::kNewAdBox).Content();
  // Typed on one line; a line break pasted in keeps its meaning (CR LF as LF).
  for (std::size_t at = typed.find("\r\n"); at != std::string::npos; at = typed.find("\r\n", at)) typed.erase(at, 1);
  // Checked before NeedsLibrary, so an empty box prompts even when no library is open.
  if (typed.empty()) {
    ui::ShowPrompt(context, kEmptyNewAd, platform::kStyleIconError);
    return;
  }
  if (!NeedsLibrary(context, state)) return;
  AdEntry entry;
  entry.ad = typed;
  entry.kind = window.toggle(names::kPatternBox).IsChecked() ? text::AdKind::kPattern : text::AdKind::kText;
  if (entry.kind == text::AdKind::kPattern) {
    // A pattern that does not compile is turned away with its error text and an example, before
    // any chapter is read.
    if (const auto compiled = text::PatternAd::Compile(entry.ad); !compiled) {
      ui::ShowPrompt(context,
                     "这个模式写得不对：" + compiled.error().text +
                         "\n例子：第\\d+章.*求月票 —— \\d 代表一个数字，+ 代表前面的可以有多个，.* 代表任意一段文字。",
                     platform::kStyleIconError);
      return;
    }
  }
  // The same text of the other kind is a distinct ad. An exact duplicate is only ticked again,
  // never added or counted twice.
  for (std::size_t i = 0; i < state.ads.size(); ++i) {
    if (state.ads[i].ad == entry.ad && state.ads[i].kind == entry.kind) {
      window.check_list(names::kAdList).SetChecked(static_cast<int>(i), true);
      ui::ShowPrompt(context, "这个广告已经在列表中，已为它打勾。");
      return;
    }
  }
  // Read before the work, so the user's current ticks survive the rebuilt list.
  std::vector<bool> ticked = TickedAds(window, state);
  AdCount count;
  const text::Width width = ChosenWidth(window);
  // Counts how many chapters carry the ad, using the width chosen at this moment.
  window.RunBusyWithStop([&] { count = CountAd(state.novels, entry, width); }, names::kStopButton,
                         names::kProgressLabel);
  // busy_folder names a folder another cleaning holds. The ad is then not added and the new-ad box
  // keeps its text.
  if (!count.busy_folder.empty()) {
    ui::ShowPrompt(context, BusyText(count.busy_folder), platform::kStyleIconError);
    return;
  }
  entry.found = count.found;
  entry.of = count.of;
  entry.strong = true;  // the user's own: ticked
  state.ads.push_back(std::move(entry));
  // The new row's tick matches its strong flag.
  ticked.push_back(true);
  ShowAds(window, state, ticked);
  // The box is emptied only after the ad has been added.
  window.edit_box(names::kNewAdBox).SetContent("");
  window.label(names::kProgressLabel)
      .SetCaption("已添加：" + AdRowText(state.ads.back()) + (count.found == 0 ? "（哪一章都没有找到）" : ""));
}

void PreviewAds(ui::AppContext& context, LibraryState& state) {
  platform::Window& window = context.window;
  if (!NeedsLibrary(context, state)) return;
  const text::CleanSettings settings = ChosenSettings(window, state);
  // When no ad is ticked the settings hold none, and nothing is read or run.
  if (settings.ads.empty()) {
    ui::ShowPrompt(context, kNoAdTicked, platform::kStyleIconError);
    return;
  }
  state.stop = false;
  Preview preview;
  const Progress progress = ShowProgress(window, "正在预览");
  // The preview only reads chapters; the label below says nothing has been written.
  window.RunBusyWithStop([&] { preview = PreviewCleaning(state.novels, settings, progress); }, names::kStopButton,
                         names::kProgressLabel);
  // A busy folder leaves the earlier preview in place.
  if (!preview.busy_folder.empty()) {
    ui::ShowPrompt(context, BusyText(preview.busy_folder), platform::kStyleIconError);
    return;
  }
  window.text_view(names::kPreviewView).SetText(preview.text, std::move(preview.highlights));
  window.label(names::kProgressLabel)
      .SetCaption("预览：" + std::to_string(preview.occurrences) + " 处广告，" + std::to_string(preview.chapters) +
                  " 章。什么都还没有改动；按“开始清理”才会写入。");
  window.SetFocus(names::kPreviewView);
}

void CleanLibrary(ui::AppContext& context, LibraryState& state) {
  platform::Window& window = context.window;
  if (!NeedsLibrary(context, state)) return;
  const text::CleanSettings settings = ChosenSettings(window, state);
  if (settings.ads.empty()) {
    ui::ShowPrompt(context, kNoAdTicked, platform::kStyleIconError);
    return;
  }
  state.stop = false;
  // Flattens every novel into one list of chapter paths. novel_of maps each chapter's index to its
  // novel, for the progress label.
  const ChapterPaths chapters = AllChapters(state.novels);
  // One backup object for the whole run, named by a stamp of the time the run starts. The batch
  // reaches it through `options`.
  files::RunBackup backup(files::BackupStamp(std::chrono::system_clock::now()));
  removal::BatchOptions options;
  options.stop = &state.stop;
  options.backup = &backup;
  const Progress progress = ShowProgress(window, "正在清理");
  removal::BatchObserver observer;
  observer.on_progress = [&](std::size_t done, std::size_t total) {
    // `done` can reach the chapter count when the run ends. No novel is named then, so the label
    // keeps its last caption.
    progress(done, total, done < chapters.novel_of.size() ? state.novels[chapters.novel_of[done]].name : std::string());
  };
  window.progress_bar(names::kProgressBar).SetPosition(0);
  removal::BatchReport report;
  window.RunBusyWithStop([&] { report = removal::RunBatch(chapters.paths, settings, options, observer); },
                         names::kStopButton, names::kProgressLabel);
  // A busy folder ends the handler here, so the run's report text is not shown.
  if (!report.busy_folder.empty()) {
    ui::ShowPrompt(context, BusyText(report.busy_folder), platform::kStyleIconError);
    return;
  }
  const std::string text = RunReport(report, chapters, state.novels, settings);
  window.text_view(names::kPreviewView).SetText(text, {});
  window.label(names::kProgressLabel)
      .SetCaption((report.stopped ? "已停止：" : "清理完成：") + std::string("已改写 ") +
                  std::to_string(report.rewritten) + " 章。");
  // Any chapter not rewritten, or a stop, turns the final box into a warning.
  const bool all_well = report.not_rewritten == 0 && !report.stopped;
  ui::ShowPrompt(context, text, all_well ? platform::kStyleIconInformation : platform::kStyleIconWarning);
}

// Only sets the flag. The running job sees it through the pointer it was given.
void StopWork(ui::AppContext&, LibraryState& state) { state.stop = true; }

void UndoLastCleaning(ui::AppContext& context, LibraryState& state) {
  platform::Window& window = context.window;
  if (!NeedsLibrary(context, state)) return;
  state.stop = false;
  files::BackupUndo undo;
  std::string refusals;
  bool busy = false;
  bool any = false;
  std::vector<files::BackupUndo::FolderResult> results;
  bool restored_any = false;
  window.progress_bar(names::kProgressBar).SetPosition(0);
  const Progress progress = ShowProgress(window, "正在查看备份");
  const Progress restoring = ShowProgress(window, "正在放回旧章节");
  window.RunBusyWithStop(
      [&] {
        // Novels that resolve to the same folder are looked at once. A path that cannot be
        // resolved is compared as written.
        std::set<platform::NativePath> looked;
        std::size_t done = 0;
        for (const NovelRow& novel : state.novels) {
          progress(done++, state.novels.size(), novel.name);
          platform::NativePath resolved;
          if (platform::ResolvePath(novel.folder, resolved) != 0) resolved = novel.folder;
          if (!looked.insert(resolved).second) continue;
          const files::BackupUndo::FolderPlan& plan = undo.Look(novel.folder);
          // A busy folder is flagged separately, so the message below tells the user to wait
          // rather than explaining lost changes.
          if (!plan.readable && files::IsBusy(plan.readable.error())) {
            busy = true;
            refusals += "另一个清理正在处理：" + novel.name + "\n";
          } else if (!plan.readable) {
            refusals += "无法读取《" + novel.name + "》的备份：" + UndoReasonText(plan.readable.error().text) + "\n";
          }
          for (const files::BackupUndo::Problem& problem : plan.problems) {
            refusals += "无法放回 " + ShownChapter(problem.path, novel) + "：" + UndoReasonText(problem.why) + "\n";
          }
          // `any` turns true when a folder has a backup stamp or skipped entries, that is,
          // something Restore could put back.
          any = any || !plan.stamp.empty() || !plan.skipped.empty();
        }
        // Restore runs only when every folder was read without a refusal. A problem in one novel
        // therefore restores none of them.
        if (!refusals.empty() || !any) return;
        // Restore takes no progress callback here, so the label shows a single step over all
        // novels.
        restoring(0, 1, "全部小说");
        results = undo.Restore(&state.stop);
        restored_any = true;
      },
      names::kStopButton, names::kProgressLabel);
  // The bar ends full only when Restore ran.
  window.progress_bar(names::kProgressBar).SetPosition(restored_any ? 100 : 0);
  // Busy is checked before other refusals; its text replaces the explanation about losing later
  // changes.
  if (busy) {
    ui::ShowPrompt(context, refusals + "什么都没有放回；请等另一个清理完成后再试。", platform::kStyleIconError);
    return;
  }
  if (!refusals.empty()) {
    const std::string text = refusals + "什么都没有放回：放回会丢掉清理之后的改动（旧章节仍保存在 " +
                             std::string(files::kBackupFolderName) + " 中）。";
    window.text_view(names::kPreviewView).SetText(text, {});
    ui::ShowPrompt(context, text, platform::kStyleIconError);
    return;
  }
  if (!any) {
    ui::ShowPrompt(context, "没有可以放回的：这个书库的小说还没有清理过（或已经撤销过）。",
                   platform::kStyleIconWarning);
    return;
  }
  std::size_t restored = 0;
  std::size_t already = 0;
  std::string problems;
  bool stopped = false;
  // Sums over every folder; `stopped` is true when any folder's restore was stopped.
  for (const files::BackupUndo::FolderResult& result : results) {
    restored += result.restored;
    already += result.already_back;
    stopped = stopped || result.stopped;
    for (const auto& failure : result.failures) {
      problems += "无法放回 " + encoding::DisplayPath(failure.path) + "：" + UndoReasonText(failure.why) + "\n";
    }
    // Missing chapters are reported just like failed ones.
    for (const auto& failure : result.missing) {
      problems += "无法放回 " + encoding::DisplayPath(failure.path) + "：" + UndoReasonText(failure.why) + "\n";
    }
  }
  std::string text = "已放回 " + std::to_string(restored) + " 章";
  // already_back counts chapters put back by an earlier undo that was stopped part way.
  if (already > 0) text += "（另有 " + std::to_string(already) + " 章上次撤销时已放回）";
  // After a stop, the text tells the user to press undo again for the rest.
  text += stopped ? "，已停止；再按“撤销上次清理”放回其余的。\n" : "，恢复到上次清理之前。\n";
  if (!problems.empty()) text += "\n" + problems;
  window.text_view(names::kPreviewView).SetText(text, {});
  window.label(names::kProgressLabel).SetCaption("撤销：已放回 " + std::to_string(restored) + " 章。");
  ui::ShowPrompt(context, text,
                 problems.empty() && !stopped ? platform::kStyleIconInformation : platform::kStyleIconWarning);
}

}  // namespace velmora::library
