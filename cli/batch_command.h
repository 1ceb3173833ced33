// SPDX-License-Identifier: MIT
// The command line of velmora-batch, read into what a run is asked to do. Prints nothing:
// what --help, --version or a usage error has to say comes back as text.
//
// Three kinds of run:
//  - cleaning (the default): at least one ad, from --ad TEXT, --ad-regex PATTERN or
//    --ad-file FILE, all repeatable and applied in the order given; -n/--dry-run and --diff write nothing;
//    --backup keeps the old chapters (not with -n or --diff);
//  - --suggest: reads the chapters and names the lines that recur, writes nothing; it takes
//    no ad and no option of a cleaning;
//  - --undo: puts back the chapters of the newest --backup run; it takes -r and -q only.
// Every run takes one or more novel folders (-r: and every folder under them); every --ad
// takes exactly one text, so that the words after it are folders, never more ads; "--" ends
// the options and --ad=-x gives an ad that starts with a dash. --include globs are checked
// here (cli/include_glob.h). Ad texts and ad files are kept as given: turning them into ads
// needs the locale and the files (ResolveAds).
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/include_glob.h"
#include "cli/locale_text.h"
#include "text/chapter_cleaner.h"

namespace velmora::cli {

inline constexpr std::string_view kProgramName = "velmora-batch";

// Exit statuses.
inline constexpr int kExitDone = 0;           // every chapter that is text was rewritten
inline constexpr int kExitSomeFailed = 1;     // some were left alone, each named with its reason
inline constexpr int kExitUsage = 2;          // usage error, a folder that cannot be listed, no report
inline constexpr int kExitFolderBusy = 3;     // another run works in one of the folders
inline constexpr int kExitStoppedBase = 128;  // plus the signal: 130 (SIGINT), 143 (SIGTERM), 129 (SIGHUP)

enum class RunKind { kClean, kSuggest, kUndo };

// --color: auto colours only a terminal, and only while NO_COLOR is unset or empty.
enum class ColorChoice { kAuto, kAlways, kNever };

struct AdSource {
  bool from_file = false;  // --ad-file FILE, else --ad TEXT (or --ad-regex PATTERN)
  std::string argument;    // the text, the pattern or the file's path, bytes as given
  bool pattern = false;    // --ad-regex PATTERN
};

// Whether the preview is coloured: always, never, or (auto) when stdout is a terminal and
// NO_COLOR (`no_color`: nullptr when unset) is unset or empty.
bool UsesColor(ColorChoice choice, bool stdout_is_terminal, const char* no_color);

struct BatchCommand {
  RunKind kind = RunKind::kClean;
  std::vector<AdSource> ads;  // in the order given
  bool mark = false;
  text::Width width = text::Width::kHalf;
  // An ad the width conversion changes is looked for in its converted form. Always so: the
  // option that asked for it stays accepted.
  bool match_converted = true;
  bool delete_lines = false;
  bool recursive = false;
  IncludeFilter include;
  bool dry_run = false;
  bool diff = false;
  bool backup = false;
  bool quiet = false;
  bool follow_links = false;
  ColorChoice color = ColorChoice::kAuto;
  bool json = false;                 // the report as JSON Lines on stdout
  std::vector<std::string> folders;  // native bytes, as given

  // Whether the run writes chapters: a cleaning that is no dry run and no diff.
  bool Writes() const { return kind == RunKind::kClean && !dry_run && !diff; }
};

struct ParsedCommand {
  std::optional<BatchCommand> command;  // nothing: the program ends here with `exit_code`
  int exit_code = kExitDone;
  std::string out;  // for stdout, ready to print: the help, the version or a completion script
  std::string err;  // for stderr, ready to print: the usage error, its lines starting "velmora-batch: "
};

// `arguments` without the program's name.
ParsedCommand ParseBatchCommand(std::span<const std::string> arguments, const LocaleText& locale);

// The text of --help (UTF-8): the options (cli/batch_options.h), the exit statuses and three
// examples. The manual page is made from it.
std::string BatchHelp();

// Every name of every option the parser takes and shows, "-a" and "--ad" alike: what --help,
// the manual page and the completions must each name.
std::vector<std::string> ParserOptionNames();

// The ads of `sources` as UTF-8, in order: texts and patterns as typed in the locale's
// encoding (each pattern compiled once to check it), files
// read with `read_file` (their whole bytes, or nothing with why not, in UTF-8) and parsed as
// ad files (cli/ad_file.h). Every problem is a line of `errors`, ready to print
// ("velmora-batch: FILE:LINE: message"); when there is any, none of the ads may be used.
struct ResolvedAds {
  std::vector<std::string> ads;
  std::vector<text::AdKind> kinds;  // of each ad
  std::vector<std::string> errors;
};
using ReadWholeFile = std::function<platform::Result<std::string>(const std::string& path)>;
ResolvedAds ResolveAds(std::span<const AdSource> sources, const LocaleText& locale, const ReadWholeFile& read_file);

}  // namespace velmora::cli
