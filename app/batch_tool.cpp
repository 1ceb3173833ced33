// SPDX-License-Identifier: MIT
#include "app/batch_tool.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "app/batch_console.h"
#include "app/chapter_text_feed.h"
#include "chapters/novel_search.h"
#include "cli/ad_file.h"
#include "cli/ad_suggestion.h"
#include "cli/batch_command.h"
#include "cli/batch_json.h"
#include "cli/batch_report.h"
#include "cli/locale_text.h"
#include "encoding/characters.h"
#include "encoding/detection.h"
#include "encoding/display_path.h"
#include "files/backup.h"
#include "files/chapter_read.h"
#include "files/run_folders.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/terminal.h"
#include "removal/batch_engine.h"
#include "removal/run_report.h"
#include "text/ad_width.h"

namespace velmora::app {
namespace {

using cli::BatchCommand;
using cli::CountOf;
using cli::LocaleText;

// The exit status of a request to stop, as the shell knows it: 128 and the signal's number.
int StopStatus(platform::StopRequest request) {
  switch (request) {
    case platform::StopRequest::kTerminate:
      return cli::kExitStoppedBase + 15;
    case platform::StopRequest::kHangUp:
      return cli::kExitStoppedBase + 1;
    case platform::StopRequest::kNone:
    case platform::StopRequest::kInterrupt:
      break;
  }
  return cli::kExitStoppedBase + 2;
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
        Problem(locale_.Text(_("cannot list ")) + locale_.Path(folder) +
                locale_.Text(": " + platform::ErrorMessage(error)));
        all = false;
        // No Windows name holds a quote: in cmd a backslash before the closing quote kept it.
        if (const std::size_t quote = folder.find('"');
            platform::kPathSeparator == '\\' && quote != std::string::npos && quote > 0) {
          std::string meant = folder.substr(0, quote);
          if (meant.size() > 3 && meant.back() == '\\') meant.pop_back();
          Problem(locale_.Text(_("a quoted folder must not end with a backslash, which keeps the closing quote in "
                                 "the word; write \"")) +
                  locale_.Path(meant) + locale_.Text("\""));
        }
      } else if (chapters::LiesInBackupFolder(folder)) {
        Problem(locale_.Path(folder) + locale_.Text(_(": lies inside ") + std::string(files::kBackupFolderName) +
                                                    _(", where a run keeps old chapters; it is no novel")));
        all = false;
      }
    }
    if (!all) {
      Problem(locale_.Text(command_.Writes() ? _("nothing was written: ") : "") +
              locale_.Text(_("every word after the options must be a novel folder (each --ad takes one text; quote an "
                             "ad that holds spaces)")));
    }
    return all;
  }

  int Clean() {
    const auto start = std::chrono::steady_clock::now();
    std::optional<text::CleanSettings> settings = Settings();
    // A request to stop while an ad file was read (a FIFO waiting for its writer) ends it.
    if (!settings) return stop_.load() ? StopStatus(platform::ReceivedStopRequest()) : cli::kExitUsage;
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
      const removal::StatusWords& words = removal::WordsOf(outcome.status);
      if (command_.json) {
        // As the problem line words it: the detail only where it adds to the status.
        const std::string_view status_text = words.english;
        const bool detail = !outcome.reason.empty() && status_text.find(outcome.reason) == std::string_view::npos;
        const std::string reason = words.group == removal::StatusGroup::kDone
                                       ? std::string()
                                       : std::string(status_text) + (detail ? " (" + outcome.reason + ")" : "");
        console_.Out(
            cli::JsonChapterLine({paths[outcome.index], outcome.encoding, words.json, outcome.replacements, reason}));
      }
      // The rest is counted in the summary.
      if (words.group == removal::StatusGroup::kDone || words.group == removal::StatusGroup::kStopped) return;
      console_.Err(
          cli::ProblemLine(locale_.Path(paths[outcome.index]), words.english, outcome.reason, dry_run, locale_));
    };
    if (dry_run) {
      observer.on_preview = [&](const removal::PreviewedChapter& chapter) {
        if (chapter.details.result.text != chapter.original) ++counts.changed;
        if (command_.quiet || command_.json) return;
        const std::string path = locale_.Path(paths[chapter.index]);
        // Into a file or a pipe the diff is one patch can apply: the chapter's own bytes.
        // (On Windows such output is in the console's code page, a GBK chapter's encoding on a
        // Chinese system: the shown form serves there.)
        if (command_.diff && !platform::kNativePathsAreUtf8 && !platform::IsTerminal(platform::Stream::kOutput)) {
          console_.Out(cli::ChapterPatch(paths[chapter.index], chapter.original, chapter.details, locale_));
          return;
        }
        console_.Out(command_.diff
                         ? cli::ChapterDiff(path, chapter.original, chapter.details, locale_)
                         : cli::ChapterPreview(path, chapter.original, chapter.details, locale_, MatchHighlight()));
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
      Problem(locale_.Text(_("another run is working in ")) + locale_.Path(report.busy_folder) +
              locale_.Text(_("; nothing was written, try again when it has finished")));
      return cli::kExitFolderBusy;
    }
    for (const std::string& leftover : report.removed_leftovers) {
      Problem(locale_.Text(_("removed ")) + locale_.Path(leftover) + locale_.Text(_(", left by an interrupted run")));
    }
    for (const std::string& folder : report.replaced_folders) {
      Problem(locale_.Text(_("left ")) + locale_.Path(folder) +
              locale_.Text(_(" alone: it was replaced during the run (by a link or another folder), and nothing "
                             "there was read or written")));
    }
    for (const files::RunFolders::Repair& repair : report.repairs) {
      if (repair.record_unread) {
        Problem(locale_.Text(_("left ")) + locale_.Path(repair.path) +
                locale_.Text(_(" as it is: the record of the rewrite an interrupted run had begun cannot be read (") +
                             repair.detail +
                             _("); it and the new content stay until a run that can read them finishes the rewrite")));
      } else if (repair.finished) {
        Problem(locale_.Text(_("finished the rewrite of ")) + locale_.Path(repair.path) +
                locale_.Text(_(" that an interrupted run had begun")));
      } else {
        Problem(locale_.Text(_("could not finish the rewrite of ")) + locale_.Path(repair.path) +
                locale_.Text(_(" that an interrupted run had begun: ") + repair.detail));
      }
    }
    const removal::RunSummary summary = removal::Summarize(report);
    for (const std::size_t k : summary.unmatched_ads) {
      const bool pattern = k < settings->kinds.size() && settings->kinds[k] == text::AdKind::kPattern;
      console_.Err(cli::UnmatchedAdLine(pattern ? cli::PatternAdFileLine(settings->ads[k]) : settings->ads[k], locale_,
                                        pattern));
    }
    if (backup && report.rewritten > 0 && !command_.quiet) {
      Problem(locale_.Text(_("the old chapters are kept in ") + std::string(files::kBackupFolderName) +
                           _(" of each novel folder; ") + std::string(cli::kProgramName) +
                           _(" --undo puts them back")));
    }
    counts.rewritten = summary.rewritten;
    counts.unchanged = summary.unchanged;
    counts.occurrences = summary.occurrences;
    counts.not_text = summary.not_text;
    counts.failed = summary.failed;
    counts.not_reached = summary.not_reached;
    const platform::StopRequest request = platform::ReceivedStopRequest();
    const std::string stopped_by = report.stopped ? platform::ReceivedStopRequestName() : std::string();
    const int status = report.stopped                                 ? StopStatus(request)
                       : counts.failed == 0 && !include_left_all_out_ ? cli::kExitDone
                                                                      : cli::kExitSomeFailed;
    if (command_.json) {
      console_.Out(cli::JsonSummaryLine(counts, dry_run, SecondsSince(start), stopped_by, status));
    } else if (command_.diff) {
      // Standard output is the diff alone, which a patch may be made of.
      console_.Err(locale_.Text(cli::SummaryLine(counts, dry_run, SecondsSince(start), stopped_by)));
    } else {
      console_.Out(locale_.Text(cli::SummaryLine(counts, dry_run, SecondsSince(start), stopped_by)));
    }
    return status;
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
    bool heading_written = false;
    std::set<std::string> written;  // the ads given so far
    for (const chapters::Novel* novel : novels) {
      cli::AdSuggester suggester;
      std::vector<std::string> paths;
      for (const chapters::ListedChapter& chapter : novel->chapters) paths.push_back(chapter.native);
      // A novel kept as one file is counted in the chapters its headings mark, also when a
      // read-me or a note sits beside it.
      const std::vector<bool> split = OneFileNovel(paths);
      // Read, decoded and made half-width (as the cleaning looks for ads) on a helper thread
      // while the pieces before are counted here.
      ChapterTextFeed feed(paths, max_bytes, split, /*half_width=*/true);
      ChapterTextFeed::Piece piece;
      while (feed.Next(piece)) {
        if (stop_.load()) {
          console_.Finish();
          return StopStatus(platform::ReceivedStopRequest());
        }
        if (piece.first) console_.Progress(done + piece.chapter, total);  // the chapters before it are counted
        if (!piece.text) continue;
        if (split[piece.chapter]) {
          for (const std::string_view part : cli::SplitAtHeadings(piece.utf8)) suggester.AddChapter(part);
        } else {
          if (piece.first) suggester.StartChapter();
          suggester.AddLines(piece.utf8);
        }
      }
      done += novel->chapters.size();
      console_.Progress(done, total);
      const std::vector<cli::AdSuggestion> suggestions = suggester.Suggestions();
      if (suggestions.empty()) {
        Problem(locale_.Path(novel->folder) + locale_.Text(_(": no line recurs in a fifth of its ") +
                                                           CountOf(suggester.chapter_count(), "chapter", "chapters")));
        continue;
      }
      // The output is an ad file: everything but the ads is a comment.
      if (!heading_written) {
        console_.Out(locale_.Text("# " + std::string(cli::kProgramName) +
                                  _(" --suggest: the lines that recur in many chapters, as ads for --ad-file;\n"
                                    "# delete those that belong to the story before using them\n")));
        heading_written = true;
      }
      // The folder's name readable, in the encoding the rest is in: a GBK name's bytes in
      // a UTF-8 file would make it no text for an editor.
      console_.Out(locale_.Text("# ") + locale_.Pattern(encoding::DisplayPath(novel->folder)) + locale_.Text("\n"));
      for (const cli::AdSuggestion& suggestion : suggestions) {
        // An ad two novels share is given once: a second line would be found nowhere.
        if (!written.insert(suggestion.ad).second) {
          console_.Out(locale_.Text("# " + std::to_string(suggestion.chapters) + _(" of ") +
                                    CountOf(suggester.chapter_count(), "chapter", "chapters") + ": ") +
                       locale_.Quoted(suggestion.ad) + locale_.Text(_(", given above\n")));
          continue;
        }
        console_.Out(cli::SuggestionLines(suggestion, suggester.chapter_count(), locale_));
      }
    }
    console_.Finish();
    return include_left_all_out_ ? cli::kExitSomeFailed : cli::kExitDone;
  }

  int Undo() {
    const auto start = std::chrono::steady_clock::now();
    const chapters::NovelSearch search = Search();
    files::BackupUndo undo;
    bool busy = false;
    bool refused = false;
    bool any = false;
    std::set<platform::NativePath> looked;
    std::vector<std::pair<const chapters::Novel*, std::string>> undone;  // each novel with a run, and that run
    for (const chapters::Novel& novel : search.novels) {
      // Looking reads every chapter of every novel: a stop request ends it, nothing changed.
      if (stop_.load()) {
        Problem(locale_.Text(_("stopped before anything was put back")));
        return StopStatus(platform::ReceivedStopRequest());
      }
      // A folder named twice (or under another folder named with -r) is put back once.
      platform::NativePath resolved;
      if (platform::ResolvePath(novel.folder, resolved) != 0) resolved = novel.folder;
      if (!looked.insert(resolved).second) continue;
      const files::BackupUndo::FolderPlan& plan = undo.Look(novel.folder);
      if (!plan.readable && files::IsBusy(plan.readable.error())) {
        busy = true;
        Problem(locale_.Text(_("another run is working in ")) + locale_.Path(plan.folder));
      } else if (!plan.readable) {
        refused = true;
        Problem(locale_.Path(plan.folder) + locale_.Text(": " + plan.readable.error().text));
      }
      for (const files::BackupUndo::Problem& problem : plan.problems) {
        refused = true;
        Problem(locale_.Text(_("cannot put back ")) + locale_.Path(problem.path) + locale_.Text(": " + problem.why));
      }
      any = any || !plan.stamp.empty() || !plan.skipped.empty();
      if (!plan.stamp.empty()) undone.emplace_back(&novel, plan.stamp);
    }
    if (busy) {
      Problem(locale_.Text(_("nothing was put back; try again when the other run has finished")));
      return cli::kExitFolderBusy;
    }
    if (refused) {
      Problem(locale_.Text(_("nothing was put back: what was changed after the run would be lost (the old chapters "
                             "stay in ") +
                           std::string(files::kBackupFolderName) + ")"));
      return cli::kExitSomeFailed;
    }
    if (!any) {
      Problem(locale_.Text(_("nothing to put back: no run with --backup kept old chapters in these folders")));
      return cli::kExitSomeFailed;
    }
    std::size_t restored = 0;
    std::size_t already_back = 0;
    std::size_t novels = 0;
    bool failed = false;
    bool stopped = false;
    for (const files::BackupUndo::FolderResult& result : undo.Restore(&stop_)) {
      for (const std::string& stamp : result.skipped) {
        Problem(locale_.Path(result.folder) + locale_.Text(_(": passed over the backup of the run of ") + stamp +
                                                           _(", which holds no chapter (that run was stopped "
                                                             "before it kept any)")));
      }
      for (const files::BackupUndo::Problem& failure : result.failures) {
        failed = true;
        Problem(locale_.Text(_("could not put back ")) + locale_.Path(failure.path) + locale_.Text(": " + failure.why));
      }
      for (const files::BackupUndo::Problem& failure : result.missing) {
        failed = true;
        Problem(locale_.Text(_("could not put back ")) + locale_.Path(failure.path) + locale_.Text(": " + failure.why));
      }
      stopped = stopped || result.stopped;
      if (result.stamp.empty()) continue;
      if (!command_.quiet) {
        std::string line = ": " + CountOf(result.restored, "chapter", "chapters") + _(" put back");
        if (result.already_back > 0)
          line += _(" (and ") + std::to_string(result.already_back) + _(" an interrupted undo had)");
        console_.Out(locale_.Path(result.folder) +
                     locale_.Text(line + _(", as before the run of ") + result.stamp +
                                  (result.stopped ? _("; stopped before the rest\n") : "\n")));
      }
      restored += result.restored;
      already_back += result.already_back;
      ++novels;
    }
    // A chapter that is a link into another folder had its old content kept in that folder's
    // backup, which this undo did not look at.
    for (const auto& [novel, stamp] : undone) {
      for (const chapters::ListedChapter& chapter : novel->chapters) {
        platform::FileStatus status;
        platform::NativePath target, target_folder;
        if (platform::StatusOfPath(chapter.native, /*follow_links=*/false, status) != 0 ||
            status.kind != platform::FileKind::kLink || platform::ResolvePath(chapter.native, target) != 0) {
          continue;
        }
        target_folder = platform::FolderOfPath(target);
        if (looked.contains(target_folder) ||
            !files::RunKeptChapter(target_folder, stamp, platform::NameOfPath(target))) {
          continue;
        }
        failed = true;
        Problem(locale_.Text(_("could not put back ")) + locale_.Path(chapter.native) +
                locale_.Text(_(": it is a link into ")) + locale_.Path(target_folder) +
                locale_.Text(_(", whose own backup keeps its old content; --undo on that folder puts it back")));
      }
    }
    char time[32];
    std::snprintf(time, sizeof time, "%.2f", SecondsSince(start));
    console_.Out(locale_.Text(
        CountOf(restored, "chapter", "chapters") + _(" put back in ") + CountOf(novels, "novel", "novels") + _(" in ") +
        time + _(" s") +
        (stopped ? _(" (stopped by ") + platform::ReceivedStopRequestName() + _("; --undo again finishes it)") : "") +
        "\n"));
    console_.Finish();
    if (stopped) return StopStatus(platform::ReceivedStopRequest());
    if (restored == 0 && already_back == 0) {
      Problem(locale_.Text(_("nothing was put back")));
      return cli::kExitSomeFailed;
    }
    return failed ? cli::kExitSomeFailed : cli::kExitDone;
  }

 private:
  cli::Highlight MatchHighlight() const {
    return cli::UsesColor(command_.color, console_.highlight(), std::getenv("NO_COLOR")) ? cli::Highlight::kTerminal
                                                                                         : cli::Highlight::kMarks;
  }

  void Problem(std::string_view text) {
    console_.Err(locale_.Text(std::string(cli::kProgramName) + ": ") + std::string(text) + "\n");
  }

  // The cleaning's settings: the ads of every --ad and --ad-file, each the width conversion
  // would change named (or changed, with --match-converted). Nothing after a usage error.
  std::optional<text::CleanSettings> Settings() {
    const cli::ResolvedAds resolved = cli::ResolveAds(command_.ads, locale_, ReadAdFile);
    if (!resolved.errors.empty()) {
      for (const std::string& error : resolved.errors) console_.Err(error + "\n");
      Problem(locale_.Text(_("nothing was written")));
      return std::nullopt;
    }
    text::CleanSettings settings{command_.width, command_.mark, resolved.ads, resolved.kinds, command_.delete_lines};
    for (std::size_t k = 0; k < resolved.ads.size(); ++k) {
      if (resolved.kinds[k] == text::AdKind::kPattern) continue;  // matched as written
      // The cleaner looks for the converted form; said once, so that the output is no surprise.
      const text::AdWidthCheck check = text::CheckAdWidth(resolved.ads[k], command_.width);
      if (check.never_matches && !command_.quiet) {
        console_.Err(cli::NeverMatchesHint(resolved.ads[k], check, command_.width, true, locale_));
      }
    }
    return settings;
  }

  // The novels to work on, each one's chapters by path. With --include, a folder holding files none of which it takes
  // is named and counts as a problem (include_left_all_out_): a glob that matches nothing, such as *.txt against
  // 001.TXT, must not end in "0 files" and success.
  chapters::NovelSearch Search() {
    chapters::NovelSearch search = chapters::FindNovels(command_.folders, command_.recursive);
    // The chapters by path, not in the file system's order: every report of every run lists
    // them so (the novels come each folder before the folders under it, those by name).
    for (chapters::Novel& novel : search.novels) {
      std::sort(novel.chapters.begin(), novel.chapters.end(),
                [](const chapters::ListedChapter& a, const chapters::ListedChapter& b) { return a.native < b.native; });
    }
    for (const platform::NativePath& folder : search.only_folders_inside) {
      Problem(locale_.Path(folder) + locale_.Text(_(": no chapters here; use -r for the novels inside")));
    }
    if (command_.include.empty()) return search;
    for (chapters::Novel& novel : search.novels) {
      const bool had_files = !novel.chapters.empty();
      std::erase_if(novel.chapters, [this](const chapters::ListedChapter& chapter) {
        return !command_.include.Accepts(NameOf(chapter.native));
      });
      if (had_files && novel.chapters.empty()) {
        include_left_all_out_ = true;
        Problem(locale_.Path(novel.folder) + locale_.Text(_(": --include takes none of its files")));
      }
    }
    return search;
  }

  // Which of a novel's files is the novel kept as one file, to be cut at its headings: the
  // only file, or one that holds at least three quarters of the bytes of all (a read-me or a
  // cover note beside it). A file of one chapter among others holds one heading and stays
  // one piece all the same.
  static std::vector<bool> OneFileNovel(const std::vector<std::string>& paths) {
    std::vector<bool> split(paths.size(), false);
    if (paths.size() == 1) split[0] = true;
    if (paths.size() <= 1) return split;
    std::uint64_t total = 0, largest = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      platform::FileStatus status;
      if (platform::StatusOfPath(paths[i], /*follow_links=*/true, status) != 0 || status.size < 0) continue;
      const auto size = static_cast<std::uint64_t>(status.size);
      total += size;
      if (size > largest) {
        largest = size;
        at = i;
      }
    }
    if (largest > 0 && largest * 4 >= total * 3) split[at] = true;
    return split;
  }

  // The file name of a listed chapter's path.
  static std::string_view NameOf(std::string_view path) {
    const std::size_t slash = path.find_last_of(std::string{'/', platform::kPathSeparator});
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
  }

  // An ad file's bytes, through a link too; "-" is standard input, and a pipe or a FIFO
  // (/dev/stdin, a shell's <(...)) is read to its end. Never more than kMaxAdFileBytes, and
  // a request to stop ends a read that waits (a FIFO whose writer never closes it).
  static platform::Result<std::string> ReadAdFile(const std::string& path) {
    platform::NativePath resolved;
    platform::File file;
    platform::FileStatus status;
    std::string bytes;
    // Looked at before it is opened: a FIFO opened once lets its writer write and go, and
    // could not be opened again.
    platform::FileError error = path == "-" ? 0 : platform::StatusOfPath(path, /*follow_links=*/true, status);
    if (error == 0 && path != "-" && status.kind == platform::FileKind::kFolder) error = EISDIR;
    if (error == 0 && path != "-" && status.kind == platform::FileKind::kRegular) {
      error = platform::ResolvePath(path, resolved);
      if (error == 0) error = platform::OpenForReading(resolved, file);
      if (error == 0) error = file.Status(status);
      if (error == 0 && status.kind != platform::FileKind::kRegular) error = EISDIR;
      if (error == 0 && static_cast<std::uint64_t>(status.size) > cli::kMaxAdFileBytes) error = EFBIG;
      if (error == 0) error = file.ReadAll(status.size, bytes);
      if (error == 0 && bytes.size() > cli::kMaxAdFileBytes) error = EFBIG;  // grown since
    } else if (error == 0) {
      // Standard input, a pipe (/dev/stdin, a shell's <(...)), a FIFO or a device: read to
      // its end.
      error = platform::ReadWholeStream(path, bytes, cli::kMaxAdFileBytes);
    }
    if (error == EFBIG) {
      return platform::Error{error, _("larger than ") + std::to_string(cli::kMaxAdFileBytes >> 20) +
                                        _(" MiB, far more than any list of ads; nothing of it was used")};
    }
    if (error == EINTR && platform::ReceivedStopRequest() != platform::StopRequest::kNone) {
      return platform::Error{error, _("stopped before its end")};
    }
    if (error != 0) return platform::Error{error, platform::ErrorMessage(error)};
    return bytes;
  }

  const BatchCommand& command_;
  const LocaleText& locale_;
  BatchConsole& console_;
  const std::atomic<bool>& stop_;
  bool include_left_all_out_ = false;  // Search: a folder held files and --include took none
};

}  // namespace

int RunBatchTool(std::span<const std::string> arguments, const std::atomic<bool>& stop) {
  const std::string codeset = platform::LocaleEncoding();
  const LocaleText locale(cli::LocaleEncodingOf(codeset), platform::kNativePathsAreUtf8, codeset);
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
    console.Err(locale.Text(std::string(cli::kProgramName) + _(": cannot write the report: ") +
                            platform::ErrorMessage(console.out_error()) + "\n"));
    return cli::kExitUsage;
  }
  return status;
}

}  // namespace velmora::app
