// SPDX-License-Identifier: MIT
#include "cli/include_glob.h"

#ifndef _WIN32
#include <fnmatch.h>
#endif
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace velmora::cli {
namespace {

// GBK byte forms of the names used below.
constexpr std::string_view kDiYiZhangGbk = "\xB5\xDA\xD2\xBB\xD5\xC2.txt";  // 第一章.txt
constexpr std::string_view kZhongGbk = "\xD6\xD0";                          // 中

// Parses the pattern and reports a parse failure as a non-fatal test failure carrying the error
// text, then returns false instead of reading value() from a failed result. A pattern that will
// not parse therefore shows up both as a parse failure and as a mismatch in the calling row.
bool Matches(std::string_view pattern, std::string_view name) {
  const platform::Result<IncludeGlob> glob = IncludeGlob::Parse(pattern);
  // The error text is read only when the result holds an error; on success the ternary streams an
  // empty string.
  EXPECT_TRUE(glob.ok()) << pattern << ": " << (glob ? "" : glob.error().text);
  return glob && glob.value().Matches(name);
}

// Each row checks one matching rule: case, the whole name, leading dots, one character for `?` in
// UTF-8 or GBK, classes and ranges, escapes, star backtracking and brace alternatives.
TEST(IncludeGlob, Matching) {
  struct Row {
    const char* name;
    std::string pattern;
    std::string file_name;
    bool matches;
  };
  // Examples from the rows: "*.txt" misses "01.TXT" because case counts by default, while
  // "*.[tT][xX][tT]" matches it by listing both cases in each class. "第?章.txt" rejects "第十一章.txt"
  // because `?` takes exactly one character. A pattern typed in UTF-8 is expected to match the
  // same name stored as GBK bytes, and a GBK pattern to match a UTF-8 name.
  const std::vector<Row> rows = {
      {"star and suffix", "*.txt", "01.txt", true},
      {"case-sensitive", "*.txt", "01.TXT", false},
      {"whole name", "*.txt", "01.txt.bak", false},
      {"a class per letter for both cases", "*.[tT][xX][tT]", "01.TXT", true},
      {"leading dot not matched by a star", "*.txt", "._01.txt", false},
      {"leading dot not matched by ?", "?txt", ".txt", false},
      {"leading dot not matched by a class", "[.]txt", ".txt", false},
      {"leading dot matched by a literal dot", ".*", ".hidden", true},
      {"dot inside a name matched by a star", "a*", "a.b.c", true},
      {"? is one UTF-8 character", "第?章.txt", "第一章.txt", true},
      {"? is not two", "第?章.txt", "第十一章.txt", false},
      {"UTF-8 glob on a GBK name", "第?章.txt", std::string(kDiYiZhangGbk), true},
      {"GBK glob on a UTF-8 name", "\xB5\xDA*", "第一章.txt", true},
      {"? is one GBK pair", "?", std::string(kZhongGbk), true},
      {"? is not a GBK pair and more", "?", std::string(kZhongGbk) + "a", false},
      {"range of ideographs", "[一-龥]*", "中文.txt", true},
      {"range of ideographs on a GBK name", "[一-龥]", std::string(kZhongGbk), true},
      {"digit range", "[0-9]*", "1a", true},
      {"digit range misses", "[0-9]*", "a1", false},
      {"negated with !", "[!0-9]*", "a1", true},
      {"negated with ^", "[^0-9]*", "1a", false},
      {"] first is a member", "[]]x", "]x", true},
      {"- last is a member", "[a-]", "-", true},
      {"escaped star is literal", "\\*", "*", true},
      {"escaped star is not a star", "\\*", "a", false},
      {"escaped bracket", "\\[起点\\]*", "[起点]第一章.txt", true},
      {"final backslash is itself", "a\\", "a\\", true},
      {"star backtracks", "*a*b", "xaybzb", true},
      {"star backtracks and fails", "*a*b", "xaybzc", false},
      {"several stars", "**.txt", "a.txt", true},
      {"empty star run at the end", "a*", "a", true},
      {"braces: the first part", "*.{txt,text}", "01.txt", true},
      {"braces: the second part", "*.{txt,text}", "01.text", true},
      {"braces: no other", "*.{txt,text}", "01.tx", false},
      {"braces: an empty part", "01{,.bak}", "01", true},
      {"braces nest", "{a,b{c,d}}.txt", "bd.txt", true},
      {"braces in a row multiply", "{a,b}{1,2}", "b1", true},
      {"a brace without a comma is itself", "{a}", "{a}", true},
      {"an escaped brace is itself", "\\{a,b}", "{a,b}", true},
      {"an escaped brace expands nothing", "\\{a,b}", "a", false},
      {"a brace inside a class is a member", "[{]a,b}", "{a,b}", true},
      {"braces with Chinese parts", "第{一,二}章*", "第二章.txt", true},
  };
  for (const Row& row : rows) {
    // Every row shares the single EXPECT below, so the trace is what names the failing row in the
    // output.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Matches(row.pattern, row.file_name), row.matches);
  }
}

// Each row expects Parse to fail with a message containing error_part and an error code of 0.
TEST(IncludeGlob, ParseErrors) {
  struct Row {
    const char* name;
    std::string pattern;
    std::string error_part;
  };
  // In the brace row, nine groups of two alternatives give 2^9 = 512 patterns, which is more than
  // the 256 the expected message names. The "a fault in the second part" row shows that every
  // alternative is parsed, not just the first.
  const std::vector<Row> rows = {
      {"empty", "", "empty"},
      {"a path", "novel/*.txt", "names, not paths"},
      {"unclosed class", "[abc", "not closed"},
      {"only a bracket", "[", "not closed"},
      {"backwards range", "[z-a]", "z-a is backwards"},
      {"neither UTF-8 nor GBK", "\x81\x20*", "neither UTF-8 nor GBK"},
      {"a fault in the second part of braces", "*.{txt,[}", "not closed"},
      {"braces for 512 globs", "{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}",
       "the braces stand for more than 256 patterns"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const platform::Result<IncludeGlob> glob = IncludeGlob::Parse(row.pattern);
    ASSERT_FALSE(glob.ok());
    EXPECT_NE(glob.error().text.find(row.error_part), std::string::npos) << glob.error().text;
    EXPECT_EQ(glob.error().code, 0) << "a glob refused by the program, not a failure of the system";
  }
}

#ifndef _WIN32
// On ASCII names the globs are the shell's: fnmatch(3) with FNM_PERIOD says the same.
TEST(IncludeGlob, AgreesWithFnmatchOnAscii) {
  // The pieces cover literals, a dot, a star, `?`, a class, a negated class, a range and an
  // escaped star. The name bytes include a dot and a literal star, so leading-dot and escape rules
  // get exercised.
  static const char* const kPieces[] = {"a", "b", ".", "*", "?", "[ab]", "[!a]", "[a-c]", "\\*", "*a", "b?"};
  static const char kNameBytes[] = "ab.c*";
  // With a fixed seed, all 20000 rounds are identical on every run, so any failure reproduces.
  std::mt19937 random(12);
  for (int round = 0; round < 20000; ++round) {
    std::string pattern;
    // The pattern has 1 to 4 pieces and the name 1 to 5 bytes. `% 5` picks only the five visible
    // bytes of kNameBytes and never its terminating NUL.
    for (int i = 1 + static_cast<int>(random() % 4); i > 0; --i) pattern += kPieces[random() % std::size(kPieces)];
    std::string name;
    for (int i = 1 + static_cast<int>(random() % 5); i > 0; --i) name += kNameBytes[random() % 5];
    // fnmatch returns 0 on a match. FNM_PERIOD lets a leading dot match only a literal dot, the
    // same rule the leading-dot rows above expect.
    const bool expected = ::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0;
    // ASSERT stops the loop at the first disagreement, so one bad rule yields one message instead
    // of thousands.
    ASSERT_EQ(Matches(pattern, name), expected) << "pattern " << pattern << " name " << name;
  }
}
#endif

// A filter with no globs accepts every name. Once globs are added, a name passes if any one of
// them matches: the GBK chapter name passes through the UTF-8 "第*章" glob, and "cover.jpg" now
// fails both globs.
TEST(IncludeFilter, AnyGlobOrEverythingWithoutOne) {
  IncludeFilter filter;
  EXPECT_TRUE(filter.Accepts("cover.jpg"));
  filter.Add(IncludeGlob::Parse("*.txt").value());
  filter.Add(IncludeGlob::Parse("第*章").value());
  EXPECT_TRUE(filter.Accepts("01.txt"));
  EXPECT_TRUE(filter.Accepts("\xB5\xDA\xD2\xBB\xD5\xC2"));  // 第一章 in GBK
  EXPECT_FALSE(filter.Accepts("cover.jpg"));
}

// --include-nocase: Latin letters in either case, ASCII and full-width; nothing else folds.
TEST(IncludeGlob, IgnoringCase) {
  struct Row {
    std::string pattern;
    std::string file_name;
    bool matches;
  };
  // "ｔｘｔ" matching "ＴＸＴ" shows that full-width Latin letters fold too. "第一章" matches only itself,
  // because nothing else folds. "001.TXX" fails because T and X differ in either case.
  const std::vector<Row> rows = {
      {"*.txt", "001.TXT", true},   {"*.TXT", "001.txt", true}, {"*.[t]xt", "1.Txt", true},  {"[a-c]*", "B.txt", true},
      {"*.{txt,md}", "1.MD", true}, {"ｔｘｔ", "ＴＸＴ", true}, {"*.txt", "001.TXX", false}, {"第一章", "第一章", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern + " " + row.file_name);
    // The second argument turns on case folding. The last check below uses the one-argument form,
    // where case counts.
    const platform::Result<IncludeGlob> glob = IncludeGlob::Parse(row.pattern, true);
    ASSERT_TRUE(glob.ok());
    EXPECT_EQ(glob.value().Matches(row.file_name), row.matches);
  }
  // Without the option the case counts.
  EXPECT_FALSE(IncludeGlob::Parse("*.txt").value().Matches("001.TXT"));
}

}  // namespace
}  // namespace velmora::cli
