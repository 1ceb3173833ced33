// SPDX-License-Identifier: MIT
#include "cli/ad_suggestion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/generated_novel.h"

namespace velmora::cli {
namespace {

// Writes one line per suggestion, the ad and its chapter count, for use as a failure message so
// that a mismatch shows the whole list.
std::string Describe(const std::vector<AdSuggestion>& suggestions) {
  std::string out;
  for (const AdSuggestion& s : suggestions) out += s.ad + " — " + std::to_string(s.chapters) + "\n";
  return out;
}

// Feeds each chapter whole into a fresh suggester, then asks for suggestions with the given
// options, or the defaults when none are passed.
std::vector<AdSuggestion> Suggest(const std::vector<std::string>& chapters, SuggestOptions options = {}) {
  AdSuggester suggester;
  for (const std::string& chapter : chapters) suggester.AddChapter(chapter);
  return suggester.Suggestions(options);
}

// Only kCandidate lines can become ads. A quoted line of one character is kTooShort, while a
// quoted line of two characters is already a candidate, and a heading followed by a site address
// is a candidate too.
TEST(ClassifyLine, Kinds) {
  struct Row {
    std::string line;
    LineKind kind;
  };
  const std::vector<Row> rows = {
      {"", LineKind::kEmpty},
      {"　　 \t", LineKind::kEmpty},
      {"……", LineKind::kNoContent},
      {"＊＊＊", LineKind::kNoContent},
      {"——————", LineKind::kNoContent},
      {"☆☆☆", LineKind::kNoContent},
      {"第一章 风起", LineKind::kHeading},
      {"第12章", LineKind::kHeading},
      {"第１２章：归来", LineKind::kHeading},
      {"　　第 3 节", LineKind::kHeading},
      {"第一百零八回 血战", LineKind::kHeading},
      {"第二卷 风起云涌", LineKind::kHeading},
      {"正文 第三十章 夜雨", LineKind::kHeading},
      {"【正文】", LineKind::kHeading},
      {"正文开始了", LineKind::kCandidate},
      {"第12章 最新章节 www.xs12.com", LineKind::kCandidate},
      {"第十二章 天晴小说网 xs12。com", LineKind::kCandidate},
      {"Chapter 3 - read it first at http://xs12.net", LineKind::kCandidate},
      {"第三章 Dr. Wu", LineKind::kHeading},
      {"Chapter 12", LineKind::kHeading},
      {"CHAPTER XII: Dawn", LineKind::kHeading},
      {"（本章完）", LineKind::kChapterEnd},
      {"(本章完)", LineKind::kChapterEnd},
      {"--未完待续--", LineKind::kChapterEnd},
      {"【全书完】", LineKind::kChapterEnd},
      {"To be continued...", LineKind::kChapterEnd},
      {"“嗯。”", LineKind::kTooShort},
      {"啊！", LineKind::kTooShort},
      {"【天晴小说网首发】更多章节请到天晴小说网阅读", LineKind::kCandidate},
      {"“我命由我不由天！”", LineKind::kCandidate},
      {"第一次见面时他就笑了", LineKind::kCandidate},
      {"Chapters of life", LineKind::kCandidate},
      {"Chapter climax", LineKind::kCandidate},
      {"本章完，求月票！", LineKind::kCandidate},
      {"“走吧。”", LineKind::kCandidate},
  };
  // A dot alone does not make an address: "第三章 Dr. Wu" stays a heading, while a heading with a URL
  // or a dotted domain does not.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(ClassifyLine(row.line), row.kind);
  }
}

// Strips ASCII whitespace, ideographic and no-break spaces, a trailing CR and a leading byte-order
// mark from both ends; inner spaces stay.
TEST(TrimLine, WhitespaceOfBothKinds) {
  EXPECT_EQ(TrimLine("　　广告　 \r"), "广告");
  EXPECT_EQ(TrimLine("\xEF\xBB\xBF第一章"), "第一章");
  EXPECT_EQ(TrimLine("\xC2\xA0 a b\t"), "a b");
  EXPECT_EQ(TrimLine("　"), "");
}

// The headline case: the ad recurs in 60% of the chapters, story lines and layout recur
// too, some of them more often than the ad.
TEST(AdSuggester, PlantedAdComesFirstInAGeneratedNovel) {
  // The generated novel records in how many chapters each planted line occurs, so the counts can
  // be compared exactly.
  const testing::GeneratedNovel novel = testing::GenerateNovel(300, 3000);
  const std::vector<AdSuggestion> suggestions = Suggest(novel.chapters);
  ASSERT_EQ(suggestions.size(), 3u) << Describe(suggestions);
  EXPECT_EQ(suggestions[0].ad, testing::kPlantedAd) << Describe(suggestions);
  EXPECT_EQ(suggestions[0].chapters, novel.planted_ad_chapters);
  // lines is the number of source lines the ad spans: 1 for a single line, 2 for a merged pair.
  EXPECT_EQ(suggestions[0].lines, 1u);
  EXPECT_EQ(suggestions[1].ad, testing::kCatchPhrase) << Describe(suggestions);
  EXPECT_EQ(suggestions[1].chapters, novel.catch_phrase_chapters);
  EXPECT_EQ(suggestions[2].ad, testing::kSecondAd) << Describe(suggestions);
  EXPECT_EQ(suggestions[2].chapters, novel.second_ad_chapters);
}

TEST(AdSuggester, ShareAndCounting) {
  // Each line of a chapter counts once, however often it is there.
  const std::vector<std::string> chapters = {
      "　　天晴小说网\n　　天晴小说网\n　　天晴小说网\n",
      "　　天晴小说网\r\n正文一\r\n",
      "正文二\n",
      "正文三\n",
      "　　仅此一章有\n",
  };
  // The line is counted once per chapter, after its indentation is trimmed, giving 2 of 5
  // chapters. Each story line occurs in one chapter only, so the repeated line is the sole
  // suggestion.
  const std::vector<AdSuggestion> suggestions = Suggest(chapters);
  ASSERT_EQ(suggestions.size(), 1u) << Describe(suggestions);
  EXPECT_EQ(suggestions[0].ad, "天晴小说网");
  EXPECT_EQ(suggestions[0].chapters, 2u);

  // Above the share, nothing; one chapter alone never recurs.
  EXPECT_TRUE(Suggest(chapters, {.min_share = 0.5}).empty());
  // A line repeated inside one chapter still occurs in only one chapter; no chapters at all gives
  // nothing either.
  EXPECT_TRUE(Suggest({"天晴小说网\n天晴小说网\n"}).empty());
  EXPECT_TRUE(Suggest({}).empty());
}

// Two lines that occur together merge into one ad spanning both, with the blank lines and
// indentation between them. A line also found alone is listed after the pair with its own larger
// count, so order is not by count alone.
TEST(AdSuggester, PairsOfLines) {
  struct Row {
    const char* name;
    std::vector<std::string> chapters;
    std::vector<std::pair<std::string, std::size_t>> expected;  // ad, chapters
  };
  const std::string a = "本书首发天晴小说网", b = "www.tianqing.example 更多章节";
  // In the third row the lines are adjacent in only one chapter of four, so they stay apart, each
  // counted 4; b comes first as the longer line. A heading or a no-content line between two lines
  // prevents a pair.
  const std::vector<Row> rows = {
      {"two lines always together: one ad with what lies between them",
       {"　　故事一\r\n\r\n　　" + a + "\r\n\r\n　　" + b + "\r\n", "　　" + a + "\n\n　　" + b + "\n　　故事二\n",
        "　　故事三\n　　" + a + "\n\n　　" + b + "\n", "　　故事四\n"},
       {{a + "\n\n　　" + b, 3}}},
      {"a line also alone elsewhere comes after its pair",
       {a + "\n" + b + "\n", a + "\n" + b + "\n", a + "\n" + b + "\n", a + "\n" + b + "\n", a + "\n故事\n"},
       {{a + "\n" + b, 4}, {a, 5}}},
      {"lines mostly apart stay lines",
       {a + "\n" + b + "\n", a + "\n故事一\n" + b + "\n", a + "\n故事二\n" + b + "\n", b + "\n故事三\n" + a + "\n"},
       {{b, 4}, {a, 4}}},
      {"a block of three lines: a pair and a line",
       {"甲乙丙丁\n" + a + "\n" + b + "\n", "甲乙丙丁\n" + a + "\n" + b + "\n", "甲乙丙丁\n" + a + "\n" + b + "\n"},
       {{a + "\n" + b, 3}, {"甲乙丙丁", 3}}},
      {"no pair across a heading or a line that is never suggested",
       {a + "\n第一章\n" + b + "\n", a + "\n第二章\n" + b + "\n", a + "\n……\n" + b + "\n"},
       {{b, 3}, {a, 3}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<AdSuggestion> suggestions = Suggest(row.chapters);
    ASSERT_EQ(suggestions.size(), row.expected.size()) << Describe(suggestions);
    for (std::size_t i = 0; i < suggestions.size(); ++i) {
      EXPECT_EQ(suggestions[i].ad, row.expected[i].first) << Describe(suggestions);
      EXPECT_EQ(suggestions[i].chapters, row.expected[i].second) << Describe(suggestions);
      // An ad holding a line break is a pair and spans two lines; any other ad spans one.
      EXPECT_EQ(suggestions[i].lines, row.expected[i].first.find('\n') == std::string::npos ? 1u : 2u);
    }
  }
}

// A chapter given in pieces (as a long one is read) counts as the chapter given whole: a
// pair's ad keeps the blank lines and indentation between its lines when a piece ends
// between them.
TEST(AdSuggester, PiecesCountAsTheWholeChapter) {
  const std::string a = "本书首发天晴小说网", b = "www.tianqing.example 更多章节";
  const std::vector<std::string> chapters = {
      "　　故事一\r\n\r\n　　" + a + "\r\n\r\n　　" + b + "\r\n", "　　" + a + "\n\n　　" + b + "\n　　故事二\n",
      "　　故事三\n　　" + a + "\n\n　　" + b + "\n", "\n\n　　" + a + "\r\n\r\n　　" + b, "　　故事四\n"};
  const std::string whole = Describe(Suggest(chapters));
  // This is the reference result: fed whole, the pair is suggested with its blank line and its
  // indentation.
  ASSERT_NE(whole.find(a + "\n\n　　" + b), std::string::npos) << whole;
  // Cut once after each line break of every chapter in turn, then after every line break.
  auto pieces_of = [](const std::string& chapter, std::size_t cut) {
    std::vector<std::string> pieces;
    std::size_t start = 0, breaks = 0;
    for (std::size_t i = 0; i < chapter.size(); ++i) {
      if (chapter[i] == '\n' && (cut == SIZE_MAX || ++breaks == cut)) {
        pieces.push_back(chapter.substr(start, i + 1 - start));
        start = i + 1;
      }
    }
    pieces.push_back(chapter.substr(start));
    return pieces;
  };
  // every == 0 splits at cut, and SIZE_MAX splits after every break. A cut past a chapter's last
  // break leaves that chapter whole.
  for (std::size_t cut = 1; cut <= 8; ++cut) {
    for (const std::size_t every : {std::size_t{0}, SIZE_MAX}) {
      AdSuggester suggester;
      for (const std::string& chapter : chapters) {
        // StartChapter marks the boundary; the AddLines calls that follow must together count as
        // one chapter.
        suggester.StartChapter();
        for (const std::string& piece : pieces_of(chapter, every == 0 ? cut : every)) suggester.AddLines(piece);
      }
      // The text must match the whole-chapter run exactly, counts and order included.
      EXPECT_EQ(Describe(suggester.Suggestions()), whole) << "cut " << cut << (every == 0 ? "" : ", every line");
    }
  }
  const testing::GeneratedNovel novel = testing::GenerateNovel(60, 3000);
  AdSuggester suggester;
  for (const std::string& chapter : novel.chapters) {
    suggester.StartChapter();
    for (const std::string& piece : pieces_of(chapter, SIZE_MAX)) suggester.AddLines(piece);
  }
  EXPECT_EQ(Describe(suggester.Suggestions()), Describe(Suggest(novel.chapters)));
}

TEST(AdSuggester, OrderAndLimit) {
  // Four lines in 4, 3, 3 and 2 chapters; at equal counts the longer one first.
  std::vector<std::string> chapters(4);
  for (std::size_t c = 0; c < 4; ++c) {
    const std::string story = "故事" + std::to_string(c) + "\n";  // no pairs: a line between the ads
    chapters[c] += "广告甲乙\n" + story;
    if (c < 3) chapters[c] += "广告丙丁戊\n" + story + "广告丙丁\n" + story;
    // The resulting counts are 4, 3, 3 and 2. The last ad, in 2 of 4 chapters, still passes the
    // default options.
    if (c < 2) chapters[c] += "广告己庚\n";
  }
  const std::vector<AdSuggestion> all = Suggest(chapters);
  ASSERT_EQ(all.size(), 4u) << Describe(all);
  EXPECT_EQ(all[0].ad, "广告甲乙");
  // At the equal count of 3, the longer line comes before its shorter prefix.
  EXPECT_EQ(all[1].ad, "广告丙丁戊");
  EXPECT_EQ(all[2].ad, "广告丙丁");
  EXPECT_EQ(all[3].ad, "广告己庚");
  // max_suggestions cuts the already ordered list, keeping the first two.
  const std::vector<AdSuggestion> two = Suggest(chapters, {.max_suggestions = 2});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].ad, "广告丙丁戊");
}

TEST(SuggestAds, TakesAllChaptersAtOnce) {
  // The chapters are given as views in one call, and only the ad found in both chapters is
  // suggested.
  const std::vector<std::string_view> chapters = {"广告甲乙\n", "广告甲乙\n故事\n"};
  const std::vector<AdSuggestion> suggestions = SuggestAds(chapters);
  ASSERT_EQ(suggestions.size(), 1u);
  EXPECT_EQ(suggestions[0].ad, "广告甲乙");
}

// A novel kept as one file is cut where its chapters start; the text before the first
// heading goes with the first chapter, and a heading inside a line cuts nothing.
TEST(SplitAtHeadings, CutsAtChapterHeadings) {
  // Each piece is a view into text that starts at a heading line, and line endings are kept. An
  // indented heading still cuts, and the last piece may end without a break.
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> pieces;
  };
  const std::vector<Row> rows = {
      {"no heading", "甲\n乙\n", {"甲\n乙\n"}},
      {"a title before the first heading",
       "书名\n第一章 开始\n甲\n第二章 继续\n乙\n",
       {"书名\n第一章 开始\n甲\n", "第二章 继续\n乙\n"}},
      {"headings of every kind, CR LF",
       "第1章\r\n甲\r\nChapter 2\r\n乙\r\n　　第三回 完\r\n丙",
       {"第1章\r\n甲\r\n", "Chapter 2\r\n乙\r\n", "　　第三回 完\r\n丙"}},
      {"a heading inside a line is text", "第一章\n他说第二章写得好\n", {"第一章\n他说第二章写得好\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<std::string_view> pieces = SplitAtHeadings(row.text);
    // The views are copied into strings so that the vector compares with the expected rows.
    EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), row.pieces);
  }
}

}  // namespace
}  // namespace velmora::cli
