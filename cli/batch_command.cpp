// SPDX-License-Identifier: MIT
#include "cli/batch_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <initializer_list>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/ad_file.h"
#include "cli/batch_options.h"
#include "cli/terminal_text.h"
#include "platform/messages.h"
#include "text/ad_rules.h"
#include "velmora/config.h"

namespace velmora::cli {
namespace {

// The help's head, marked with N_ so that the message catalogue holds it. BatchHelp translates it
// with _ when it is shown and puts the option table's text after it.
constexpr std::string_view kHelp = N_(R"(Usage: velmora-batch [OPTION]... --ad TEXT FOLDER...
  or:  velmora-batch --suggest [-r] [--include GLOB]... FOLDER... > ads.txt
  or:  velmora-batch --undo [-r] FOLDER...
Cleans every chapter file of one or more novel folders in place: converts it to
half-width (or full-width) characters and deletes every advertisement text (or
replaces it by "====="). Chapters may be GBK, Big5, UTF-8 or UTF-16 (after its
byte-order mark); each keeps its encoding. One that may be Big5 or GBK with no
telling which is left alone and named ("encoding unclear").
Every folder is checked before anything is written.

Options:
)");

// The exit codes. BatchHelp puts them after the options, and kHelpEnd goes on with the same list
// (130 and 143), so the two texts read as one table.
constexpr std::string_view kHelpExit = N_(R"(Exit status:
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
  velmora-batch --suggest "C:\小说\某书" > ads.txt
      Writes the lines that recur in many chapters as an ad file: read it,
      delete the lines that are story, then clean with --ad-file ads.txt.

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
// Outside Windows the stop codes name signals, and the examples quote globs with single quotes, as
// a POSIX shell expects.
constexpr std::string_view kHelpEnd = N_(R"(  130  stopped by Ctrl-C after the chapter in hand (143: by SIGTERM, 129: by
       SIGHUP, the terminal closed)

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

// Two lines, "velmora-batch: WHAT" and "velmora-batch: see velmora-batch --help". `what` is added
// without conversion, so callers pass it in the locale's encoding already.
std::string UsageError(const LocaleText& locale, std::string_view what) {
  return locale.Text(std::string(kProgramName) + ": ") + std::string(what) + "\n" +
         locale.Text(std::string(kProgramName) + _(": see ") + std::string(kProgramName) + _(" --help\n"));
}

// A message of the catalogue with each `%s` given its word, in order: the message translated
// whole, so that a translation may put the words where its language has them. The words are
// in the locale's encoding already (LocaleText::Typed, LocaleText::Text).
std::string WithWords(const char* message, std::initializer_list<std::string> words, const LocaleText& locale) {
  // The whole message is translated before any word goes in, so that the catalogue entry is the
  // text with its %s still in place.
  const std::string text = locale.Text(_(message));
  std::string out;
  std::size_t from = 0;
  for (const std::string& word : words) {
    const std::size_t at = text.find("%s", from);
    // More words than %s: each extra word is added after a space. For "x %s" with words a and b
    // this gives "x a b".
    if (at == std::string::npos) {
      out += text.substr(from) + " " + word;
      from = text.size();
      continue;
    }
    // The word replaces the %s, and the search for the next %s starts after the two characters
    // just used.
    out += text.substr(from, at - from) + word;
    from = at + 2;
  }
  // Adds the text after the last %s used; any %s left over stays as written. For "%s of %s" with
  // the single word a this gives "a of %s".
  return out + text.substr(std::min(from, text.size()));
}

std::string WithWord(const char* message, const std::string& word, const LocaleText& locale) {
  return WithWords(message, {word}, locale);
}

// How many single-character edits (with two neighbours swapped as one) make `a` into `b`.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i bytes of `a` and the first j bytes of `b`. Bytes
  // are compared, not characters, and the table takes |a|·|b| cells.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Deleting, inserting or substituting one byte costs 1. A matching byte carries the diagonal
      // cost over unchanged.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two neighbouring bytes swapped count as one edit: "ab" against "ba" gives d[2][2] = min(2,
      // d[0][0] + 1) = 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The long option `word` was most likely meant as ("--sugest", "-suggest": "--suggest"), or
// nothing when none is near enough.
std::string MeantOption(std::string_view word) {
  // Every leading dash and any "=value" are dropped, so "---sugest=x" is compared as "sugest".
  std::string_view name = word;
  while (name.starts_with('-')) name.remove_prefix(1);
  name = name.substr(0, name.find('='));
  // A name of one letter gives no suggestion, since nearly every option would be near it.
  if (name.size() < 2) return {};
  std::string best;
  // The largest distance allowed is a third of the name's length, kept between 1 and 2. A 6-letter
  // name allows 2, a 2-letter name allows 1.
  std::size_t best_distance = std::max<std::size_t>(1, std::min<std::size_t>(2, name.size() / 3));
  for (const OptionDefinition& option : BatchOptions()) {
    // Hidden options are never proposed.
    if (option.group == OptionGroup::kHidden) continue;
    const std::size_t distance = EditDistance(name, option.name);
    // The first option within the limit is taken, and after it only a strictly nearer one replaces
    // it. On a tie, the option earlier in the table wins.
    if (distance <= best_distance && (best.empty() || distance < best_distance)) {
      best = "--" + std::string(option.name);
      best_distance = distance;
    }
  }
  return best;
}

// "unknown option: WORD", with the option meant when one is near, or for a word of one dash
// and several letters (-novel) what such a word is.
std::string UnknownOptionText(const std::string& word, const LocaleText& locale) {
  // locale.Typed shows the word the user typed, in the locale's encoding.
  std::string text = WithWord(N_("unknown option: %s"), locale.Typed(word), locale);
  if (const std::string meant = MeantOption(word); !meant.empty()) {
    text += WithWord(N_("; did you mean %s?"), meant, locale);
  } else if (word.size() > 2 && word[0] == '-' && word[1] != '-') {
    text += locale.Text(
        _(" (after one dash each letter is an option of its own; a folder whose name starts with a dash goes after "
          "--)"));
  }
  return text;
}

// CLI11's words for the usual mistakes, said again in the user's language (its own are English
// only): an option it does not know, an option without its value, two options that exclude
// each other. Anything else keeps CLI11's words.
std::string ParseErrorText(const CLI::ParseError& error, std::span<const std::string> arguments,
                           const LocaleText& locale) {
  // The message's text after its first ": " holds the words CLI11 did not take.
  const std::string what = error.what();
  const std::size_t colon = what.find(": ");
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && colon != std::string::npos) {
    // CLI11 lists them last first (it is given the words reversed): the first one typed is named.
    const std::string_view listed = std::string_view(what).substr(colon + 2);
    // Of the words typed, the first in command-line order that starts with a dash and appears in
    // the list is named, not the last one CLI11 reports.
    auto first = std::find_if(arguments.begin(), arguments.end(), [&](const std::string& argument) {
      return !argument.empty() && argument[0] == '-' && listed.find(argument) != std::string_view::npos;
    });
    // "-novel" reaches CLI11 as -n and "-ovel": the word named is the one typed.
    if (first == arguments.end()) {
      // Failing that, a one-dash word is tried without its first letter: for "-novel" the list is
      // searched for "-ovel".
      first = std::find_if(arguments.begin(), arguments.end(), [&](const std::string& argument) {
        return argument.size() > 2 && argument[0] == '-' && argument[1] != '-' &&
               listed.find("-" + argument.substr(2)) != std::string_view::npos;
      });
    }
    // When no typed word matches, the first space-separated word of the list is named.
    return UnknownOptionText(first != arguments.end() ? *first : std::string(listed.substr(0, listed.find(' '))),
                             locale);
  }
  if (const std::size_t not_in = what.find(" not in {"); dynamic_cast<const CLI::ValidationError*>(&error) != nullptr &&
                                                         colon != std::string::npos && not_in != std::string::npos &&
                                                         not_in > colon && what.ends_with("}")) {
    // 9 skips " not in {" and 10 also drops the closing "}". A message "X: v not in {a,b}" becomes
    // "X: v", " is not one of " and "a,b".
    const std::string choices = what.substr(not_in + 9, what.size() - not_in - 10);
    return locale.Typed(what.substr(0, not_in)) + locale.Text(_(" is not one of ")) + locale.Typed(choices);
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && colon != std::string::npos &&
      what.ends_with(" missing")) {
    // For an option with no value, only the text before the first ": " is kept, followed by ":
    // needs a value".
    return locale.Typed(what.substr(0, colon)) + locale.Text(_(": needs a value"));
  }
  if (const std::size_t excludes = what.find(" excludes ");
      dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr && excludes != std::string::npos) {
    // 10 is the length of " excludes ": the text on each side of it becomes the two names of
    // "cannot use A together with B".
    return locale.Text(_("cannot use ")) + locale.Typed(what.substr(0, excludes)) + locale.Text(_(" together with ")) +
           locale.Typed(what.substr(excludes + 10));
  }
  // Any other error keeps CLI11's own English text, converted for the terminal.
  return locale.Typed(what);
}

}  // namespace

// The usage, the options table, the exit codes and the platform's end are each translated
// separately and joined in that order.
std::string BatchHelp() {
  return std::string(_(kHelp.data())) + OptionsHelp() + std::string(_(kHelpExit.data())) +
         std::string(_(kHelpEnd.data()));
}

namespace {

// The parser, made from the table of options (cli/batch_options.h): each flag's value and
// each value option's values under its long name.
struct Parser {
  // The app has an empty description and the program's name.
  CLI::App app{"", std::string(kProgramName)};
  // Keyed by the table's long names. A std::map keeps references to its elements valid as more are
  // inserted, which the flags and values bound below rely on.
  std::map<std::string_view, CLI::Option*> options;
  std::map<std::string_view, bool> flags;
  std::map<std::string_view, std::vector<std::string>> values;
  std::vector<std::string> folders;

