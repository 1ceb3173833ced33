// SPDX-License-Identifier: MIT
#include "text/pattern_ad.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "encoding/characters.h"

namespace velmora::text {
namespace {

using ::testing::HasSubstr;

struct Found {
  std::size_t offset, length;
  friend bool operator==(const Found&, const Found&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Found& f) {
    return out << "{" << f.offset << ", " << f.length << "}";
  }
};

std::vector<Found> FindAll(std::string_view pattern, std::string_view text, CharWalk walk, std::size_t start = 0) {
  const platform::Result<std::shared_ptr<const PatternAd>> compiled = PatternAd::Compile(pattern);
  EXPECT_TRUE(compiled.ok()) << compiled.error().text;
  if (!compiled) return {};
  const std::shared_ptr<const PatternAd>& ad = compiled.value();
  EXPECT_NE(ad, nullptr);
  if (ad == nullptr) return {};
  std::vector<PatternMatch> matches;
  EXPECT_EQ(ad->FindAll(text, start, walk, matches), PatternOutcome::kDone);
  std::vector<Found> found;
  for (const PatternMatch& m : matches) found.push_back({m.offset, m.length});
  return found;
}

TEST(PatternAd, RefusedPatternsSayWhy) {
  struct Row {
    const char* name;
    std::string pattern;
    std::string message;
  };
  const std::vector<Row> rows = {
      // The position counts characters, not bytes: the group is still open after the seventh.
      {"unclosed group, after Chinese characters", "笔趣阁(abc",
       "invalid pattern at character 8: missing closing parenthesis"},
      {"nothing to repeat", "*广告", "invalid pattern at character 1: quantifier does not follow a repeatable item"},
      {"a star alone matches nothing at all", "a*", "the pattern matches the empty string"},
      {"an optional group", "(广告)?", "the pattern matches the empty string"},
      {"one byte of a character", "\\C", "invalid pattern at character"},
      {"not UTF-8 (GBK 广告)", "\xB9\xE3\xB8\xE6", "the pattern is not UTF-8 text"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const platform::Result<std::shared_ptr<const PatternAd>> compiled = PatternAd::Compile(row.pattern);
    ASSERT_FALSE(compiled.ok());
    EXPECT_EQ(compiled.error().code, 0) << "a pattern refused by the program, not a failure of the system";
    EXPECT_THAT(compiled.error().text, HasSubstr(row.message));
  }
}

std::string In(CharWalk walk, std::string_view utf8) {
  const std::optional<std::string> bytes = encoding::EncodeExact(utf8, walk);
  EXPECT_TRUE(bytes.has_value()) << utf8;
  return bytes.value_or(std::string());
}

TEST(PatternAd, MatchesWholeCharactersInEveryEncoding) {
  struct Row {
    const char* name;
    std::string pattern;
    std::string text;
    CharWalk walk;
    std::vector<Found> found;
  };
  const std::vector<Row> rows = {
      {"UTF-8: a varying number", "今天第\\d+更", "甲今天第3更乙今天第12更", CharWalk::kUtf8, {{3, 13}, {19, 14}}},
      {"UTF-8: \\w takes ideographs", "笔趣阁\\w+", "笔趣阁首发 ", CharWalk::kUtf8, {{0, 15}}},
      {"UTF-8: . never takes a line break", "广告.+", "广告一\n广告二\r\n广告\r\n", CharWalk::kUtf8, {{0, 9}, {10, 9}}},
      // Only lookarounds can still match nothing; such a match removes nothing.
      {"UTF-8: a lookahead alone finds nothing", "(?=x)", "axb", CharWalk::kUtf8, {}},
      {"UTF-8: ^ and $ at every line", "^广告$", "广告\n甲广告\n广告", CharWalk::kUtf8, {{0, 6}, {17, 6}}},
      {"UTF-8: \\R takes CR LF whole", "告\\R甲", "广告\r\n甲", CharWalk::kUtf8, {{3, 8}}},
      // An ill-formed byte is no character: no match takes it in or reaches over it.
      {"UTF-8: never across an ill-formed byte", "第.更", "第\xFF更第3更", CharWalk::kUtf8, {{7, 7}}},
      {"UTF-8: a cut character ends the stretch", "a.*", "ab\xE4\xB8xy", CharWalk::kUtf8, {{0, 2}}},
      {"UTF-8: after an ill-formed byte is no line start", "^x", "\xFFx\nx", CharWalk::kUtf8, {{3, 1}}},
      // GBK: 今天第3更 is BD F1 CC EC B5 DA 33 B8 FC; offsets are the chapter's bytes.
      {"GBK: offsets in GBK bytes", "今天第\\d+更", "a\xBD\xF1\xCC\xEC\xB5\xDA\x33\xB8\xFC", CharWalk::kGbk, {{1, 9}}},
      // 0xFF 0x41 is a pair of the walk but no GBK character: it cuts the text there.
      {"GBK: never across a pair that is no character", "今.*", "\xBD\xF1x\xFF\x41y", CharWalk::kGbk, {{0, 3}}},
      {"GBK: a lone lead byte at the end", "x+", "xx\xB9", CharWalk::kGbk, {{0, 2}}},
      // In the walk, 0xB9 takes the "x" after it: "x" is not found inside that pair.
      {"GBK: a trail byte is never a character start", "x", "\xB9x x", CharWalk::kGbk, {{3, 1}}},
      // Big5 and UTF-16: offsets in the chapter's own bytes, characters decoded by their walk.
      {"Big5: offsets in Big5 bytes", "今天第\\d+更", In(CharWalk::kBig5, "甲今天第3更"), CharWalk::kBig5, {{2, 9}}},
      {"UTF-16LE: offsets in units",
       "今天第\\d+更",
       In(CharWalk::kUtf16Le, "甲今天第3更"),
       CharWalk::kUtf16Le,
       {{2, 10}}},
      {"UTF-16BE: offsets in units", "第\\d+更", In(CharWalk::kUtf16Be, "甲第12更"), CharWalk::kUtf16Be, {{2, 8}}},
      // A lone surrogate (D800) is no character: the match after it starts afresh.
      {"UTF-16LE: never across a lone surrogate",
       "第.更",
       In(CharWalk::kUtf16Le, "第") + std::string("\x00\xD8", 2) + In(CharWalk::kUtf16Le, "3更第3更"),
       CharWalk::kUtf16Le,
       {{8, 6}}},
      {"UTF-16LE: lines end at its own line breaks",
       "^广告$",
       In(CharWalk::kUtf16Le, "广告\n甲广告\n广告"),
       CharWalk::kUtf16Le,
       {{0, 4}, {14, 4}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FindAll(row.pattern, row.text, row.walk), row.found);
  }
}

TEST(PatternAd, BytesBeforeTheStartAreNotLookedAt) {
  // A byte-order mark stays out of the match, and a lookbehind cannot see it.
  EXPECT_EQ(FindAll("(?<!\\x{FEFF})广告", "\xEF\xBB\xBF广告", CharWalk::kUtf8, 3), (std::vector<Found>{{3, 6}}));
  EXPECT_EQ(FindAll("广告", "广告", CharWalk::kUtf8, 6), std::vector<Found>{});
}

TEST(PatternAd, APatternThatExplodesGivesOverLimit) {
  const platform::Result<std::shared_ptr<const PatternAd>> compiled = PatternAd::Compile("(x+x+)+[yz]");
  ASSERT_TRUE(compiled.ok()) << compiled.error().text;
  const std::shared_ptr<const PatternAd>& ad = compiled.value();
  ASSERT_NE(ad, nullptr);
  std::vector<PatternMatch> matches;
  EXPECT_EQ(ad->FindAll("xxy" + std::string(5000, 'x'), 0, CharWalk::kUtf8, matches), PatternOutcome::kOverLimit);
  // What was found before the limit is kept for the caller to drop.
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].offset, 0u);
  // The same pattern on a text it does not explode on.
  matches.clear();
  EXPECT_EQ(ad->FindAll("xxy xy xxxz", 0, CharWalk::kGbk, matches), PatternOutcome::kDone);
  EXPECT_EQ(matches.size(), 2u);
}

// The run's own limits, not PCRE2's much larger defaults: this attempt takes between two and
// ten million steps, which PCRE2's defaults let through (and find no match).
TEST(PatternAd, TheRunsOwnMatchLimitApplies) {
  const platform::Result<std::shared_ptr<const PatternAd>> compiled = PatternAd::Compile("(x+x+)+[yz]");
  ASSERT_TRUE(compiled.ok()) << compiled.error().text;
  std::vector<PatternMatch> matches;
  EXPECT_EQ(compiled.value()->FindAll(std::string(22, 'x'), 0, CharWalk::kUtf8, matches), PatternOutcome::kOverLimit);
}

// Each attempt within its limits, a long line is still one attempt per character: the time
// given bounds them all, also in the middle of a line without any match (some seconds of
// work here, stopped after a tenth of one).
TEST(PatternAd, ALongSearchEndsWhenItsTimeIsUp) {
  const platform::Result<std::shared_ptr<const PatternAd>> compiled = PatternAd::Compile("(?:\\w|\\w){1,16}(?:!|Q)");
  ASSERT_TRUE(compiled.ok()) << compiled.error().text;
  std::string line;
  for (int i = 0; i < 1000; ++i) line += "字";
  std::vector<PatternMatch> matches;
  EXPECT_EQ(compiled.value()->FindAll(line, 0, CharWalk::kUtf8, matches,
                                      std::chrono::steady_clock::now() + std::chrono::milliseconds(100)),
            PatternOutcome::kOverLimit);
}

// Searched a stretch of start positions at a time, a long line gives every match a single
// search gives: lines of characters drawn from a seed, their ads at every offset (across the
// stretches' bounds too), against a plain scan of the same rules.
TEST(PatternAd, ALongLineGivesTheMatchesOfOneSearch) {
  const platform::Result<std::shared_ptr<const PatternAd>> compiled = PatternAd::Compile("广告\\d+|a{3,}|(?<=b)c");
  ASSERT_TRUE(compiled.ok()) << compiled.error().text;
  const std::vector<std::string> pieces = {"广告", "1", "2", "a", "b", "c", "字", " "};
  std::uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> chars;  // the line, piece by piece
    std::string line;
    const std::size_t count = 200 + next() % 2000;
    for (std::size_t i = 0; i < count; ++i) {
      chars.push_back(pieces[next() % pieces.size()]);
      line += chars.back();
    }
    // The same rules, by hand: leftmost first, the first alternative that fits, greedy.
    std::vector<Found> expected;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < chars.size();) {
      std::size_t end = i;
      if (chars[i] == "广告") {
        end = i + 1;
        while (end < chars.size() && (chars[end] == "1" || chars[end] == "2")) ++end;
        if (end == i + 1) end = i;
      }
      if (end == i && chars[i] == "a") {
        while (end < chars.size() && chars[end] == "a") ++end;
        if (end - i < 3) end = i;
      }
      if (end == i && chars[i] == "c" && i > 0 && chars[i - 1] == "b") end = i + 1;
      if (end == i) {
        offset += chars[i].size();
        ++i;
        continue;
      }
      std::size_t length = 0;
      for (std::size_t k = i; k < end; ++k) length += chars[k].size();
      expected.push_back({offset, length});
      offset += length;
      i = end;
    }
    EXPECT_EQ(FindAll("广告\\d+|a{3,}|(?<=b)c", line, CharWalk::kUtf8), expected) << round;
  }
}

}  // namespace
}  // namespace velmora::text
