// SPDX-License-Identifier: MIT
#include "cli/batch_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace velmora::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Without a locale argument, a default LocaleText is used, under which typed bytes are read as
// UTF-8.
ParsedCommand Parse(std::vector<std::string> arguments, const LocaleText& locale = LocaleText()) {
  return ParseBatchCommand(arguments, locale);
}

// from_file is checked before pattern, so each entry is labelled file, pattern or text, then given
// its argument.
std::string Describe(const std::vector<AdSource>& ads) {
  std::string out;
  for (const AdSource& ad : ads)
    out += (ad.from_file ? "file:" : ad.pattern ? "pattern:" : "text:") + ad.argument + " ";
  return out;
}

// The -a/--ad, -f/--ad-file and --ad-regex options mix freely, as separate words or in = form, and
// the list keeps the typed order. With =, a value that starts with a dash is still taken as the
// value.
TEST(ParseBatchCommand, AdsFromBothSourcesKeepTheirOrder) {
  const ParsedCommand parsed = Parse({"-a", "A", "-f", "one.txt", "--ad-regex", "第\\d+更", "--ad", "B",
                                      "--ad-file=two.txt", "-a", "C", "--ad-regex=-x+", "dir"});
  ASSERT_TRUE(parsed.command) << parsed.err;
  EXPECT_EQ(Describe(parsed.command->ads),
            "text:A file:one.txt pattern:第\\d+更 text:B file:two.txt text:C pattern:-x+ ");
  EXPECT_EQ(parsed.command->folders, std::vector<std::string>{"dir"});
}

