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

ParsedCommand Parse(std::vector<std::string> arguments, const LocaleText& locale = LocaleText()) {
  return ParseBatchCommand(arguments, locale);
}

std::string Describe(const std::vector<AdSource>& ads) {
  std::string out;
  for (const AdSource& ad : ads) out += (ad.from_file ? "file:" : "text:") + ad.argument + " ";
  return out;
}

TEST(ParseBatchCommand, AdsFromBothSourcesKeepTheirOrder) {
  const ParsedCommand parsed = Parse({"-a", "A", "-f", "one.txt", "--ad", "B", "--ad-file=two.txt", "-a", "C", "dir"});
  ASSERT_TRUE(parsed.command) << parsed.err;
  EXPECT_EQ(Describe(parsed.command->ads), "text:A file:one.txt text:B file:two.txt text:C ");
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
  const ParsedCommand full = Parse({"-m", "--full-width", "--match-converted", "-r", "--follow-links", "-a", "x", "d"});
  ASSERT_TRUE(full.command);
  EXPECT_TRUE(full.command->mark);
  EXPECT_EQ(full.command->width, text::Width::kFull);
  EXPECT_TRUE(full.command->match_converted);
  EXPECT_TRUE(full.command->recursive);
  EXPECT_TRUE(full.command->follow_links);
  const ParsedCommand globs = Parse({"--include", "*.txt", "--include", "第*", "-a", "x", "d"});
  ASSERT_TRUE(globs.command);
  EXPECT_TRUE(globs.command->include.Accepts("1.txt"));
  EXPECT_TRUE(globs.command->include.Accepts("第1章"));
  EXPECT_FALSE(globs.command->include.Accepts("cover.jpg"));
}

TEST(ParseBatchCommand, UsageErrorsSayWhatIsWrong) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"no ad", {"d"}, "no advertisement text"},
      {"only folders after --ad-file", {"-f"}, "--ad-file"},
      {"empty ad", {"-a", "", "d"}, "must not be empty"},
      {"no folder", {"-a", "x"}, "FOLDER"},
      {"unknown option", {"-a", "x", "--bogus", "d"}, "--bogus"},
      {"undo takes no ad", {"--undo", "-a", "x", "d"}, "--ad"},
      {"undo takes no include", {"--undo", "--include", "*.txt", "d"}, "--include"},
      {"suggest takes no ad file", {"--suggest", "-f", "ads.txt", "d"}, "--ad-file"},
      {"suggest writes nothing anyway", {"--suggest", "-n", "d"}, "--dry-run"},
      {"suggest and undo", {"--suggest", "--undo", "d"}, "--undo"},
      {"backup in a dry run", {"--backup", "-n", "-a", "x", "d"}, "--dry-run"},
      {"backup with a diff", {"--backup", "--diff", "-a", "x", "d"}, "--diff"},
      {"unclosed bracket in a glob", {"--include", "[a", "-a", "x", "d"}, "--include '[a'"},
      {"a glob with a slash", {"--include", "a/*", "-a", "x", "d"}, "--include 'a/*'"},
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
  const std::string gbk_word = "\xB9\xE3\xB8\xE6\x1b";
  const ParsedCommand parsed = Parse({"--" + gbk_word, "d"}, LocaleText(LocaleEncoding::kGbk));
  EXPECT_EQ(parsed.exit_code, kExitUsage);
  EXPECT_THAT(parsed.err, HasSubstr("\xB9\xE3\xB8\xE6\\x1b"));
}

TEST(ParseBatchCommand, HelpAndVersion) {
  const ParsedCommand version = Parse({"--version"});
  EXPECT_EQ(version.exit_code, kExitDone);
  EXPECT_FALSE(version.command);
  EXPECT_THAT(version.out, StartsWith("velmora-batch 1.03\nCopyright (c) 2026 The Velmora authors\nLicense: MIT "));

  const ParsedCommand help = Parse({"--help"});
  EXPECT_EQ(help.exit_code, kExitDone);
  EXPECT_FALSE(help.command);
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
  EXPECT_THAT(help.out, Not(HasSubstr("~/")));
#else
  EXPECT_THAT(help.out, HasSubstr("velmora-batch -r --undo ~/novels"));
#endif
  // The help in a GBK locale is GBK, its Chinese example included.
  const ParsedCommand gbk_help = Parse({"-h"}, LocaleText(LocaleEncoding::kGbk));
  EXPECT_THAT(gbk_help.out, HasSubstr("\xB1\xBE\xD5\xC2\xCE\xB4\xCD\xEA"));  // 本章未完
}

