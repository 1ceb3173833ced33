// velmora-batch: the window's batch run without a window, for scripts and large libraries.
//
// Exit status: 0 when every listed chapter was processed, 1 when some were skipped or
// failed, 2 for a usage error or a directory that cannot be listed, 3 when another run is
// working in one of the directories (nothing was done), 130 or 143 when stopped by SIGINT or
// SIGTERM (after the chapter in hand; every chapter is then old or new).

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chapters/chapter_listing.h"
#include "cli/terminal_text.h"
#include "encoding/display_path.h"
#include "encoding/utf8.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "removal/batch_engine.h"
#include "text/chapter_cleaner.h"
#include "velmora/config.h"

namespace {

namespace encoding = velmora::encoding;
namespace platform = velmora::platform;
namespace files = velmora::files;
namespace removal = velmora::removal;
namespace text = velmora::text;

constexpr int kExitAllProcessed = 0;
constexpr int kExitSomeNotProcessed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFolderBusy = 3;
constexpr std::string_view kProgramName = "velmora-batch";

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsGbkCodeset(std::string_view codeset) {
  for (std::string_view name : {"GBK", "GB2312", "GB18030", "CP936", "EUC-CN"}) {
    if (codeset == name) return true;
  }
  return false;
}

// An ad as given on the command line, in the locale's encoding, as UTF-8: a GBK locale's
// bytes are converted; anything else must already be UTF-8 (the C locale included, whose
// ASCII is UTF-8 too). Nothing when the bytes are not text in that encoding.
std::optional<std::string> AdAsUtf8(std::string_view argument, std::string_view codeset) {
  if (IsAscii(argument)) return std::string(argument);
  if (IsGbkCodeset(codeset)) {
    std::optional<std::u16string> units = velmora::platform::DecodeCodePage(argument, velmora::platform::kCodePageGbk);
    if (!units) return std::nullopt;
    return velmora::platform::EncodeCodePageExact(*units, velmora::platform::kCodePageUtf8);
  }
  if (!encoding::IsWellFormedUtf8(argument)) return std::nullopt;
  return std::string(argument);
}

// The directory can be listed: it exists, is a directory and may be read. The listing
// itself gives an empty list in every one of these cases, which would pass for an empty
// novel.
std::optional<std::string> WhyNotListable(const std::string& directory) {
  const platform::FileError error = platform::ListFolder(directory, [](const platform::FolderEntry&) { return false; });
  if (error != 0) return platform::ErrorMessage(error);
  return std::nullopt;
}

// A one-line bar on stderr, redrawn only when its percentage moves.
class ProgressLine {
 public:
  explicit ProgressLine(bool enabled) : enabled_(enabled) {}

  void Show(std::size_t done, std::size_t total) {
    if (!enabled_ || total == 0) return;
    const int percent = removal::ProgressPosition(done, total);
    if (percent == shown_percent_ && done != total) return;
    shown_percent_ = percent;
    done_ = done;
    total_ = total;
    Draw();
  }

  // Prints a whole line above the bar.
  void Print(const std::string& line) {
    if (enabled_ && shown_percent_ >= 0) std::fputs("\r\033[K", stderr);
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
    if (enabled_ && shown_percent_ >= 0) Draw();
  }

  void Clear() {
    if (enabled_ && shown_percent_ >= 0) std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }

 private:
  void Draw() {
    constexpr int kWidth = 30;
    const int filled = shown_percent_ * kWidth / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    std::fprintf(stderr, "\r[%s] %3d%% %zu/%zu", bar.c_str(), shown_percent_, done_, total_);
    std::fflush(stderr);
  }