TEST(ParseBatchCommand, WhatEachRunIsAskedToDo) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    RunKind kind;
    bool writes;
    std::vector<std::string> folders;
  };
  // Writes() is false for a dry run, for --diff alone, for suggest and for undo. Each option takes
  // one value, so the word after an ad's value is already a folder.
  const std::vector<Row> rows = {
      {"cleaning", {"-a", "x", "-r", "--include", "*.txt", "--backup", "a", "b"}, RunKind::kClean, true, {"a", "b"}},
      {"dry run", {"-n", "-a", "x", "a"}, RunKind::kClean, false, {"a"}},
      {"diff alone writes nothing", {"--diff", "-a", "x", "a"}, RunKind::kClean, false, {"a"}},
      {"suggest", {"--suggest", "-r", "--include", "*.txt", "a"}, RunKind::kSuggest, false, {"a"}},
      {"undo", {"--undo", "-r", "-q", "a", "b"}, RunKind::kUndo, false, {"a", "b"}},
      {"words after an ad are folders", {"--ad", "本章未完", "请访问", "a"}, RunKind::kClean, true, {"请访问", "a"}},
      {"-- ends the options", {"-a", "x", "--", "-dir"}, RunKind::kClean, true, {"-dir"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ParsedCommand parsed = Parse(row.arguments);
    ASSERT_TRUE(parsed.command) << parsed.err;
    EXPECT_EQ(parsed.command->kind, row.kind);
    EXPECT_EQ(parsed.command->Writes(), row.writes);
    EXPECT_EQ(parsed.command->folders, row.folders);
  }
  // All switches in one run; delete_lines stays off unless asked for.
  const ParsedCommand full = Parse({"-m", "--full-width", "--match-converted", "-r", "--follow-links", "-a", "x", "d"});
  ASSERT_TRUE(full.command);
  EXPECT_TRUE(full.command->mark);
  EXPECT_EQ(full.command->width, text::Width::kFull);
  EXPECT_TRUE(full.command->match_converted);
  EXPECT_TRUE(full.command->recursive);
  EXPECT_TRUE(full.command->follow_links);
  EXPECT_FALSE(full.command->delete_lines);
  // Looking for the converted form is the default; the option stays accepted.
  const ParsedCommand plain = Parse({"-a", "x", "d"});
  ASSERT_TRUE(plain.command);
  EXPECT_TRUE(plain.command->match_converted);
  EXPECT_EQ(plain.command->width, text::Width::kHalf);
  const ParsedCommand keep = Parse({"--keep-width", "--delete-lines", "-a", "x", "d"});
  ASSERT_TRUE(keep.command);
  EXPECT_EQ(keep.command->width, text::Width::kKeep);
  EXPECT_TRUE(keep.command->delete_lines);
  // --include may repeat, and a name matching any one of the globs is accepted.
  const ParsedCommand globs = Parse({"--include", "*.txt", "--include", "第*", "-a", "x", "d"});
  ASSERT_TRUE(globs.command);
  EXPECT_TRUE(globs.command->include.Accepts("1.txt"));
  EXPECT_TRUE(globs.command->include.Accepts("第1章"));
  EXPECT_FALSE(globs.command->include.Accepts("cover.jpg"));
  // The nocase form ignores case and takes brace alternatives, so *.{txt,md} accepts 001.TXT and
  // read.Md.
  const ParsedCommand nocase = Parse({"--include-nocase", "*.{txt,md}", "-a", "x", "d"});
  ASSERT_TRUE(nocase.command) << nocase.err;
  EXPECT_TRUE(nocase.command->include.Accepts("001.TXT"));
  EXPECT_TRUE(nocase.command->include.Accepts("read.Md"));
  EXPECT_FALSE(nocase.command->include.Accepts("cover.jpg"));
}

// Every row must give no command, exit code kExitUsage, a message on err that starts with the
// program name, and nothing on out.
TEST(ParseBatchCommand, UsageErrorsSayWhatIsWrong) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;
  };
  // Missing values are named by the long option even when typed short, as with -a giving --ad.
  // Pairs of options that exclude each other are refused whichever way they are combined.
  const std::vector<Row> rows = {
      {"no ad", {"d"}, "no advertisement text"},
      {"only folders after --ad-file", {"-f"}, "--ad-file"},
      {"empty ad", {"-a", "", "d"}, "must not be empty"},
      {"no folder", {"-a", "x"}, "FOLDER"},
      {"unknown option", {"-a", "x", "--bogus", "d"}, "--bogus"},
      // CLI11's own words for these, said again (and translated): the first unknown one as typed.
      {"unknown options", {"-a", "x", "--bogus", "-z", "d"}, "velmora-batch: unknown option: --bogus\n"},
      // A word of one dash and several letters is named as typed, not as what is left of it.
      {"a folder-like word of one dash",
       {"-a", "x", "-novel"},
       "velmora-batch: unknown option: -novel (after one dash each letter is an option of its own; a folder whose "
       "name starts with a dash goes after --)\n"},
      {"a mistyped long option",
       {"--sugest", "d"},
       "velmora-batch: unknown option: --sugest; did you mean --suggest?\n"},
      {"a long option with one dash", {"-suggest", "d"}, "unknown option: -suggest; did you mean --suggest?\n"},
      {"an option without its value", {"d", "-a"}, "velmora-batch: --ad: needs a value\n"},
      {"a colour that is none", {"--color=pink", "-a", "x", "d"}, "--color: pink is not one of auto,always,never\n"},
      {"two that exclude each other", {"--suggest", "--json", "d"}, "cannot use --suggest together with --json\n"},
      {"undo takes no ad", {"--undo", "-a", "x", "d"}, "--ad"},
      {"undo takes no include", {"--undo", "--include", "*.txt", "d"}, "--include"},
      {"suggest takes no ad file", {"--suggest", "-f", "ads.txt", "d"}, "--ad-file"},
      {"suggest writes nothing anyway", {"--suggest", "-n", "d"}, "--dry-run"},
      {"suggest and undo", {"--suggest", "--undo", "d"}, "--undo"},
      {"backup in a dry run", {"--backup", "-n", "-a", "x", "d"}, "--dry-run"},
      {"backup with a diff", {"--backup", "--diff", "-a", "x", "d"}, "--diff"},
      {"unclosed bracket in a glob", {"--include", "[a", "-a", "x", "d"}, "--include '[a'"},
      {"a glob with a slash", {"--include", "a/*", "-a", "x", "d"}, "--include 'a/*'"},
      {"a case-free glob unclosed", {"--include-nocase", "[a", "-a", "x", "d"}, "--include-nocase '[a'"},
      {"empty pattern", {"--ad-regex", "", "d"}, "an ad pattern must not be empty"},
      {"full width and no conversion", {"--full-width", "--keep-width", "-a", "x", "d"}, "--keep-width"},
      {"lines deleted and ads marked", {"--delete-lines", "-m", "-a", "x", "d"}, "--mark"},
      {"suggest takes no pattern", {"--suggest", "--ad-regex", "x", "d"}, "--ad-regex"},
      {"suggest takes no conversion option", {"--suggest", "--keep-width", "d"}, "--keep-width"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ParsedCommand parsed = Parse(row.arguments);
    EXPECT_FALSE(parsed.command);
    EXPECT_EQ(parsed.exit_code, kExitUsage);
    EXPECT_THAT(parsed.err, StartsWith("velmora-batch: "));
    EXPECT_THAT(parsed.err, HasSubstr(row.message));
    EXPECT_EQ(parsed.out, "");
  }
}

