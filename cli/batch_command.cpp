// SPDX-License-Identifier: MIT
#include "cli/batch_command.h"

#include <CLI/CLI.hpp>
#include <utility>

#include "cli/ad_file.h"
#include "cli/terminal_text.h"
#include "platform/messages.h"
#include "velmora/config.h"

namespace velmora::cli {
namespace {

constexpr std::string_view kHelp = N_(R"(Usage: velmora-batch [OPTION]... --ad TEXT FOLDER...
  or:  velmora-batch --suggest [-r] [--include GLOB]... FOLDER... > ads.txt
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
      --ad-regex PATTERN an ad that varies, as a regular expression (PCRE2
                         syntax, such as '笔趣阁 www\.\w+\.com'); repeatable, in
                         order with the other ads. Matched on each chapter after
                         the width conversion, character by character in the
                         chapter's encoding; ^ and $ match at every line, \R is
                         a line break. A chapter on which a pattern takes too
                         long is left alone and named
  -f, --ad-file FILE     the ads of FILE, one a line (UTF-8 or GBK, LF or CR LF;
                         blank lines and lines starting with # ignored; \n in a
                         line is a line break of the ad, \\ a backslash, \# and
                         \/ an ad's first # or /; a line /PATTERN/ is a pattern
                         ad); in order with the --ad texts
  -m, --mark             replace each occurrence by "=====" instead of deleting
      --delete-lines     a line left with nothing but whitespace once its ads
                         are deleted goes too, with its line break
      --full-width       convert to full-width (default: half-width)
      --keep-width       no width conversion: only the ads go
      --match-converted  (the default, still accepted) an ad the width
                         conversion would change is looked for in its converted
                         form, as every chapter is converted first

Chapters:
  -r, --recursive        every folder under each FOLDER that holds files is a
                         novel of its own (links to folders are not followed)
      --include GLOB     only files whose name matches GLOB are chapters (*, ?,
                         [...], {a,b}); repeatable; default: every file of a
                         folder. A folder whose files it all leaves out is named
                         and counts as a problem (exit status 1)
      --include-nocase GLOB
                         the same, letters matching in either case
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
                         chapters, most frequent first, as an ad file (each
                         ad's count a comment before it): --suggest DIR >
                         ads.txt, then -f ads.txt. A folder of one file is
                         split at its chapter headings
  -q, --quiet            no progress bar and no preview: problems and the summary
  -h, --help             show this help and exit
      --version          show the version and exit

Exit status:
  0    every chapter was rewritten (files that are not text, such as pictures,
       are only named)
  1    some chapters were left alone, each named on stderr with its reason, a
       folder held no file --include takes (or nothing could be undone)
  2    usage error, a folder that cannot be listed, or a report that could not
       be written; nothing is written when the command line is wrong
  3    another run is working in one of the folders; nothing was written
)");

// How a run is stopped, and the examples, in the terms of the shell the program meets: cmd
// on Windows, where single quotes are part of the word and a backslash before a closing
// quote keeps the quote.
#ifdef _WIN32
constexpr std::string_view kHelpEnd =
    N_(R"(  130  stopped by Ctrl-C (143: by Ctrl-Break or by closing the console window)
       after the chapter in hand; what was done is kept

Examples (cmd):
  velmora-batch --suggest "C:\小说\某书"
      Names the lines that recur in many chapters, ready to give as --ad.

  velmora-batch -n --ad "本章未完,请访问 example.com" "C:\小说\某书"
      Shows every occurrence that would be removed, with its line number and
      context, and writes nothing. In half-width mode the chapters hold a
      half-width comma by the time the ad is looked for.

  velmora-batch -r --include "*.txt" --ad-file ads.txt --backup "C:\小说"
      Cleans the *.txt chapters of every novel folder under C:\小说 with the
      ads of ads.txt, keeping each old chapter in its folder's .velmora-backup;
      velmora-batch -r --undo "C:\小说" puts the old chapters back.

  Quote with double quotes ("*.txt", "C:\My Novels"), never single ones, and
  end a quoted folder without a backslash: "C:\My Novels\" reaches the
  program as C:\My Novels" (the backslash keeps the quote).
)");
#else
constexpr std::string_view kHelpEnd = N_(R"(  130  stopped by Ctrl-C (143: by SIGTERM) after the chapter in hand

Examples:
  velmora-batch --suggest ~/novels/some-novel > ads.txt
      Writes the lines that recur in many chapters as an ad file: read it,
      delete the lines that are story, then clean with -f ads.txt.

  velmora-batch -n --ad "本章未完,请访问 example.com" ~/novels/some-novel
      Shows every occurrence that would be removed, with its line number and
      context, and writes nothing. In half-width mode the chapters hold a
      half-width comma by the time the ad is looked for.

  velmora-batch -r --include '*.txt' --ad-file ads.txt --backup ~/novels
      Cleans the *.txt chapters of every novel folder under ~/novels with the
      ads of ads.txt, keeping each old chapter in its folder's .velmora-backup;
      "velmora-batch -r --undo ~/novels" puts the old chapters back.
)");
#endif

// The licence, below the version line (which scripts read alone): the LICENSE file's terms.
constexpr std::string_view kVersionNotice =
    "Copyright (c) 2026 The Velmora authors\n"
    "License: MIT <https://opensource.org/license/mit>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

std::string UsageError(const LocaleText& locale, std::string_view what) {
  return locale.Text(std::string(kProgramName) + ": ") + std::string(what) + "\n" +
         locale.Text(std::string(kProgramName) + _(": see ") + std::string(kProgramName) + _(" --help\n"));
}

}  // namespace

std::string BatchHelp() { return std::string(_(kHelp.data())) + std::string(_(kHelpEnd.data())); }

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
  std::vector<std::string> ad_patterns;
  std::vector<std::string> ad_files;
  std::vector<std::string> include_globs;
  std::vector<std::string> nocase_globs;
  bool full_width = false;
  bool keep_width = false;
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
  CLI::Option* ad_regex = one_per_use("--ad-regex", ad_patterns);
  CLI::Option* ad_file = one_per_use("-f,--ad-file", ad_files);
  CLI::Option* mark = cli.add_flag("-m,--mark", command.mark);
  CLI::Option* full = cli.add_flag("--full-width", full_width);
  CLI::Option* keep = cli.add_flag("--keep-width", keep_width);
  CLI::Option* match_converted = cli.add_flag("--match-converted", command.match_converted);
  CLI::Option* delete_lines = cli.add_flag("--delete-lines", command.delete_lines);
  cli.add_flag("-r,--recursive", command.recursive);
  CLI::Option* include = one_per_use("--include", include_globs);
  CLI::Option* include_nocase = one_per_use("--include-nocase", nocase_globs);
  CLI::Option* dry_run = cli.add_flag("-n,--dry-run", command.dry_run);
  CLI::Option* diff = cli.add_flag("--diff", command.diff);
  CLI::Option* backup = cli.add_flag("--backup", command.backup);
  CLI::Option* undo_option = cli.add_flag("--undo", undo);
  CLI::Option* suggest_option = cli.add_flag("--suggest", suggest);
  cli.add_flag("-q,--quiet", command.quiet);
  CLI::Option* follow_links = cli.add_flag("--follow-links", command.follow_links);
  cli.add_option("FOLDER", command.folders);

