// SPDX-License-Identifier: MIT
#include "cli/batch_options.h"

#include <array>
#include <vector>

#include "platform/messages.h"

namespace velmora::cli {
namespace {

using enum OptionGroup;

// The column at which every help text starts in --help; a head that reaches it pushes its text
// onto the next line.
constexpr std::size_t kHelpColumn = 25;

// The one table of options, read by FindBatchOption, --help and the three completion scripts;
// within each group its order is the order they are shown in. The fields, in the order the code
// reads them, are the long name, the short letter (0 for none), the kind of value, the value's
// name, the choices separated by spaces, whether it may repeat, the group, an English brief for
// the completions and the help text, marked with N_ for translation.
constexpr std::array kOptions = {
    OptionDefinition{"ad", 'a', OptionValue::kText, "TEXT", "", true, kAds, "an advertisement text to remove",
                     N_("an advertisement text to remove; one text per use\n"
                        "(quote one that holds spaces), repeatable, applied in\n"
                        "order; --ad=-x for one that starts with a dash")},
    OptionDefinition{"ad-regex", 0, OptionValue::kText, "PATTERN", "", true, kAds,
                     "an ad that varies, as a PCRE2 pattern",
                     N_("an ad that varies, as a regular expression (PCRE2\n"
                        "syntax, such as \"笔趣阁 www\\.\\w+\\.com\"); repeatable, in\n"
                        "order with the other ads. Matched on each chapter after\n"
                        "the width conversion, character by character in the\n"
                        "chapter's encoding; ^ and $ match at every line, \\R is\n"
                        "a line break. A chapter on which a pattern takes too\n"
                        "long is left alone and named")},
    OptionDefinition{"ad-file", 'f', OptionValue::kFile, "FILE", "", true, kAds, "the ads of a file, one a line",
                     N_("the ads of FILE, one a line (UTF-8 or GBK, LF or CR LF;\n"
                        "blank lines and lines starting with # ignored; \\n in a\n"
                        "line is a line break of the ad, \\\\ a backslash, \\# and\n"
                        "\\/ an ad's first # or /, \\u200b a character by its\n"
                        "number; a line /PATTERN/ is a pattern\n"
                        "ad); in order with the --ad texts. \"-\" is standard\n"
                        "input; a pipe or a FIFO (such as <(...)) is read to\n"
                        "its end")},
    OptionDefinition{"mark", 'm', OptionValue::kNone, "", "", false, kAds, "replace each occurrence by =====",
                     N_("replace each occurrence by \"=====\" instead of deleting")},
    OptionDefinition{"delete-lines", 0, OptionValue::kNone, "", "", false, kAds, "delete the lines an ad leaves empty",
                     N_("a line left with nothing but whitespace once its ads\n"
                        "are deleted goes too, with its line break")},
    OptionDefinition{"full-width", 0, OptionValue::kNone, "", "", false, kAds, "convert to full-width",
                     N_("convert to full-width (default: half-width)")},
    OptionDefinition{"keep-width", 0, OptionValue::kNone, "", "", false, kAds, "no width conversion",
                     N_("no width conversion: only the ads go")},
    OptionDefinition{"match-converted", 0, OptionValue::kNone, "", "", false, kAds, "look for ads in converted form",
                     N_("(the default, still accepted) an ad the width\n"
                        "conversion would change is looked for in its converted\n"
                        "form, as every chapter is converted first")},

    OptionDefinition{"recursive", 'r', OptionValue::kNone, "", "", false, kChapters,
                     "every folder under FOLDER is a novel",
                     N_("every folder under each FOLDER that holds files is a\n"
                        "novel of its own (links to folders are not followed)")},
    OptionDefinition{"include", 0, OptionValue::kText, "GLOB", "", true, kChapters,
                     "only files whose name matches GLOB",
                     N_("only files whose name matches GLOB are chapters (*, ?,\n"
                        "[...], {a,b}); repeatable; default: every file of a\n"
                        "folder. A folder whose files it all leaves out is named\n"
                        "and counts as a problem (exit status 1)")},
    OptionDefinition{"include-nocase", 0, OptionValue::kText, "GLOB", "", true, kChapters, "the same, in either case",
                     N_("the same, letters matching in either case")},
    OptionDefinition{"follow-links", 0, OptionValue::kNone, "", "", false, kChapters,
                     "rewrite chapters linked from outside",
                     N_("also rewrite chapters that are links to files outside\n"
                        "their folder (left alone and named otherwise)")},

    OptionDefinition{"dry-run", 'n', OptionValue::kNone, "", "", false, kWhatToDo,
                     "write nothing, show each occurrence",
                     N_("write nothing; show each chapter that would change,\n"
                        "each occurrence with its line number and some context")},
    OptionDefinition{"diff", 0, OptionValue::kNone, "", "", false, kWhatToDo, "write nothing, show a unified diff",
                     N_("write nothing; show a unified diff of each chapter that\n"
                        "would change; into a file or pipe each chapter's lines\n"
                        "are in its own encoding, ready for patch -p0")},
    OptionDefinition{"backup", 0, OptionValue::kNone, "", "", false, kWhatToDo, "keep the old chapters for --undo",
                     N_("keep the old chapters in .velmora-backup/TIME/ inside\n"
                        "their folder, for --undo")},
    OptionDefinition{"undo", 0, OptionValue::kNone, "", "", false, kWhatToDo, "put back the newest --backup run",
                     N_("put back the old chapters of the newest --backup run,\n"
                        "with their modes, owners and times; refused, with\n"
                        "nothing changed, when a chapter changed after that run")},
    OptionDefinition{"suggest", 0, OptionValue::kNone, "", "", false, kWhatToDo,
                     "name the lines that recur, as an ad file",
                     N_("write nothing; name the lines that recur in many\n"
                        "chapters, most frequent first, as an ad file (each\n"
                        "ad's count a comment before it): --suggest DIR >\n"
                        "ads.txt, then -f ads.txt. A novel kept as one file\n"
                        "(a read-me beside it or not) is split at its chapter\n"
                        "headings")},

    OptionDefinition{"quiet", 'q', OptionValue::kNone, "", "", false, kOutput, "no progress bar and no preview",
                     N_("no progress bar and no preview: problems and the\n"
                        "summary")},
    OptionDefinition{"color", 0, OptionValue::kChoice, "WHEN", "auto always never", false, kOutput,
                     "colour the preview: auto, always or never",
                     N_("colour the preview's occurrences: auto (the default:\n"
                        "when stdout is a terminal and NO_COLOR is unset or\n"
                        "empty), always or never. Without colour each\n"
                        "occurrence is marked >>like this<<")},
    OptionDefinition{"json", 0, OptionValue::kNone, "", "", false, kOutput, "JSON Lines on stdout, for scripts",
                     N_("report on stdout as JSON Lines, for scripts: one object\n"
                        "per chapter, then one summary object; no preview")},
    OptionDefinition{"help", 'h', OptionValue::kNone, "", "", false, kOutput, "show the help and exit",
                     N_("show this help and exit")},
    OptionDefinition{"version", 'V', OptionValue::kNone, "", "", false, kOutput, "show the version and exit",
                     N_("show the version and exit")},

    // The build writes the completion scripts with it.
    OptionDefinition{"generate", 0, OptionValue::kChoice, "SHELL", "bash zsh fish", false, kHidden,
                     "print a completion script", "print the completion script of SHELL"},
};

// Builds the left part of a help line, such as "  -f, --ad-file FILE"; an option without a short
// letter gets four spaces instead, as "      --ad-regex PATTERN", so every long name starts in the
// same column.
std::string Head(const OptionDefinition& option) {
  std::string head = "  ";
  head += option.short_name != 0 ? std::string{'-', option.short_name, ',', ' '} : std::string(4, ' ');
  head += "--" + std::string(option.name);
  if (!option.value_name.empty()) head += " " + std::string(option.value_name);
  return head;
}

// The kHidden group, here only --generate, is left out of --help and of all three completion
// scripts, though FindBatchOption still finds it.
bool Shown(const OptionDefinition& option) { return option.group != kHidden; }

// The option's names as the shell types them: "-f --ad-file".
std::string Names(const OptionDefinition& option, std::string_view separator = " ") {
  // With the default separator this gives "-f --ad-file", with "|" it gives "-f|--ad-file", a bash
  // case pattern; an option without a short letter gives just "--name".
  std::string names;
  if (option.short_name != 0) names += std::string{'-', option.short_name} + std::string(separator);
  return names + "--" + std::string(option.name);
}

// `text` between single quotes for a shell, a quote inside written '\''.
std::string ShellQuoted(std::string_view text) {
  // Each quote closes the quoted text, adds an escaped quote and reopens it, so it's becomes
  // 'it'\''s'.
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

// A brief inside zsh's [...] of an option: brackets and colons are its syntax.
std::string ZshDescription(std::string_view text) {
  // The backslash is escaped too, so one already in the text stays literal; "colour the preview:
  // auto" becomes "colour the preview\: auto".
  std::string out;
  for (const char c : text) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

// A view of the static table, valid for the whole run.
std::span<const OptionDefinition> BatchOptions() { return kOptions; }

// Linear search on the long name only, exact bytes; a short letter or a prefix finds nothing and
// gives nullptr.
const OptionDefinition* FindBatchOption(std::string_view name) {
  for (const OptionDefinition& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// Returns the English literal, which the caller translates; kHidden has no heading and gives an
// empty view.
std::string_view GroupHeading(OptionGroup group) {
  switch (group) {
    case kAds:
      return N_("Ads:");
    case kChapters:
      return N_("Chapters:");
    case kWhatToDo:
      return N_("What to do:");
    case kOutput:
      return N_("Output:");
    case kHidden:
      break;
  }
  return "";
}

// Groups come in this fixed order and kHidden is not among them, so hidden options never appear;
// each option's head is padded to kHelpColumn and its help follows, with a blank line after each
// group.
std::string OptionsHelp() {
  std::string out;
  for (const OptionGroup group : {kAds, kChapters, kWhatToDo, kOutput}) {
    // In the user's language (the completions keep the English: a shell's menus must not
    // change with the locale). The table's texts are literals: their views end in a NUL.
    out += std::string(_(GroupHeading(group).data())) + "\n";
    for (const OptionDefinition& option : kOptions) {
      if (option.group != group) continue;
      std::string head = Head(option);
      // Two spaces at least between an option and its text, which is how the manual page
      // tells them apart.
      if (head.size() + 2 <= kHelpColumn) {
        // A head of at most 23 characters is padded: "  -a, --ad TEXT" has 15, so its text starts
        // at column 25 on the same line.
        head.resize(kHelpColumn, ' ');
      } else {
        // A longer head, such as "      --include-nocase GLOB" at 27 characters, keeps its own
        // line and the text starts on the next one, still at column 25.
        head += "\n" + std::string(kHelpColumn, ' ');
      }
      out += head;
      // Each line break of the translated help is followed by kHelpColumn spaces, so continuation
      // lines stay under the first; every help text in the table ends without a break, which the
      // next line adds.
      for (const char c : std::string_view(_(option.help.data()))) {
        out.push_back(c);
        if (c == '\n') out += std::string(kHelpColumn, ' ');
      }
      out += "\n";
    }
    out += "\n";
  }
  return out;
}

// Builds a bash completion: after an option with choices the choices are offered, after a file
// option file names, after any other option taking a value nothing, so readline's default
// completion applies; a word starting with a dash is completed from every shown name and any other
// word from folder names.
std::string BashCompletion(std::string_view program) {
  // words gathers every shown name for completing a dash; takes_value and files gather names as
  // "|" alternatives for case patterns.
  std::string words, takes_value, files;
  std::string choices;  // case arms: "--color) words='auto always never';;"
  for (const OptionDefinition& option : kOptions) {
    if (!Shown(option)) continue;
    words += (words.empty() ? "" : " ") + Names(option);
    if (option.value == OptionValue::kNone) continue;
    // takes_value holds the file and choice options too; its case arm comes after theirs in the
    // script, since bash runs only the first arm that matches.
    takes_value += (takes_value.empty() ? "" : "|") + Names(option, "|");
    // When no option takes a file, the script uses "--" as that arm's pattern instead, which keeps
    // the case syntax valid and matches only a previous word that is exactly "--".
    if (option.value == OptionValue::kFile) files += (files.empty() ? "" : "|") + Names(option, "|");
    if (option.value == OptionValue::kChoice) {
      // For --color, the only choice option shown, this gives "    --color) mapfile -t COMPREPLY <
      // <(compgen -W 'auto always never' -- "$cur"); return ;;".
      choices += "    " + Names(option, "|") + ") mapfile -t COMPREPLY < <(compgen -W " + ShellQuoted(option.choices) +
                 " -- \"$cur\"); return ;;\n";
    }
  }
  // The program's dashes become underscores in the function's name: "velmora-batch" gives
  // "_velmora_batch"; its helper with the suffix _unquoted drops a leading quote, or else each
  // backslash escape, from the typed word before compgen sees it.
  std::string function = "_" + std::string(program);
  for (char& c : function) c = c == '-' ? '_' : c;
  // Names are read from compgen a line each (mapfile), never split at spaces nor expanded as
  // globs; the word typed is taken without its quoting ("utf8\ n", "'utf8 n"), which
  // readline puts back on what it inserts (-o filenames). Where nothing is offered, readline's
  // own file completion takes over (-o default).
  return "# bash completion for " + std::string(program) + "\n" + function +
         "_unquoted() {\n"
         "  local in=$1 out= i\n"
         "  case $in in \\\"* | \\'*) REPLY=${in:1}; return ;; esac\n"
         "  for ((i = 0; i < ${#in}; i++)); do\n"
         "    [[ ${in:i:1} == \\\\ ]] && ((i++))\n"
         "    out+=${in:i:1}\n"
         "  done\n"
         "  REPLY=$out\n"
         "}\n" +
         function +
         "() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} REPLY\n"
         "  # bash splits --option=value at the '=': the value's option is the word before it.\n"
         "  if [[ $cur == = ]]; then\n"
         "    cur=\n"
         "  elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then\n"
         "    prev=${COMP_WORDS[COMP_CWORD-2]}\n"
         "  fi\n"
         "  case $prev in\n" +
         choices + "    " + (files.empty() ? "--" : files) +
         ")\n"
         "      compopt -o filenames 2>/dev/null\n"
         "      " +
         function +
         "_unquoted \"$cur\"\n"
         "      mapfile -t COMPREPLY < <(compgen -f -- \"$REPLY\"); return ;;\n"
         "    " +
         (takes_value.empty() ? "--" : takes_value) +
         ") return ;;\n"
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    mapfile -t COMPREPLY < <(compgen -W " +
         ShellQuoted(words) +
         " -- \"$cur\")\n"
         "    return\n"
         "  fi\n"
         "  compopt -o filenames 2>/dev/null\n"
         "  " +
         function +
         "_unquoted \"$cur\"\n"
         "  mapfile -t COMPREPLY < <(compgen -d -- \"$REPLY\")\n"
         "}\n"
         "complete -o default -F " +
         function + " " + std::string(program) + "\n";
}

// Builds a zsh _arguments call: -s lets single-letter options be stacked and -S makes "--" end the
// options; each shown option gets one spec line, its brief in brackets, then the completion of its
// value.
std::string ZshCompletion(std::string_view program) {
  std::string out =
      "#compdef " + std::string(program) + "\n# zsh completion for " + std::string(program) + "\n_arguments -s -S \\\n";
  for (const OptionDefinition& option : kOptions) {
    if (!Shown(option)) continue;
    const std::string brief = "[" + ZshDescription(option.brief) + "]";
    std::string action;
    switch (option.value) {
      case OptionValue::kNone:
        break;
      case OptionValue::kText:
        // A text value shows its name as a message and offers nothing, which the single space
        // after the second colon asks for.
        action = ":" + std::string(option.value_name) + ": ";
        break;
      case OptionValue::kFile:
        action = ":" + std::string(option.value_name) + ":_files";
        break;
      case OptionValue::kChoice:
        action = ":" + std::string(option.value_name) + ":(" + std::string(option.choices) + ")";
        break;
    }
    // A flag may be given once; a repeatable option again and again (*).
    const std::string repeat = option.repeatable ? "*" : "";
    // A long option taking a value ends in "=" and a short one in "+", so the value may follow in
    // the same word or come as the next one.
    const std::string value_suffix = option.value == OptionValue::kNone ? "" : "=";
    const std::string long_name = "--" + std::string(option.name) + value_suffix;
    if (option.short_name != 0) {
      const std::string short_name =
          std::string{'-', option.short_name} + (option.value == OptionValue::kNone ? "" : "+");
      // The brace pair gives both names the same spec, with the * before it: for --ad the line is
      // *{-a+,--ad=}'[an advertisement text to remove]:TEXT: ' followed by a continuation
      // backslash.
      out += "  " + repeat + "{" + short_name + "," + long_name + "}" + ShellQuoted(brief + action) + " \\\n";
    } else {
      // Without a short letter the whole spec is one quoted word, as '--backup[keep the old
      // chapters for --undo]'.
      out += "  " + ShellQuoted(repeat + long_name + brief + action) + " \\\n";
    }
  }
  // The final spec takes any number of operands and completes them as folders; it also ends the
  // continued command.
  return out + "  '*:novel folder:_files -/'\n";
}

// Builds fish completions: the first line turns off file completion for operands and offers the
// folders of the current token; then each shown option gets one complete line.
std::string FishCompletion(std::string_view program) {
  const std::string command = "complete -c " + std::string(program);
  // The operands are folders.
  std::string out = "# fish completion for " + std::string(program) + "\n" + command +
                    " -f -a '(__fish_complete_directories (commandline -ct))'\n";
  for (const OptionDefinition& option : kOptions) {
    if (!Shown(option)) continue;
    std::string line = command;
    if (option.short_name != 0) line += std::string(" -s ") + option.short_name;
    line += " -l " + std::string(option.name);
    switch (option.value) {
      case OptionValue::kNone:
        break;
      case OptionValue::kText:
        // -x: a value is required and no files are offered for it.
        line += " -x";
        break;
      case OptionValue::kFile:
        // -r -F: a value is required and completed as a file name.
        line += " -r -F";
        break;
      case OptionValue::kChoice:
        // The choices become the offered values, as -x -a 'auto always never' for --color.
        line += " -x -a " + ShellQuoted(option.choices);
        break;
    }
    // The description is the English brief, as in the other scripts, never the translated help.
    out += line + " -d " + ShellQuoted(option.brief) + "\n";
  }
  return out;
}

}  // namespace velmora::cli