// A typed word in a usage error is printed in the locale's encoding, as typed, its control
// characters written out.
TEST(ParseBatchCommand, TypedWordsInErrorsStayInTheLocalesEncoding) {
  // GBK bytes followed by the ESC control byte, typed as an unknown long option under a GBK
  // locale. The GBK bytes must come back unchanged, with the control byte written out as \x1b.
  const std::string gbk_word = "\xB9\xE3\xB8\xE6\x1b";
  const ParsedCommand parsed = Parse({"--" + gbk_word, "d"}, LocaleText(LocaleEncoding::kGbk));
  EXPECT_EQ(parsed.exit_code, kExitUsage);
  EXPECT_THAT(parsed.err, HasSubstr("\xB9\xE3\xB8\xE6\\x1b"));
}

TEST(ParseBatchCommand, HelpAndVersion) {
  const ParsedCommand version = Parse({"--version"});
  // --version and --help end the parse with kExitDone and no command, their text going to out.
  EXPECT_EQ(version.exit_code, kExitDone);
  EXPECT_FALSE(version.command);
  EXPECT_THAT(version.out, StartsWith("velmora-batch 1.03\nCopyright (c) 2026 The Velmora authors\nLicense: MIT "));

  const ParsedCommand help = Parse({"--help"});
  EXPECT_EQ(help.exit_code, kExitDone);
  EXPECT_FALSE(help.command);
  // The help equals BatchHelp() for the default locale, and the loop below requires each listed
  // option and section in it.
  EXPECT_EQ(help.out, BatchHelp());
  for (const char* part :
       {"--ad", "--ad-file", "--recursive", "--include", "--dry-run", "--diff", "--backup", "--undo", "--suggest",
        "--match-converted", "Exit status:", "Examples", "130", "velmora-batch --suggest"}) {
    EXPECT_THAT(help.out, HasSubstr(part));
  }
  // The examples in the syntax of the shell at hand: cmd keeps single quotes in the word.
#ifdef _WIN32
  EXPECT_THAT(help.out, HasSubstr("velmora-batch -r --undo \"C:\\小说\""));
  EXPECT_THAT(help.out, HasSubstr("--include \"*.txt\""));
  EXPECT_THAT(help.out, Not(HasSubstr("'*.txt'")));
  // The Windows examples use a drive path, never a home-relative one.
  EXPECT_THAT(help.out, Not(HasSubstr("~/")));
#else
  // Elsewhere, the undo example uses a home-relative path.
  EXPECT_THAT(help.out, HasSubstr("velmora-batch -r --undo ~/novels"));
#endif
  // The help in a GBK locale is GBK, its Chinese example included.
  const ParsedCommand gbk_help = Parse({"-h"}, LocaleText(LocaleEncoding::kGbk));
  EXPECT_THAT(gbk_help.out, HasSubstr("\xB1\xBE\xD5\xC2\xCE\xB4\xCD\xEA"));  // 本章未完
}

// --color takes its value after = or as the next word, and the last one given wins; --json leaves
// colour at auto.
TEST(ParseBatchCommand, ColourAndJson) {
  struct Row {
    std::vector<std::string> arguments;
    ColorChoice color;
    bool json;
  };
  const std::vector<Row> rows = {
      {{"-a", "x", "d"}, ColorChoice::kAuto, false},
      {{"--color=never", "-a", "x", "d"}, ColorChoice::kNever, false},
      {{"--color", "always", "-a", "x", "d"}, ColorChoice::kAlways, false},
      {{"--color=never", "--color=auto", "-a", "x", "d"}, ColorChoice::kAuto, false},
      {{"--json", "-n", "-a", "x", "d"}, ColorChoice::kAuto, true},
  };
  for (const Row& row : rows) {
    const ParsedCommand parsed = Parse(row.arguments);
    ASSERT_TRUE(parsed.command) << parsed.err;
    EXPECT_EQ(parsed.command->color, row.color);
    EXPECT_EQ(parsed.command->json, row.json);
  }
  // An unknown colour value is named in the error.
  EXPECT_THAT(Parse({"--color=sometimes", "-a", "x", "d"}).err, HasSubstr("sometimes"));
  // --json cannot be combined with --diff.
  EXPECT_THAT(Parse({"--json", "--diff", "-a", "x", "d"}).err, HasSubstr("--diff"));
  // -V is the short form of --version.
  EXPECT_THAT(Parse({"-V"}).out, StartsWith("velmora-batch 1.03\n"));
}