  for (CLI::Option* option :
       {ad, ad_regex, ad_file, mark, full, keep, match_converted, delete_lines, dry_run, diff, backup, follow_links}) {
    suggest_option->excludes(option);
    undo_option->excludes(option);
  }
  undo_option->excludes(include);
  undo_option->excludes(include_nocase);
  full->excludes(keep);
  // A marker on a line of its own is what --mark is for.
  delete_lines->excludes(mark);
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
    parsed.out = locale.Text(BatchHelp());
    return parsed;
  }
  if (version) {
    parsed.out = locale.Text(std::string(kProgramName) + " " + std::string(config::kVersion) + "\n" +
                             std::string(kVersionNotice));
    return parsed;
  }
  if (command.folders.empty()) {
    parsed.exit_code = kExitUsage;
    parsed.err = UsageError(locale, locale.Text(_("no novel FOLDER given")));
    return parsed;
  }

  command.kind = suggest ? RunKind::kSuggest : undo ? RunKind::kUndo : RunKind::kClean;
  command.width = full_width ? text::Width::kFull : keep_width ? text::Width::kKeep : text::Width::kHalf;
  // The --ad texts, --ad-regex patterns and --ad-file files in the order they were given.
  std::size_t next_text = 0;
  std::size_t next_pattern = 0;
  std::size_t next_file = 0;
  for (const CLI::Option* option : cli.parse_order()) {
    if (option == ad && next_text < ad_texts.size()) command.ads.push_back({false, ad_texts[next_text++]});
    if (option == ad_regex && next_pattern < ad_patterns.size()) {
      command.ads.push_back({false, ad_patterns[next_pattern++], true});
    }
    if (option == ad_file && next_file < ad_files.size()) command.ads.push_back({true, ad_files[next_file++]});
  }
  if (command.kind == RunKind::kClean && command.ads.empty()) {
    parsed.exit_code = kExitUsage;
    parsed.err =
        UsageError(locale, locale.Text(_("no advertisement text: give --ad TEXT, --ad-regex PATTERN or --ad-file "
                                         "FILE (--suggest finds the lines that recur in the chapters)")));
    return parsed;
  }
  for (const AdSource& source : command.ads) {
    if (source.argument.empty()) {
      parsed.exit_code = kExitUsage;
      parsed.err = UsageError(locale, locale.Text(source.from_file ? _("an ad file's name must not be empty")
                                                  : source.pattern ? _("an ad pattern must not be empty")
                                                                   : _("an advertisement text must not be empty")));
      return parsed;
    }
  }
  for (const bool ignore_case : {false, true}) {
    for (const std::string& pattern : ignore_case ? nocase_globs : include_globs) {
      std::string why;
      std::optional<IncludeGlob> glob = IncludeGlob::Parse(pattern, &why, ignore_case);
      if (!glob) {
        parsed.exit_code = kExitUsage;
        parsed.err = UsageError(locale, locale.Text(ignore_case ? "--include-nocase '" : "--include '") +
                                            locale.Typed(pattern) + locale.Text("': " + why));
        return parsed;
      }
      command.include.Add(std::move(*glob));
    }
  }
  parsed.command = std::move(command);
  return parsed;
}

