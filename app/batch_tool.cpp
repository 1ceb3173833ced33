#include "app/batch_tool.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "app/batch_console.h"
#include "chapters/novel_search.h"
#include "cli/ad_suggestion.h"
#include "cli/ad_width.h"
#include "cli/batch_command.h"
#include "cli/batch_report.h"
#include "cli/locale_text.h"
#include "encoding/characters.h"
#include "encoding/detection.h"
#include "files/backup.h"
#include "files/chapter_file.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "removal/batch_engine.h"

namespace velmora::app {
namespace {

using cli::BatchCommand;
using cli::CountOf;
using cli::LocaleText;

// The exit status and the name of a request to stop, as the shell knows them: 128 and the
// signal's number.
int StopStatus(platform::StopRequest request) {
  return cli::kExitStoppedBase + (request == platform::StopRequest::kTerminate ? 15 : 2);
}
std::string_view StopName(platform::StopRequest request) {
  return request == platform::StopRequest::kTerminate ? "SIGTERM" : "SIGINT";
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class Tool {
 public:
  Tool(const BatchCommand& command, const LocaleText& locale, BatchConsole& console, const std::atomic<bool>& stop)
      : command_(command), locale_(locale), console_(console), stop_(stop) {}

  // Whether every folder named can be listed, each one that cannot named. All are checked
  // before any chapter is touched: a typo in the last one must not leave the first novels
  // cleaned and the rest not.
  bool FoldersListable() {
    bool all = true;
    for (const std::string& folder : command_.folders) {
      const platform::FileError error =
          platform::ListFolder(folder, [](const platform::FolderEntry&) { return false; });
      if (error != 0) {
        Problem(locale_.Text("cannot list ") + locale_.Path(folder) +
                locale_.Text(": " + platform::ErrorMessage(error)));
        all = false;
      }
    }
    if (!all) {
      Problem(locale_.Text(command_.Writes() ? "nothing was written: " : "") +
              locale_.Text("every word after the options must be a novel folder (each --ad takes one text; quote an "
                           "ad that holds spaces)"));
    }
    return all;
  }

  int Clean() {
    const auto start = std::chrono::steady_clock::now();
    std::optional<text::CleanSettings> settings = Settings();
    if (!settings) return cli::kExitUsage;
    const chapters::NovelSearch search = Search();
    std::vector<std::string> paths;
    std::size_t novels = 0;
    for (const chapters::Novel& novel : search.novels) {
      novels += novel.chapters.empty() ? 0 : 1;
      for (const chapters::ListedChapter& chapter : novel.chapters) paths.push_back(chapter.native);
    }

    const bool dry_run = !command_.Writes();
    std::optional<files::RunBackup> backup;
    if (command_.backup) backup.emplace(files::BackupStamp(std::chrono::system_clock::now()));
    cli::RunCounts counts;
    counts.novels = novels;
    removal::BatchObserver observer;
    observer.on_progress = [&](std::size_t done, std::size_t total) { console_.Progress(done, total); };
    observer.on_outcome = [&](const removal::FileOutcome& outcome) {
      if (outcome.status == removal::FileStatus::kRewritten || outcome.status == removal::FileStatus::kNotReached) {
        return;  // counted in the summary
      }
      if (outcome.status == removal::FileStatus::kHoldsNul) ++counts.not_text;
      console_.Err(cli::ProblemLine(locale_.Path(paths[outcome.index]), removal::StatusText(outcome.status),
                                    outcome.reason, dry_run, locale_));
    };
    if (dry_run) {
      observer.on_preview = [&](const removal::PreviewedChapter& chapter) {
        if (chapter.details.result.text != chapter.original) ++counts.changed;
        if (command_.quiet) return;
        const std::string path = locale_.Path(paths[chapter.index]);
        console_.Out(command_.diff ? cli::ChapterDiff(path, chapter.original, chapter.details, locale_)
                                   : cli::ChapterPreview(
                                         path, chapter.original, chapter.details, locale_,
                                         console_.highlight() ? cli::Highlight::kTerminal : cli::Highlight::kNone));
      };
    }
    removal::BatchOptions options;
    options.dry_run = dry_run;
    options.follow_links = command_.follow_links;
    options.stop = &stop_;
    if (backup) options.backup = &*backup;
    const removal::BatchReport report = removal::RunBatch(paths, *settings, options, observer);
    console_.Finish();
    if (!report.busy_folder.empty()) {
      Problem(locale_.Text("another run is working in ") + locale_.Path(report.busy_folder) +
              locale_.Text("; nothing was written, try again when it has finished"));
      return cli::kExitFolderBusy;
    }
    for (const files::RunFolders::Repair& repair : report.repairs) {
      if (repair.finished) {
        Problem(locale_.Text("finished the rewrite of ") + locale_.Path(repair.path) +
                locale_.Text(" that an interrupted run had begun"));
      } else {
        Problem(locale_.Text("could not finish the rewrite of ") + locale_.Path(repair.path) +
                locale_.Text(" that an interrupted run had begun: " + repair.detail));
      }
    }
    if (!report.stopped && !paths.empty()) {
      for (std::size_t k = 0; k < report.found_per_ad.size(); ++k) {
        if (report.found_per_ad[k] == 0) console_.Err(cli::UnmatchedAdLine(settings->ads[k], locale_));
      }
    }
    if (backup && report.rewritten > 0 && !command_.quiet) {
      Problem(locale_.Text("the old chapters are kept in " + std::string(files::kBackupFolderName) +
                           " of each novel folder; " + std::string(cli::kProgramName) + " --undo puts them back"));
    }
    counts.rewritten = report.rewritten;
    counts.occurrences = report.replacements;
    counts.failed = report.not_rewritten - counts.not_text;
    counts.not_reached = report.not_reached;
    const platform::StopRequest request = platform::ReceivedStopRequest();
    console_.Out(locale_.Text(cli::SummaryLine(counts, dry_run, SecondsSince(start),
                                               report.stopped ? StopName(request) : std::string_view())));
    if (report.stopped) return StopStatus(request);
    return counts.failed == 0 ? cli::kExitDone : cli::kExitSomeFailed;
  }

  int Suggest() {
    const chapters::NovelSearch search = Search();
    std::vector<const chapters::Novel*> novels;
    std::size_t total = 0;
    for (const chapters::Novel& novel : search.novels) {
      if (novel.chapters.empty()) continue;
      novels.push_back(&novel);
      total += novel.chapters.size();
    }
    const std::uint64_t max_bytes = files::ChapterSizeLimit();
    std::size_t done = 0;
    for (const chapters::Novel* novel : novels) {
      cli::AdSuggester suggester;
      for (const chapters::ListedChapter& chapter : novel->chapters) {
        if (stop_.load()) {
          console_.Finish();
          return StopStatus(platform::ReceivedStopRequest());
        }
        if (std::optional<std::string> text = ChapterAsUtf8(chapter.native, max_bytes)) suggester.AddChapter(*text);
        console_.Progress(++done, total);
      }
      const std::vector<cli::AdSuggestion> suggestions = suggester.Suggestions();
      if (suggestions.empty()) {
        Problem(locale_.Path(novel->folder) + locale_.Text(": no line recurs in a fifth of its " +
                                                           CountOf(suggester.chapter_count(), "chapter", "chapters")));
        continue;
      }
      const bool several = novels.size() > 1;
      if (several) console_.Out(locale_.Path(novel->folder) + locale_.Text(":\n"));
      for (const cli::AdSuggestion& suggestion : suggestions) {
        console_.Out(locale_.Text(several ? "  " : "") +
                     cli::SuggestionLine(suggestion, suggester.chapter_count(), locale_));
      }
    }
    console_.Finish();
    return cli::kExitDone;
  }

  int Undo() {
    const auto start = std::chrono::steady_clock::now();
    const chapters::NovelSearch search = Search();
    files::RunFolders folders;
    files::BackupUndo undo(folders);
    bool busy = false;
    bool refused = false;
    bool any = false;
    std::set<platform::NativePath> looked;
    for (const chapters::Novel& novel : search.novels) {
      // A folder named twice (or under another folder named with -r) is put back once.
      platform::NativePath resolved;
      if (platform::ResolvePath(novel.folder, resolved) != 0) resolved = novel.folder;
      if (!looked.insert(resolved).second) continue;
      const files::BackupUndo::FolderPlan& plan = undo.Look(novel.folder);
      if (plan.busy) {
        busy = true;
        Problem(locale_.Text("another run is working in ") + locale_.Path(plan.folder));
      } else if (!plan.error.empty()) {
        refused = true;
        Problem(locale_.Path(plan.folder) + locale_.Text(": " + plan.error));
      }
      for (const files::BackupUndo::Problem& problem : plan.problems) {
        refused = true;
        Problem(locale_.Text("cannot put back ") + locale_.Path(problem.path) + locale_.Text(": " + problem.why));
      }
      any = any || !plan.stamp.empty();
    }
    if (busy) {
      Problem(locale_.Text("nothing was put back; try again when the other run has finished"));
      return cli::kExitFolderBusy;
    }
    if (refused) {
      Problem(
          locale_.Text("nothing was put back: what was changed after the run would be lost (the old chapters "
                       "stay in " +
                       std::string(files::kBackupFolderName) + ")"));
      return cli::kExitSomeFailed;
    }
    if (!any) {
      Problem(locale_.Text("nothing to put back: no run with --backup kept old chapters in these folders"));
      return cli::kExitSomeFailed;
    }
    std::size_t restored = 0;
    std::size_t novels = 0;
    bool failed = false;
    for (const files::BackupUndo::FolderResult& result : undo.Restore()) {
      for (const files::BackupUndo::Problem& failure : result.failures) {
        failed = true;
        Problem(locale_.Text("could not put back ") + locale_.Path(failure.path) + locale_.Text(": " + failure.why));
      }
      if (!command_.quiet) {
        console_.Out(locale_.Path(result.folder) +
                     locale_.Text(": " + CountOf(result.restored, "chapter", "chapters") +
                                  " put back, as before the run of " + result.stamp + "\n"));
      }
      restored += result.restored;
      ++novels;
    }
    char time[32];
    std::snprintf(time, sizeof time, "%.2f", SecondsSince(start));
    console_.Out(locale_.Text(CountOf(restored, "chapter", "chapters") + " put back in " +
                              CountOf(novels, "novel", "novels") + " in " + time + " s\n"));
    console_.Finish();
    return failed ? cli::kExitSomeFailed : cli::kExitDone;
  }

 private:
  void Problem(std::string_view text) {
    console_.Err(locale_.Text(std::string(cli::kProgramName) + ": ") + std::string(text) + "\n");
  }

  // The cleaning's settings: the ads of every --ad and --ad-file, each the width conversion
  // would change named (or changed, with --match-converted). Nothing after a usage error.
  std::optional<text::CleanSettings> Settings() {
    const cli::ResolvedAds resolved = cli::ResolveAds(command_.ads, locale_, ReadAdFile);
    if (!resolved.errors.empty()) {
      for (const std::string& error : resolved.errors) console_.Err(error + "\n");
      Problem(locale_.Text("nothing was written"));
      return std::nullopt;
    }
    text::CleanSettings settings{command_.width, command_.mark, {}};
    for (const std::string& ad : resolved.ads) {
      const cli::AdWidthCheck check = cli::CheckAdWidth(ad, command_.width);
      if (check.never_matches && (!command_.quiet || !command_.match_converted)) {
        console_.Err(cli::NeverMatchesHint(ad, check, command_.width, command_.match_converted, locale_));
      }
      settings.ads.push_back(check.never_matches && command_.match_converted ? check.converted : ad);
    }
    return settings;
  }

  chapters::NovelSearch Search() {
    std::function<bool(std::string_view)> accepts;
    if (!command_.include.empty()) accepts = [this](std::string_view name) { return command_.include.Accepts(name); };
    chapters::NovelSearch search = chapters::FindNovels(command_.folders, command_.recursive, accepts);
    for (const platform::NativePath& folder : search.only_folders_inside) {
      Problem(locale_.Path(folder) + locale_.Text(": no chapters here; use -r for the novels inside"));
    }
    return search;
  }

  // An ad file's bytes, through a link too.
  static std::optional<std::string> ReadAdFile(const std::string& path, std::string& why) {
    platform::NativePath resolved;
    platform::File file;
    platform::FileStatus status;
    std::string bytes;
    platform::FileError error = platform::ResolvePath(path, resolved);
    if (error == 0) error = platform::OpenForReading(resolved, file);
    if (error == 0) error = file.Status(status);
    if (error == 0 && status.kind != platform::FileKind::kRegular) error = EISDIR;
    if (error == 0) error = file.ReadAll(status.size, bytes);
    if (error != 0) {
      why = platform::ErrorMessage(error);
      return std::nullopt;
    }
    return bytes;
  }

  // A chapter's text as UTF-8 for the suggestions; nothing for one that is no text, mixes
  // encodings, is of an unclear one or cannot be read.
  static std::optional<std::string> ChapterAsUtf8(const std::string& path, std::uint64_t max_bytes) {
    files::ChapterRead read = files::ReadChapterFile(files::LocateChapter(path), max_bytes);
    if (read.status != files::ReadStatus::kOk) return std::nullopt;
    const encoding::ChapterEncoding chapter_encoding = encoding::DetectEncoding(read.bytes);
    if (encoding::IsLeftAlone(chapter_encoding)) return std::nullopt;
    if (encoding::TextEncodingOf(chapter_encoding) == encoding::TextEncoding::kUtf8) return std::move(read.bytes);
    std::string utf8;
    encoding::AppendAsUtf8(utf8, std::string_view(read.bytes).substr(encoding::ByteOrderMark(chapter_encoding).size()),
                           encoding::TextEncodingOf(chapter_encoding));
    return utf8;
  }

  const BatchCommand& command_;
  const LocaleText& locale_;
  BatchConsole& console_;
  const std::atomic<bool>& stop_;
};

}  // namespace

int RunBatchTool(std::span<const std::string> arguments, const std::atomic<bool>& stop) {
  const LocaleText locale(cli::LocaleEncodingOf(platform::LocaleEncoding()), platform::kNativePathsAreUtf8);
  const cli::ParsedCommand parsed = cli::ParseBatchCommand(arguments, locale);
  const bool redraws = platform::RedrawsLines(platform::Stream::kError);
  BatchConsole console(parsed.command && !parsed.command->quiet && redraws,
                       platform::RedrawsLines(platform::Stream::kOutput));
  int status = parsed.exit_code;
  if (!parsed.command) {
    console.Err(parsed.err);
    console.Out(parsed.out);
  } else {
    Tool tool(*parsed.command, locale, console, stop);
    if (!tool.FoldersListable()) {
      status = cli::kExitUsage;
    } else if (parsed.command->kind == cli::RunKind::kSuggest) {
      status = tool.Suggest();
    } else if (parsed.command->kind == cli::RunKind::kUndo) {
      status = tool.Undo();
    } else {
      status = tool.Clean();
    }
  }
  console.Finish();
  // A report that could not be written is a failure a script must see; a reader that left
  // early (| head) is not.
  if (console.out_error() != 0 && console.out_error() != EPIPE) {
    console.Err(locale.Text(std::string(cli::kProgramName) +
                            ": cannot write the report: " + platform::ErrorMessage(console.out_error()) + "\n"));
    return cli::kExitUsage;
  }
  return status;
}

}  // namespace velmora::app
