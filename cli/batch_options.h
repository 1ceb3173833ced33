// SPDX-License-Identifier: MIT
// velmora-batch's options, each defined once in one table: the parser (cli/batch_command.h),
// the options of --help (and so of the manual page, made from --help) and the bash, zsh and
// fish completions are all made from it, so that no option can be missing from one of them.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velmora::cli {

// The headings of --help the options are listed under, in this order; hidden ones are
// parsed but neither shown nor completed.
enum class OptionGroup { kAds, kChapters, kWhatToDo, kOutput, kHidden };

// What the value of an option is, for completion.
enum class OptionValue {
  kNone,    // a flag
  kText,    // free text: nothing to complete
  kFile,    // a file's path
  kChoice,  // one of `choices`
};

struct OptionDefinition {
  std::string_view name;  // the long name, without its dashes: "ad-file"
  char short_name = 0;    // 'f', or 0 for none
  OptionValue value = OptionValue::kNone;
  std::string_view value_name;  // "FILE"; empty for a flag
  std::string_view choices;     // kChoice: the values, separated by spaces
  bool repeatable = false;      // a value option: each use adds one value
  OptionGroup group = OptionGroup::kAds;
  std::string_view brief;  // one short line for the completions' menus
  std::string_view help;   // --help's text beside the option, lines broken to fit 80 columns;
                           // translated where --help is made (N_)
};

// Every option, in the order --help lists them.
std::span<const OptionDefinition> BatchOptions();

// The definition of the long name `name`; nothing for an unknown one.
const OptionDefinition* FindBatchOption(std::string_view name);

// The heading of `group` in --help ("Ads:"), in English.
std::string_view GroupHeading(OptionGroup group);

// The options part of --help in the user's language: each group's heading, then each option
// with its help beside it from the 26th column ("  -f, --ad-file FILE     the ads of
// FILE..."), or below it for an option that leaves less than two spaces; a blank line after
// each group.
std::string OptionsHelp();

// Completion scripts for `program`: every shown option, short and long, with its brief; a
// value's completion as its kind says (files, choices or none); folders for the operands.
std::string BashCompletion(std::string_view program);
std::string ZshCompletion(std::string_view program);
std::string FishCompletion(std::string_view program);

}  // namespace velmora::cli