ResolvedAds ResolveAds(std::span<const AdSource> sources, const LocaleText& locale, const ReadWholeFile& read_file) {
  ResolvedAds resolved;
  const std::string prefix = locale.Text(std::string(kProgramName) + ": ");
  for (const AdSource& source : sources) {
    if (!source.from_file) {
      if (std::optional<std::string> ad = TypedToUtf8(source.argument, locale.encoding()); ad && IsBlank(*ad)) {
        // As in an ad file, where such a line is refused or ignored as blank.
        resolved.errors.push_back(prefix + locale.Text(_("the advertisement text \"")) + locale.Typed(source.argument) +
                                  locale.Text(_("\" is only whitespace, which is no ad")));
      } else if (ad) {
        std::string why;
        if (source.pattern && !text::PatternAd::Compile(*ad, why)) {
          resolved.errors.push_back(prefix + locale.Text("--ad-regex '") + locale.Pattern(*ad) +
                                    locale.Text("': " + why));
          continue;
        }
        resolved.ads.push_back(std::move(*ad));
        resolved.kinds.push_back(source.pattern ? text::AdKind::kPattern : text::AdKind::kText);
      } else {
        resolved.errors.push_back(prefix + locale.Text(_("the advertisement text \"")) + locale.Typed(source.argument) +
                                  locale.Text(locale.encoding() == LocaleEncoding::kGbk
                                                  ? _("\" is not GBK text, the locale's encoding")
                                                  : _("\" is not UTF-8 text, the locale's encoding")));
      }
      continue;
    }
    const std::string shown = locale.Path(source.argument);
    std::string why;
    const std::optional<std::string> bytes = read_file(source.argument, why);
    if (!bytes) {
      resolved.errors.push_back(prefix + locale.Text(_("cannot read the ad file ")) + shown + locale.Text(": " + why));
      continue;
    }
    AdFile file = ParseAdFile(*bytes);
    for (const AdFileError& error : file.errors) {
      resolved.errors.push_back(prefix + shown + locale.Text(":" + std::to_string(error.line) + ": " + error.message));
    }
    if (file.errors.empty() && file.ads.empty()) {
      resolved.errors.push_back(prefix + shown + locale.Text(_(": holds no ad")));
    }
    for (std::string& ad_text : file.ads) resolved.ads.push_back(std::move(ad_text));
    resolved.kinds.insert(resolved.kinds.end(), file.kinds.begin(), file.kinds.end());
  }
  return resolved;
}

}  // namespace velmora::cli
