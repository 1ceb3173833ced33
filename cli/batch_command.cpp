#include "cli/batch_command.h"

#include <CLI/CLI.hpp>
#include <utility>

#include "cli/ad_file.h"
#include "cli/terminal_text.h"
#include "velmora/config.h"

namespace velmora::cli {
namespace {

constexpr std::string_view kHelp = R"(Usage: velmora-batch [OPTION]... --ad TEXT FOLDER...
  or:  velmora-batch --suggest [-r] [--include GLOB]... FOLDER...
  or:  velmora-batch --undo [-r] FOLDER...
Cleans every chapter file of one or more novel folders in place: converts it to
half-width (or full-width) characters and deletes every advertisement text (or
replaces it by "====="). Chapters may be GBK, Big5, UTF-8 or UTF-16 (after its
byte-order mark); each keeps its encoding. One that may be Big5 or GBK with no
telling which is left alone and named ("encoding unclear").
Every folder is checked before anything is written.

Ads:
  -a, --ad TEXT          an advertisement text to remove; one text per use (quote
                         one that holds spaces), repeatable, applied in order;
                         --ad=-x for one that starts with a dash
  -f, --ad-file FILE     the ads of FILE, one a line (UTF-8 or GBK, LF or CR LF;
                         blank lines ignored; \n in a line is a line break of
                         the ad, \\ a backslash); in order with the --ad texts
  -m, --mark             replace each occurrence by "=====" instead of deleting
      --full-width       convert to full-width (default: half-width)
      --match-converted  look for an ad that the width conversion would change in
                         its converted form: every chapter is converted before
                         the ads are looked for

Chapters:
  -r, --recursive        every folder under each FOLDER that holds files is a
                         novel of its own (links to folders are not followed)
      --include GLOB     only files whose name matches GLOB are chapters (*, ?,
                         [...]); repeatable; default: every file of a folder
      --follow-links     also rewrite chapters that are links to files outside
                         their folder (left alone and named otherwise)

What to do:
  -n, --dry-run          write nothing; show each chapter that would change, each
                         occurrence with its line number and some context
      --diff             write nothing; show a unified diff of each chapter that
                         would change
      --backup           keep the old chapters in .velmora-backup/TIME/ inside
                         their folder, for --undo
      --undo             put back the old chapters of the newest --backup run,
                         with their modes, owners and times; refused, with
                         nothing changed, when a chapter changed after that run
      --suggest          write nothing; name the lines that recur in many
                         chapters, most frequent first, ready to give as --ad
  -q, --quiet            no progress bar and no preview: problems and the summary
  -h, --help             show this help and exit
      --version          show the version and exit

Exit status:
  0    every chapter was rewritten (files that are not text, such as pictures,
       are only named)
  1    some chapters were left alone, each named on stderr with its reason (or
       nothing could be undone)
  2    usage error, a folder that cannot be listed, or a report that could not
       be written; nothing is written when the command line is wrong
  3    another run is working in one of the folders; nothing was written
  130  stopped by Ctrl-C (143: by SIGTERM) after the chapter in hand

Examples:
  velmora-batch --suggest ~/novels/some-novel
      Names the lines that recur in many chapters, ready to give as --ad.

  velmora-batch -n --ad "本章未完,请访问 example.com" ~/novels/some-novel
      Shows every occurrence that would be removed, with its line number and
      context, and writes nothing. In half-width mode the chapters hold a
      half-width comma by the time the ad is looked for.

  velmora-batch -r --include '*.txt' --ad-file ads.txt --backup ~/novels
      Cleans the *.txt chapters of every novel folder under ~/novels with the
      ads of ads.txt, keeping each old chapter in its folder's .velmora-backup;
      "velmora-batch -r --undo ~/novels" puts the old chapters back.
)";

std::string UsageError(const LocaleText& locale, std::string_view what) {
  return locale.Text(std::string(kProgramName) + ": ") + std::string(what) + "\n" +
         locale.Text(std::string(kProgramName) + ": see " + std::string(kProgramName) + " --help\n");
}

}  // namespace

std::string BatchHelp() { return std::string(kHelp); }