  Parser() {
    // The help is made from the same table, as one text (BatchHelp).
    app.set_help_flag();
    for (const OptionDefinition& definition : BatchOptions()) {
      // The names CLI11 takes: "-n,--dry-run" when the option has a short letter, "--json"
      // otherwise.
      const std::string names =
          (definition.short_name != 0 ? std::string{'-', definition.short_name, ','} : std::string()) + "--" +
          std::string(definition.name);
      CLI::Option* option = nullptr;
      if (definition.value == OptionValue::kNone) {
        // CLI11 writes the flag's value into the map element that flags[name] creates here.
        option = app.add_flag(names, flags[definition.name]);
      } else {
        // A vector option takes every following word by default: "--ad A B DIR" would make B
        // an ad. One value per use; a repeatable option keeps them all, another the last.
        option = app.add_option(names, values[definition.name])
                     ->expected(1)
                     ->allow_extra_args(false)
                     ->multi_option_policy(definition.repeatable ? CLI::MultiOptionPolicy::TakeAll
                                                                 : CLI::MultiOptionPolicy::TakeLast);
        if (definition.value == OptionValue::kChoice) {
          std::vector<std::string> choices;
          std::string_view rest = definition.choices;
          // The choices are separated by single spaces, so "auto always never" gives three.
          // IsMember then rejects any other value with a ValidationError, which ParseErrorText
          // rewords.
          while (!rest.empty()) {
            const std::size_t space = rest.find(' ');
            choices.emplace_back(rest.substr(0, space));
            rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
          }
          option->check(CLI::IsMember(choices));
        }
      }
      // An empty group hides an option.
      option->group(std::string(GroupHeading(definition.group)));
      options[definition.name] = option;
    }
    // The words left over after the options become the folders.
    app.add_option("FOLDER", folders);
  }