  bool enabled_;
  int shown_percent_ = -1;
  std::size_t done_ = 0;
  std::size_t total_ = 0;
};

std::string DryRunLine(const std::string& shown_path, const removal::FileOutcome& outcome) {
  std::string line = shown_path + ": " + std::to_string(outcome.replacements) +
                     (outcome.replacements == 1 ? " occurrence" : " occurrences") + " to replace; width conversion ";
  line += outcome.conversion_changes ? "changes the text" : "changes nothing";
  return line;
}

std::string ProblemLine(const std::string& shown_path, const removal::FileOutcome& outcome, bool dry_run) {
  std::string line = std::string(kProgramName) + ": " + (dry_run ? "would skip " : "skipped ") + shown_path + ": " +
                     removal::StatusText(outcome.status);
  // The file layer's reason adds the detail ("cannot open: No such file or directory"),
  // unless it only repeats the status. It is written out like a name, since it may carry one.
  const std::string reason = velmora::cli::EscapeForTerminal(outcome.reason);
  if (!reason.empty() && line.find(reason) == std::string::npos) line += " (" + reason + ")";
  return line;
}

// The exit status and the name of a request to stop, as the shell knows them: 128 and the
// signal's number.
int StopStatus(platform::StopRequest request) { return request == platform::StopRequest::kTerminate ? 143 : 130; }
const char* StopName(platform::StopRequest request) {
  return request == platform::StopRequest::kTerminate ? "SIGTERM" : "SIGINT";
}

std::string SummaryLine(const removal::BatchReport& report, double seconds, bool dry_run) {
  char time[32];
  std::snprintf(time, sizeof time, "%.2f", seconds);
  const std::string would = dry_run ? " would be" : "";
  std::string line = std::to_string(report.rewritten) + " files" + would + " rewritten, " +
                     std::to_string(report.replacements) + " occurrences" + would + " replaced, " +
                     std::to_string(report.not_rewritten) + " skipped";
  if (report.stopped) {
    line += ", " + std::to_string(report.not_reached) + " not reached (stopped by " +
            StopName(platform::ReceivedStopRequest()) + ")";
  }
  line += std::string(" in ") + time + " s";
  if (dry_run) line += " (dry run: nothing written)";
  return line;
}

// What the command line asks for.
struct Request {
  text::CleanSettings settings;
  bool dry_run = false;
  bool quiet = false;
  bool follow_links = false;
  std::vector<std::string> directories;  // native bytes, as given
};

// Reads the command line into `request`. Gives the exit status when the program ends here
// (help, version, a usage error), nothing when the run goes ahead. Every --ad takes exactly
// one text, so words after it are operands, never more ads; every operand is a novel
// directory; "--" ends the options, and --ad=-x gives an ad that starts with a dash.
std::optional<int> ParseCommandLine(int argc, char** argv, Request& request) {
  CLI::App cli{
      "Cleans every chapter file of one or more novel directories: converts it to half-width (or full-width) "
      "characters and deletes each advertisement text (or replaces it by \"=====\"), rewriting each chapter in place.",
      std::string(kProgramName)};
  std::vector<std::string> ad_arguments;
  bool full_width = false;
  cli.add_option("-a,--ad", ad_arguments,
                 "advertisement text to remove (required; one text per use, quoted when it holds spaces; repeat for "
                 "several, applied in order; line breaks inside, LF or CR LF alike, follow each chapter's line breaks)")
      ->required()
      ->expected(1)
      // A vector option takes every following word by default: "--ad A B DIR" would make B an ad.
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("TEXT");
  cli.add_flag("-m,--mark", request.settings.mark, "replace each occurrence by \"=====\" instead of deleting it");
  cli.add_flag("--full-width", full_width, "convert to full-width (default: half-width)");
  cli.add_flag("-n,--dry-run", request.dry_run,
               "change nothing; print per file the occurrences that would be replaced and whether the conversion "
               "changes it");
  cli.add_flag("-q,--quiet", request.quiet, "no progress bar; print only problems and the summary");
  cli.add_flag("--follow-links", request.follow_links,
               "also rewrite chapters that are symbolic links to files outside their directory (left alone and "
               "reported otherwise)");
  cli.add_option("DIRECTORY", request.directories,
                 "novel directories: every file in each is a chapter; all are checked before anything is written")
      ->required()
      ->type_name("");
  cli.set_version_flag("--version", std::string(kProgramName) + " " + std::string(velmora::config::kLocalVersion));
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = cli.exit(error);
    return code == 0 ? kExitAllProcessed : kExitUsage;
  }

  request.settings.width = full_width ? text::Width::kFull : text::Width::kHalf;
  const std::string codeset = platform::LocaleEncoding();
  for (const std::string& argument : ad_arguments) {
    if (argument.empty()) {
      std::fprintf(stderr, "%s: an advertisement text must not be empty\n", kProgramName.data());
      return kExitUsage;
    }
    std::optional<std::string> ad = AdAsUtf8(argument, codeset);
    if (!ad) {
      std::fprintf(stderr, "%s: the advertisement text \"%s\" is not valid in the locale's encoding (%s)\n",
                   kProgramName.data(), velmora::cli::EscapeForTerminal(argument).c_str(), codeset.c_str());
      return kExitUsage;
    }
    request.settings.ads.push_back(std::move(*ad));
  }
  return std::nullopt;
}

// Whether every operand is a directory that can be listed, naming each one that is not.
// Checked for all of them before any chapter is touched: a typo in the last operand must
// not leave the first novels cleaned and the rest not.
bool AllOperandsListable(const std::vector<std::string>& directories) {
  bool all_listable = true;
  for (const std::string& directory : directories) {
    if (std::optional<std::string> why = WhyNotListable(directory)) {
      std::fprintf(stderr, "%s: cannot list %s: %s\n", kProgramName.data(),
                   velmora::cli::EscapeForTerminal(velmora::encoding::DisplayPath(directory)).c_str(), why->c_str());
      all_listable = false;
    }
  }
  if (!all_listable) {
    std::fprintf(stderr,
                 "%s: nothing was written: every word after the options must be a novel directory (each --ad takes "
                 "one text; quote an ad that holds spaces)\n",
                 kProgramName.data());
  }
  return all_listable;
}