// always and never ignore both the terminal and NO_COLOR. auto colours only a terminal, and only
// while no_color is null or empty, so auto on a terminal with "" still gives colour.
TEST(UsesColor, AutoColoursATerminalUnlessNoColorIsSet) {
  struct Row {
    ColorChoice choice;
    bool terminal;
    const char* no_color;
    bool colour;
  };
  const std::vector<Row> rows = {
      {ColorChoice::kAuto, true, nullptr, true}, {ColorChoice::kAuto, false, nullptr, false},
      {ColorChoice::kAuto, true, "1", false},    {ColorChoice::kAuto, true, "", true},
      {ColorChoice::kAlways, false, "1", true},  {ColorChoice::kNever, true, nullptr, false},
  };
  for (const Row& row : rows) {
    // The message shows the choice as its number, the terminal flag, and no_color, or "unset" when
    // it is null.
    EXPECT_EQ(UsesColor(row.choice, row.terminal, row.no_color), row.colour)
        << static_cast<int>(row.choice) << row.terminal << (row.no_color ? row.no_color : "unset");
  }
}

TEST(ResolveAds, TextsAndFilesInOrder) {
  const std::map<std::string, std::string> files = {
      // GBK, CR LF, a two-line ad: 广告\n广告, then www
      {"ads-gbk.txt", "\xB9\xE3\xB8\xE6\\n\xB9\xE3\xB8\xE6\r\n\r\nwww\r\n"},
      {"ads-utf8.txt", "\xEF\xBB\xBF本章未完\n"},
  };
  // Serves contents from the map; an unknown path gives error 2 with its message.
  auto read = [&](const std::string& path) -> platform::Result<std::string> {
    const auto found = files.find(path);
    if (found == files.end()) return platform::Error{2, "No such file or directory"};
    return found->second;
  };
  const std::vector<AdSource> sources = {
      {false, "A"}, {true, "ads-gbk.txt"}, {false, "\xB9\xE3"}, {true, "ads-utf8.txt"}};
  // Under a GBK locale the typed bytes decode as GBK, and each file detects its own encoding. The
  // GBK file's escaped break gives a two-line ad, and its blank line is skipped.
  const ResolvedAds resolved = ResolveAds(sources, LocaleText(LocaleEncoding::kGbk), read);
  EXPECT_TRUE(resolved.errors.empty());
  EXPECT_EQ(resolved.ads, (std::vector<std::string>{"A", "广告\n广告", "www", "广", "本章未完"}));

  // A failure does not stop resolution: the missing file and the undecodable typed text each add
  // one error and no ad, while the GBK file still yields its two ads.
  const std::vector<AdSource> bad = {{true, "missing.txt"}, {false, "\xB9\xE3"}, {true, "ads-gbk.txt"}};
  const ResolvedAds failed = ResolveAds(bad, LocaleText(), read);
  // The GBK file is GBK in a UTF-8 locale too: it decides its own encoding.
  ASSERT_EQ(failed.errors.size(), 2u);
  // Read errors carry the program name, the path as given, and the reader's message.
  EXPECT_EQ(failed.errors[0], "velmora-batch: cannot read the ad file missing.txt: No such file or directory");
  EXPECT_THAT(failed.errors[1], HasSubstr("is not UTF-8 text"));
  EXPECT_EQ(failed.ads, (std::vector<std::string>{"广告\n广告", "www"}));
}

