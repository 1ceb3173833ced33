// SPDX-License-Identifier: MIT
// Every option the parser takes is named in --help, in the manual page and in each shell's
// completion; the help's layout is the one the manual page is made from.
#include "cli/batch_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch_command.h"

namespace velmora::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// How each text names an option: --help and the zsh script by its name; the manual page with
// its dashes escaped (\-\-ad\-file); fish as "-l ad-file" and "-s f".
std::string InHelp(const std::string& name) { return name; }
#ifdef VELMORA_BATCH_MANUAL  // made where help2man runs
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}
std::string InManual(const std::string& name) {
  std::string out;
  for (const char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}
#endif
std::string InFish(const std::string& name) {
  return name.starts_with("--") ? "-l " + name.substr(2) + " " : "-s " + name.substr(1) + " ";
}
// bash completes words: each name is a word of the list, or an arm of a case.
std::string InBash(const std::string& name) { return name; }

TEST(BatchOptions, TheParserTakesEveryShownOptionOfTheTableAndNoOther) {
  std::vector<std::string> from_table;
  for (const OptionDefinition& option : BatchOptions()) {
    if (option.group == OptionGroup::kHidden) continue;
    if (option.short_name != 0) from_table.push_back(std::string{'-', option.short_name});
    from_table.push_back("--" + std::string(option.name));
  }
  std::vector<std::string> parsed = ParserOptionNames();
  std::sort(parsed.begin(), parsed.end());
  std::sort(from_table.begin(), from_table.end());
  EXPECT_EQ(parsed, from_table);
  // The ones the hand-made list of the help's test once left out are there.
  for (const char* name : {"--mark", "--full-width", "--follow-links", "--quiet", "-V", "--color", "--json"}) {
    EXPECT_NE(std::find(parsed.begin(), parsed.end(), name), parsed.end()) << name;
  }
}

TEST(BatchOptions, EveryOptionIsNamedInTheHelpTheManualPageAndEachCompletion) {
  struct Text {
    const char* what;
    std::string text;
    std::string (*as_named)(const std::string&);
  };
  std::vector<Text> texts = {
      {"--help", BatchHelp(), InHelp},
      {"bash", BashCompletion("velmora-batch"), InBash},
      {"zsh", ZshCompletion("velmora-batch"), InHelp},
      {"fish", FishCompletion("velmora-batch"), InFish},
  };
#ifdef VELMORA_BATCH_MANUAL
  texts.push_back({"manual page", ReadFile(VELMORA_BATCH_MANUAL), InManual});
  ASSERT_THAT(texts.back().text, HasSubstr(".SH OPTIONS")) << VELMORA_BATCH_MANUAL;
#endif
  for (const Text& text : texts) {
    for (const std::string& name : ParserOptionNames()) {
      EXPECT_THAT(text.text, HasSubstr(text.as_named(name))) << name << " is missing from " << text.what;
    }
    // What the program does not show, nobody is told of.
    EXPECT_THAT(text.text, Not(HasSubstr(text.as_named("--generate")))) << text.what;
  }
}

TEST(BatchOptions, HelpListsEachOptionUnderItsGroupWithItsTextInOneColumn) {
  const std::string help = OptionsHelp();
  EXPECT_THAT(help, HasSubstr("Ads:\n  -a, --ad TEXT          an advertisement text to remove; one text per use\n"
                              "                         (quote one that holds spaces)"));
  // A head too long for the column puts the text on the next line.
  EXPECT_THAT(help, HasSubstr("      --include-nocase GLOB\n                         the same, letters"));
  // Two spaces at least, or the manual page takes the text for part of the option.
  EXPECT_THAT(help, HasSubstr("      --ad-regex PATTERN\n                         an ad that varies"));
  EXPECT_THAT(help, HasSubstr("  -V, --version          show the version and exit\n"));
  // Groups in order, each after the options of the one before.
  const std::size_t ads = help.find("Ads:"), chapters = help.find("Chapters:"), what = help.find("What to do:"),
                    output = help.find("Output:");
  EXPECT_LT(ads, chapters);
  EXPECT_LT(chapters, help.find("--recursive"));
  EXPECT_LT(help.find("--recursive"), what);
  EXPECT_LT(what, help.find("--dry-run"));
  EXPECT_LT(help.find("--suggest"), output);
  EXPECT_LT(output, help.find("--color WHEN"));
  // No line wider than a terminal of 80 columns (counted in characters: the example is Chinese).
  std::istringstream lines(BatchHelp());
  for (std::string line; std::getline(lines, line);) {
    std::size_t columns = 0;
    for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    EXPECT_LE(columns, 80u) << line;
  }
}

TEST(BatchOptions, CompletionsOfValues) {
  const std::string bash = BashCompletion("velmora-batch");
  EXPECT_THAT(bash, HasSubstr("complete -o default -F _velmora_batch velmora-batch\n"));
  EXPECT_THAT(bash, HasSubstr("--color) mapfile -t COMPREPLY < <(compgen -W 'auto always never'"));
  EXPECT_THAT(bash, HasSubstr("-f|--ad-file)"));
  const std::string zsh = ZshCompletion("velmora-batch");
  EXPECT_THAT(zsh, HasSubstr("#compdef velmora-batch\n"));
  EXPECT_THAT(zsh, HasSubstr("*{-f+,--ad-file=}'[the ads of a file, one a line]:FILE:_files'"));
  EXPECT_THAT(zsh, HasSubstr("'--color=[colour the preview\\: auto, always or never]:WHEN:(auto always never)'"));
  EXPECT_THAT(zsh, HasSubstr("'*:novel folder:_files -/'"));
  const std::string fish = FishCompletion("velmora-batch");
  EXPECT_THAT(fish, HasSubstr("complete -c velmora-batch -s f -l ad-file -r -F -d "));
  EXPECT_THAT(fish, HasSubstr("complete -c velmora-batch -l color -x -a 'auto always never' -d "));
}

TEST(BatchOptions, TheGenerateModePrintsEachScript) {
  const LocaleText locale;
  for (const auto& [shell, script] :
       std::vector<std::pair<std::string, std::string>>{{"bash", BashCompletion("velmora-batch")},
                                                        {"zsh", ZshCompletion("velmora-batch")},
                                                        {"fish", FishCompletion("velmora-batch")}}) {
    const std::vector<std::string> arguments = {"--generate=" + shell};
    const ParsedCommand parsed = ParseBatchCommand(arguments, locale);
    EXPECT_FALSE(parsed.command);
    EXPECT_EQ(parsed.exit_code, kExitDone);
    EXPECT_EQ(parsed.out, script);
  }
  const std::vector<std::string> unknown = {"--generate=tcsh"};
  EXPECT_EQ(ParseBatchCommand(unknown, locale).exit_code, kExitUsage);
}

}  // namespace
}  // namespace velmora::cli