// The chapters of every directory, one directory after the other, each listed as the
// window's read button lists it but without the window's cap on the count: a script must
// not find the chapters past the cap silently left with their ad.
std::vector<velmora::chapters::ListedChapter> ListNovels(const std::vector<std::string>& directories) {
  std::vector<velmora::chapters::ListedChapter> chapters;
  for (const std::string& directory : directories) {
    std::vector<velmora::chapters::ListedChapter> listed =
        velmora::chapters::ListChapterFiles(directory, std::numeric_limits<std::size_t>::max());
    chapters.insert(chapters.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
  }
  return chapters;
}

int Run(int argc, char** argv, const std::atomic<bool>& stop) {
  Request request;
  if (std::optional<int> status = ParseCommandLine(argc, argv, request)) return *status;
  if (!AllOperandsListable(request.directories)) return kExitUsage;

  const bool dry_run = request.dry_run;
  const bool quiet = request.quiet;
  const auto start = std::chrono::steady_clock::now();
  const std::vector<velmora::chapters::ListedChapter> chapters = ListNovels(request.directories);
  std::vector<std::string> paths;
  paths.reserve(chapters.size());
  for (const auto& chapter : chapters) paths.push_back(chapter.native);

  ProgressLine progress(!quiet && platform::IsTerminal(platform::Stream::kError));
  removal::BatchObserver observer;
  observer.on_progress = [&](std::size_t done, std::size_t total) { progress.Show(done, total); };
  observer.on_outcome = [&](const removal::FileOutcome& outcome) {
    const std::string shown = velmora::cli::EscapeForTerminal(chapters[outcome.index].display);
    if (outcome.status == removal::FileStatus::kNotReached) return;  // counted in the summary
    if (outcome.status != removal::FileStatus::kRewritten) {
      progress.Print(ProblemLine(shown, outcome, dry_run));
    } else if (dry_run && !quiet) {
      progress.Clear();
      std::printf("%s\n", DryRunLine(shown, outcome).c_str());
      std::fflush(stdout);
    }
  };
  removal::BatchOptions options;
  options.dry_run = dry_run;
  options.follow_links = request.follow_links;
  options.stop = &stop;
  const removal::BatchReport report = removal::RunBatch(paths, request.settings, options, observer);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  progress.Clear();
  if (!report.busy_folder.empty()) {
    std::fprintf(stderr, "%s: another run is working in %s; nothing was written, try again when it has finished\n",
                 kProgramName.data(),
                 velmora::cli::EscapeForTerminal(velmora::encoding::DisplayPath(report.busy_folder)).c_str());
    return kExitFolderBusy;
  }
  for (const files::RunFolders::Repair& repair : report.repairs) {
    const std::string shown = velmora::cli::EscapeForTerminal(velmora::encoding::DisplayPath(repair.path));
    if (repair.finished) {
      std::fprintf(stderr, "%s: finished the rewrite of %s that an interrupted run had begun\n", kProgramName.data(),
                   shown.c_str());
    } else {
      std::fprintf(stderr, "%s: could not finish the rewrite of %s that an interrupted run had begun: %s\n",
                   kProgramName.data(), shown.c_str(), repair.detail.c_str());
    }
  }

  std::printf("%s\n", SummaryLine(report, seconds, dry_run).c_str());
  std::fflush(stdout);
  if (report.stopped) return StopStatus(platform::ReceivedStopRequest());
  return report.not_rewritten == 0 ? kExitAllProcessed : kExitSomeNotProcessed;
}

}  // namespace

int main(int argc, char** argv) {
  // A report that cannot be written (its reader gone, as with "| head") must not end the run
  // part way: without this the first line written after the reader left would kill the
  // process between two chapters. Writes then simply fail and the cleaning goes on.
  velmora::platform::KeepRunningWithoutReader();
  // The first SIGINT or SIGTERM asks the run to stop after the chapter in hand and commit what
  // it staged; a second one ends the process at once, which the crash-safe writes allow too.
  const std::atomic<bool>& stop = velmora::platform::StopOnRequest();
  // The arguments as the system has them: on Windows UTF-16, made UTF-8 here.
  std::vector<std::string> arguments = velmora::platform::ProgramArguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  try {
    return Run(static_cast<int>(arguments.size()), pointers.data(), stop);
  } catch (const std::exception& error) {
    // Whatever was staged and not committed is discarded: every chapter not yet rewritten
    // keeps its bytes.
    std::fprintf(stderr, "%s: %s\n", kProgramName.data(), error.what());
    return kExitSomeNotProcessed;
  }
}