ParsedCommand ParseBatchCommand(std::span<const std::string> arguments, const LocaleText& locale) {
  ParsedCommand parsed;
  BatchCommand command;
  // Only the parser: the help is written out above, so that it reads as one text.
  CLI::App cli{"", std::string(kProgramName)};
  cli.set_help_flag();
  bool help = false;
  bool version = false;
  cli.add_flag("-h,--help", help);
  cli.add_flag("--version", version);

  std::vector<std::string> ad_texts;
  std::vector<std::string> ad_files;
  std::vector<std::string> include_globs;
  bool full_width = false;
  bool suggest = false;
  bool undo = false;
  // A vector option takes every following word by default: "--ad A B DIR" would make B an
  // ad. One value per use, repeatable.
  auto one_per_use = [&](const char* names, std::vector<std::string>& values) {
    return cli.add_option(names, values)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  };
  CLI::Option* ad = one_per_use("-a,--ad", ad_texts);
  CLI::Option* ad_file = one_per_use("-f,--ad-file", ad_files);
  CLI::Option* mark = cli.add_flag("-m,--mark", command.mark);
  CLI::Option* full = cli.add_flag("--full-width", full_width);
  CLI::Option* match_converted = cli.add_flag("--match-converted", command.match_converted);
  cli.add_flag("-r,--recursive", command.recursive);
  CLI::Option* include = one_per_use("--include", include_globs);
  CLI::Option* dry_run = cli.add_flag("-n,--dry-run", command.dry_run);
  CLI::Option* diff = cli.add_flag("--diff", command.diff);
  CLI::Option* backup = cli.add_flag("--backup", command.backup);
  CLI::Option* undo_option = cli.add_flag("--undo", undo);
  CLI::Option* suggest_option = cli.add_flag("--suggest", suggest);
  cli.add_flag("-q,--quiet", command.quiet);
  CLI::Option* follow_links = cli.add_flag("--follow-links", command.follow_links);
  cli.add_option("FOLDER", command.folders);

  for (CLI::Option* option : {ad, ad_file, mark, full, match_converted, dry_run, diff, backup, follow_links}) {
    suggest_option->excludes(option);
    undo_option->excludes(option);
  }
  undo_option->excludes(include);
  suggest_option->excludes(undo_option);
  backup->excludes(dry_run);
  backup->excludes(diff);

  // CLI11 takes the words after the program's name last first.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    cli.parse(reversed);
  } catch (const CLI::ParseError& error) {
    parsed.exit_code = kExitUsage;
    parsed.err = UsageError(locale, locale.Typed(error.what()));
    return parsed;
  }
  if (help) {
    parsed.out = locale.Text(kHelp);
    return parsed;
  }
  if (version) {
    parsed.out = locale.Text(std::string(kProgramName) + " " + std::string(config::kVersion) + "\n");
    return parsed;
  }
  if (command.folders.empty()) {
    parsed.exit_code = kExitUsage;
    parsed.err = UsageError(locale, locale.Text("no novel FOLDER given"));
    return parsed;
  }

  command.kind = suggest ? RunKind::kSuggest : undo ? RunKind::kUndo : RunKind::kClean;
  command.width = full_width ? text::Width::kFull : text::Width::kHalf;
  // The --ad texts and --ad-file files in the order they were given.
  std::size_t next_text = 0;
  std::size_t next_file = 0;
  for (const CLI::Option* option : cli.parse_order()) {
    if (option == ad && next_text < ad_texts.size()) command.ads.push_back({false, ad_texts[next_text++]});
    if (option == ad_file && next_file < ad_files.size()) command.ads.push_back({true, ad_files[next_file++]});
  }
  if (command.kind == RunKind::kClean && command.ads.empty()) {
    parsed.exit_code = kExitUsage;
    parsed.err = UsageError(locale, locale.Text("no advertisement text: give --ad TEXT or --ad-file FILE (--suggest "
                                                "finds the lines that recur in the chapters)"));
    return parsed;
  }
  for (const AdSource& source : command.ads) {
    if (source.argument.empty()) {
      parsed.exit_code = kExitUsage;
      parsed.err = UsageError(locale, locale.Text(source.from_file ? "an ad file's name must not be empty"
                                                                   : "an advertisement text must not be empty"));
      return parsed;
    }
  }
  for (const std::string& pattern : include_globs) {
    std::string why;
    std::optional<IncludeGlob> glob = IncludeGlob::Parse(pattern, &why);
    if (!glob) {
      parsed.exit_code = kExitUsage;
      parsed.err = UsageError(locale, locale.Text("--include '") + locale.Typed(pattern) + locale.Text("': " + why));
      return parsed;
    }
    command.include.Add(std::move(*glob));
  }
  parsed.command = std::move(command);
  return parsed;
}

ResolvedAds ResolveAds(std::span<const AdSource> sources, const LocaleText& locale, const ReadWholeFile& read_file) {
  ResolvedAds resolved;
  const std::string prefix = locale.Text(std::string(kProgramName) + ": ");
  for (const AdSource& source : sources) {
    if (!source.from_file) {
      if (std::optional<std::string> ad = TypedToUtf8(source.argument, locale.encoding())) {
        resolved.ads.push_back(std::move(*ad));
      } else {
        resolved.errors.push_back(prefix + locale.Text("the advertisement text \"") + locale.Typed(source.argument) +
                                  locale.Text(locale.encoding() == LocaleEncoding::kGbk
                                                  ? "\" is not GBK text, the locale's encoding"
                                                  : "\" is not UTF-8 text, the locale's encoding"));
      }
      continue;
    }
    const std::string shown = locale.Path(source.argument);
    std::string why;
    const std::optional<std::string> bytes = read_file(source.argument, why);
    if (!bytes) {
      resolved.errors.push_back(prefix + locale.Text("cannot read the ad file ") + shown + locale.Text(": " + why));
      continue;
    }
    AdFile file = ParseAdFile(*bytes);
    for (const AdFileError& error : file.errors) {
      resolved.errors.push_back(prefix + shown + locale.Text(":" + std::to_string(error.line) + ": " + error.message));
    }
    if (file.errors.empty() && file.ads.empty()) {
      resolved.errors.push_back(prefix + shown + locale.Text(": holds no ad"));
    }
    for (std::string& ad_text : file.ads) resolved.ads.push_back(std::move(ad_text));
  }
  return resolved;
}

}  // namespace velmora::cli