TEST(ResolveAds, TextsAndFilesInOrder) {
  const std::map<std::string, std::string> files = {
      // GBK, CR LF, a two-line ad: 广告\n广告, then www
      {"ads-gbk.txt", "\xB9\xE3\xB8\xE6\\n\xB9\xE3\xB8\xE6\r\n\r\nwww\r\n"},
      {"ads-utf8.txt", "\xEF\xBB\xBF本章未完\n"},
  };
  auto read = [&](const std::string& path, std::string& why) -> std::optional<std::string> {
    const auto found = files.find(path);
    if (found == files.end()) {
      why = "No such file or directory";
      return std::nullopt;
    }
    return found->second;
  };
  const std::vector<AdSource> sources = {
      {false, "A"}, {true, "ads-gbk.txt"}, {false, "\xB9\xE3"}, {true, "ads-utf8.txt"}};
  const ResolvedAds resolved = ResolveAds(sources, LocaleText(LocaleEncoding::kGbk), read);
  EXPECT_TRUE(resolved.errors.empty());
  EXPECT_EQ(resolved.ads, (std::vector<std::string>{"A", "广告\n广告", "www", "广", "本章未完"}));

  const std::vector<AdSource> bad = {{true, "missing.txt"}, {false, "\xB9\xE3"}, {true, "ads-gbk.txt"}};
  const ResolvedAds failed = ResolveAds(bad, LocaleText(), read);
  // The GBK file is GBK in a UTF-8 locale too: it decides its own encoding.
  ASSERT_EQ(failed.errors.size(), 2u);
  EXPECT_EQ(failed.errors[0], "velmora-batch: cannot read the ad file missing.txt: No such file or directory");
  EXPECT_THAT(failed.errors[1], HasSubstr("is not UTF-8 text"));
  EXPECT_EQ(failed.ads, (std::vector<std::string>{"广告\n广告", "www"}));
}

TEST(ResolveAds, ProblemsOfAnAdFileNameItsLine) {
  auto read = [](const std::string&, std::string&) -> std::optional<std::string> { return "ok\nbad\\x\n"; };
  const ResolvedAds resolved = ResolveAds(std::vector<AdSource>{{true, "ads.txt"}}, LocaleText(), read);
  ASSERT_EQ(resolved.errors.size(), 1u);
  EXPECT_THAT(resolved.errors[0], StartsWith("velmora-batch: ads.txt:2: \\x is not an escape"));

  auto empty = [](const std::string&, std::string&) -> std::optional<std::string> { return "\n  \n"; };
  const ResolvedAds none = ResolveAds(std::vector<AdSource>{{true, "ads.txt"}}, LocaleText(), empty);
  ASSERT_EQ(none.errors.size(), 1u);
  EXPECT_EQ(none.errors[0], "velmora-batch: ads.txt: holds no ad");
}

// Whitespace alone is no ad, typed or in a file: --ad " " would delete every space.
TEST(ResolveAds, AnAdOfWhitespaceAloneIsRefusedTypedAsInAFile) {
  auto read = [](const std::string&, std::string&) -> std::optional<std::string> { return " \\n \n"; };
  for (const char* typed : {" ", "\t", "\xE3\x80\x80" /* U+3000 */}) {
    const ResolvedAds resolved = ResolveAds(std::vector<AdSource>{{false, typed}}, LocaleText(), read);
    ASSERT_EQ(resolved.errors.size(), 1u) << typed;
    EXPECT_THAT(resolved.errors[0], HasSubstr("\" is only whitespace, which is no ad")) << typed;
    EXPECT_TRUE(resolved.ads.empty());
  }
  const ResolvedAds file = ResolveAds(std::vector<AdSource>{{true, "ads.txt"}}, LocaleText(), read);
  ASSERT_EQ(file.errors.size(), 1u);
  EXPECT_THAT(file.errors[0], HasSubstr("ads.txt:1: the ad is only line breaks and whitespace"));
}

}  // namespace
}  // namespace velmora::cli