  // at() throws std::out_of_range for a name that is not in the table.
  bool Flag(std::string_view name) const { return flags.at(name); }
  const std::vector<std::string>& Values(std::string_view name) const { return values.at(name); }
  CLI::Option* operator[](std::string_view name) const { return options.at(name); }
};

}  // namespace

bool UsesColor(ColorChoice choice, bool stdout_is_terminal, const char* no_color) {
  // An explicit always or never wins. With auto, colour is used only on a terminal and when
  // `no_color` is null or empty.
  if (choice != ColorChoice::kAuto) return choice == ColorChoice::kAlways;
  return stdout_is_terminal && (no_color == nullptr || *no_color == '\0');
}

std::vector<std::string> ParserOptionNames() {
  // A new parser is built only to list the names of its options.
  const Parser parser;
  std::vector<std::string> names;
  for (const CLI::Option* option : parser.app.get_options()) {
    // Hidden options (empty group) and the positional FOLDER are left out. CLI11 gives the names
    // without dashes, and they are added here.
    if (option->get_group().empty() || option->get_positional()) continue;
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

ParsedCommand ParseBatchCommand(std::span<const std::string> arguments, const LocaleText& locale) {
  ParsedCommand parsed;
  BatchCommand command;
  Parser parser;
  CLI::App& cli = parser.app;
  // --suggest and --undo refuse every option that concerns cleaning. CLI11 reports such a clash as
  // an ExcludesError.
  for (const char* option : {"ad", "ad-regex", "ad-file", "mark", "full-width", "keep-width", "match-converted",
                             "delete-lines", "dry-run", "diff", "backup", "follow-links", "json"}) {
    parser["suggest"]->excludes(parser[option]);
    parser["undo"]->excludes(parser[option]);
  }
  // --undo restores what a run backed up, so --include has no part in it.
  parser["undo"]->excludes(parser["include"]);
  parser["undo"]->excludes(parser["include-nocase"]);
  parser["full-width"]->excludes(parser["keep-width"]);
  // A marker on a line of its own is what --mark is for.
  parser["delete-lines"]->excludes(parser["mark"]);
  parser["suggest"]->excludes(parser["undo"]);
  // --backup keeps copies of chapters that are rewritten, which --dry-run and --diff never do.
  parser["backup"]->excludes(parser["dry-run"]);
  parser["backup"]->excludes(parser["diff"]);
  // The JSON report is the only thing on stdout.
  parser["json"]->excludes(parser["diff"]);

  // CLI11 takes the words after the program's name last first.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    // A parse error of any kind ends in a usage error, and the command is left unset.
    cli.parse(reversed);
  } catch (const CLI::ParseError& error) {
    parsed.exit_code = kExitUsage;
    parsed.err = UsageError(locale, ParseErrorText(error, arguments, locale));
    return parsed;
  }
  // Help, completion and version are handled before the folder check, so that each works without a
  // folder.
  if (parser.Flag("help")) {
    parsed.out = locale.Text(BatchHelp());
    return parsed;
  }
  // The last value given decides; any value other than bash or zsh gives the fish script.
  if (const std::vector<std::string>& shell = parser.Values("generate"); !shell.empty()) {
    parsed.out = shell.back() == "bash"  ? BashCompletion(kProgramName)
                 : shell.back() == "zsh" ? ZshCompletion(kProgramName)
                                         : FishCompletion(kProgramName);
    return parsed;
  }
  if (parser.Flag("version")) {
    // The version line comes alone and first, so that a script can read it, and the notice follows
    // it.
    parsed.out = locale.Text(std::string(kProgramName) + " " + std::string(config::kVersion) + "\n" +
                             std::string(kVersionNotice));
    return parsed;
  }
  command.folders = std::move(parser.folders);
  if (command.folders.empty()) {
    parsed.exit_code = kExitUsage;
    parsed.err = UsageError(locale, locale.Text(_("no novel FOLDER given")));
    return parsed;
  }

  // Clean is the default, and --suggest is tested first (the two flags exclude each other anyway).
  // The width is half unless full or keep is given.
  command.kind = parser.Flag("suggest") ? RunKind::kSuggest : parser.Flag("undo") ? RunKind::kUndo : RunKind::kClean;
  command.width = parser.Flag("full-width")   ? text::Width::kFull
                  : parser.Flag("keep-width") ? text::Width::kKeep
                                              : text::Width::kHalf;
  command.mark = parser.Flag("mark");
  command.delete_lines = parser.Flag("delete-lines");
  command.recursive = parser.Flag("recursive");
  command.dry_run = parser.Flag("dry-run");
  command.diff = parser.Flag("diff");
  command.backup = parser.Flag("backup");
  command.quiet = parser.Flag("quiet");
  command.follow_links = parser.Flag("follow-links");
  command.json = parser.Flag("json");
  // Without --color the command's default choice stays.
  if (const std::vector<std::string>& color = parser.Values("color"); !color.empty()) {
    command.color = color.back() == "always"  ? ColorChoice::kAlways
                    : color.back() == "never" ? ColorChoice::kNever
                                              : ColorChoice::kAuto;
  }
  const std::vector<std::string>& ad_texts = parser.Values("ad");
  const std::vector<std::string>& ad_patterns = parser.Values("ad-regex");
  const std::vector<std::string>& ad_files = parser.Values("ad-file");
  const CLI::Option* ad = parser["ad"];
  const CLI::Option* ad_regex = parser["ad-regex"];
  const CLI::Option* ad_file = parser["ad-file"];
  // The --ad texts, --ad-regex patterns and --ad-file files in the order they were given.
  std::size_t next_text = 0;
  std::size_t next_pattern = 0;
  std::size_t next_file = 0;
  // parse_order holds an option once for each use. Taking the next value of the matching option at
  // each entry puts the ads back in the order typed: "--ad-file f --ad A" gives the file first.
  for (const CLI::Option* option : cli.parse_order()) {
    // In an AdSource the first field marks a file and the third a pattern; the text itself is the
    // argument.
    if (option == ad && next_text < ad_texts.size()) command.ads.push_back({false, ad_texts[next_text++]});
    if (option == ad_regex && next_pattern < ad_patterns.size()) {
      command.ads.push_back({false, ad_patterns[next_pattern++], true});
    }
    if (option == ad_file && next_file < ad_files.size()) command.ads.push_back({true, ad_files[next_file++]});
  }
  // Only cleaning needs an ad; --suggest and --undo run without one.
  if (command.kind == RunKind::kClean && command.ads.empty()) {
    parsed.exit_code = kExitUsage;
    parsed.err =
        UsageError(locale, locale.Text(_("no advertisement text: give --ad TEXT, --ad-regex PATTERN or --ad-file "
                                         "FILE (--suggest finds the lines that recur in the chapters)")));
    return parsed;
  }
  for (const AdSource& source : command.ads) {
    // The first empty text, pattern or file name found stops the parse with a usage error.
    if (source.argument.empty()) {
      parsed.exit_code = kExitUsage;
      parsed.err = UsageError(locale, locale.Text(source.from_file ? _("an ad file's name must not be empty")
                                                  : source.pattern ? _("an ad pattern must not be empty")
                                                                   : _("an advertisement text must not be empty")));
      return parsed;
    }
  }
  // First the --include globs, then --include-nocase. The first one that does not parse stops with
  // a usage error that quotes it.
  for (const bool ignore_case : {false, true}) {
    for (const std::string& pattern : parser.Values(ignore_case ? "include-nocase" : "include")) {
      platform::Result<IncludeGlob> glob = IncludeGlob::Parse(pattern, ignore_case);
      if (!glob) {
        parsed.exit_code = kExitUsage;
        parsed.err = UsageError(locale, locale.Text(ignore_case ? "--include-nocase '" : "--include '") +
                                            locale.Typed(pattern) + locale.Text("': " + glob.error().text));
        return parsed;
      }
      command.include.Add(std::move(glob.value()));
    }
  }
  parsed.command = std::move(command);
  return parsed;
}

// Turns each source into ads and kinds, in parallel lists. Errors are gathered rather than
// stopping the run, so that one pass reports every bad ad and file.
ResolvedAds ResolveAds(std::span<const AdSource> sources, const LocaleText& locale, const ReadWholeFile& read_file) {
  ResolvedAds resolved;
  const std::string prefix = locale.Text(std::string(kProgramName) + ": ");
  for (const AdSource& source : sources) {
    if (!source.from_file) {
      // The argument in the locale's encoding is converted. nullopt means it could not be, and the
      // last branch reports that, naming the encoding.
      std::optional<std::string> ad = locale.TypedText(source.argument);
      // The ad checks run only on a converted text.
      if (const platform::Result<void> kept =
              ad ? text::CheckAd(*ad, text::Language::kEnglish) : platform::Result<void>();
          !kept) {
        // The window's ad box keeps the same rules; in an ad file such a line is refused too.
        resolved.errors.push_back(prefix + locale.Text(_("the advertisement text \"")) + locale.Typed(source.argument) +
                                  locale.Text(std::string(_("\" ")) + _(kept.error().text.c_str())));
      } else if (ad) {
        if (source.pattern) {
          // A pattern is compiled here only to check it. The source text, not the compiled
          // pattern, is what is stored.
          if (const auto compiled = text::PatternAd::Compile(*ad); !compiled) {
            resolved.errors.push_back(prefix + locale.Text("--ad-regex '") + locale.Pattern(*ad) +
                                      locale.Text("': " + compiled.error().text));
            continue;
          }
        }
        resolved.ads.push_back(std::move(*ad));
        // The kinds go index for index with the ads.
        resolved.kinds.push_back(source.pattern ? text::AdKind::kPattern : text::AdKind::kText);
      } else {
        resolved.errors.push_back(
            prefix + WithWords(N_("the advertisement text \"%s\" is not %s text, the locale's encoding"),
                               {locale.Typed(source.argument), locale.Text(locale.EncodingName())}, locale));
      }
      continue;
    }
    const std::string shown = locale.Path(source.argument);
    const platform::Result<std::string> bytes = read_file(source.argument);
    // An ad file that cannot be read adds its error and is skipped; the other sources are still
    // resolved.
    if (!bytes) {
      resolved.errors.push_back(prefix + locale.Text(_("cannot read the ad file ")) + shown +
                                locale.Text(": " + bytes.error().text));
      continue;
    }
    AdFile file = ParseAdFile(bytes.value());
    for (const AdFileError& error : file.errors) {
      // Each error of the file is shown as "path:line: message".
      resolved.errors.push_back(prefix + shown + locale.Text(":" + std::to_string(error.line) + ": " + error.message));
    }
    // A file that parses without error but holds no ad is refused as well.
    if (file.errors.empty() && file.ads.empty()) {
      resolved.errors.push_back(prefix + shown + locale.Text(_(": holds no ad")));
    }
    // The file's ads are kept even when some of its lines failed. The errors list tells the
    // caller.
    for (std::string& ad_text : file.ads) resolved.ads.push_back(std::move(ad_text));
    resolved.kinds.insert(resolved.kinds.end(), file.kinds.begin(), file.kinds.end());
  }
  return resolved;
}

}  // namespace velmora::cli