TEST(ResolveAds, ProblemsOfAnAdFileNameItsLine) {
  auto read = [](const std::string&) -> platform::Result<std::string> { return std::string("ok\nbad\\x\n"); };
  const ResolvedAds resolved = ResolveAds(std::vector<AdSource>{{true, "ads.txt"}}, LocaleText(), read);
  ASSERT_EQ(resolved.errors.size(), 1u);
  EXPECT_THAT(resolved.errors[0], StartsWith("velmora-batch: ads.txt:2: \\x is not an escape"));

  // Blank and whitespace lines give no line error, but a file with no ad in it is an error of its
  // own.
  auto empty = [](const std::string&) -> platform::Result<std::string> { return std::string("\n  \n"); };
  const ResolvedAds none = ResolveAds(std::vector<AdSource>{{true, "ads.txt"}}, LocaleText(), empty);
  ASSERT_EQ(none.errors.size(), 1u);
  EXPECT_EQ(none.errors[0], "velmora-batch: ads.txt: holds no ad");
}

// Whitespace alone is no ad, typed or in a file: --ad " " would delete every space.
TEST(ResolveAds, AnAdOfWhitespaceAloneIsRefusedTypedAsInAFile) {
  auto read = [](const std::string&) -> platform::Result<std::string> { return std::string(" \\n \n/ /\n"); };
  // Each typed text, including U+3000 and the CR LF forms, is refused, and no ad is kept.
  for (const char* typed : {" ", "\t", "\xE3\x80\x80" /* U+3000 */, "\r\n", " \r\n "}) {
    const ResolvedAds resolved = ResolveAds(std::vector<AdSource>{{false, typed}}, LocaleText(), read);
    ASSERT_EQ(resolved.errors.size(), 1u) << typed;
    EXPECT_THAT(resolved.errors[0], HasSubstr("\" is only whitespace, which is no ad")) << typed;
    EXPECT_TRUE(resolved.ads.empty());
  }
  // A pattern of a space would take every space out too.
  const ResolvedAds file = ResolveAds(std::vector<AdSource>{{true, "ads.txt"}}, LocaleText(), read);
  ASSERT_EQ(file.errors.size(), 2u);
  EXPECT_THAT(file.errors[0], HasSubstr("ads.txt:1: the ad is only line breaks and whitespace"));
  EXPECT_THAT(file.errors[1], HasSubstr("ads.txt:2: the ad is only line breaks and whitespace"));
  // The third field marks the source as a pattern, and a typed pattern of blanks is refused the
  // same way as typed text.
  const ResolvedAds pattern = ResolveAds(std::vector<AdSource>{{false, "\t ", true}}, LocaleText(), read);
  ASSERT_EQ(pattern.errors.size(), 1u);
  EXPECT_THAT(pattern.errors[0], HasSubstr("\" is only whitespace, which is no ad"));
}

// Patterns typed and from files keep their kind and their place among the other ads; a bad
// one is named with what is wrong and where.
TEST(ResolveAds, PatternsFromTheCommandLineAndFiles) {
  auto read = [](const std::string&) -> platform::Result<std::string> {
    return std::string("# ads\n/今天第\\d+更/\n广告\n");
  };
  const std::vector<AdSource> sources = {{false, "笔趣阁\\w+", true}, {true, "ads.txt"}, {false, "A"}};
  const ResolvedAds resolved = ResolveAds(sources, LocaleText(), read);
  EXPECT_TRUE(resolved.errors.empty());
  // A file's ads are spliced in at the file's place among the sources, and kinds stays parallel to
  // ads.
  EXPECT_EQ(resolved.ads, (std::vector<std::string>{"笔趣阁\\w+", "今天第\\d+更", "广告", "A"}));
  EXPECT_EQ(resolved.kinds, (std::vector<text::AdKind>{text::AdKind::kPattern, text::AdKind::kPattern,
                                                       text::AdKind::kText, text::AdKind::kText}));

  const std::vector<AdSource> bad = {{false, "第(\\d+更", true}, {false, "x*", true}};
  const ResolvedAds failed = ResolveAds(bad, LocaleText(), read);
  ASSERT_EQ(failed.errors.size(), 2u);
  // 第(\d+更 has 6 characters, so character 7 is just past its end, where the unclosed group is
  // noticed.
  EXPECT_THAT(failed.errors[0], StartsWith("velmora-batch: --ad-regex '第(\\d+更': invalid pattern at character 7: "));
  // A pattern that can match nothing, such as x*, is refused, since it would match at every
  // position.
  EXPECT_EQ(failed.errors[1], "velmora-batch: --ad-regex 'x*': the pattern matches the empty string");
}

}  // namespace
}  // namespace velmora::cli
