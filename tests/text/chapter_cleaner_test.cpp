// SPDX-License-Identifier: MIT
#include "text/chapter_cleaner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/code_page.h"

namespace velmora::text {
namespace {

using encoding::ChapterEncoding;

// GBK byte forms of the characters used below.
constexpr std::string_view kGuangGao = "\xB9\xE3\xB8\xE6";           // 广告, the ad
constexpr std::string_view kDiYiZhang = "\xB5\xDA\xD2\xBB\xD5\xC2";  // 第一章
constexpr std::string_view kIdeographicSpace = "\xA1\xA1";
constexpr std::string_view kFullWidthA = "\xA3\xC1";
constexpr std::string_view kFullStop = "\xA1\xA3";  // 。

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out.append(part);
  return out;
}

TEST(ChapterCleaner, TheFourModesOnAGbkChapter) {
  // "第一章　Ａ广告。\r\n" : an ideographic space, a full-width A, the ad, a full stop.
  const std::string chapter = Cat({kDiYiZhang, kIdeographicSpace, kFullWidthA, kGuangGao, kFullStop, "\r\n"});
  struct Row {
    const char* name;
    Width width;
    bool mark;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"delete, half-width", Width::kHalf, false, Cat({kDiYiZhang, " A", kFullStop, "\r\n"})},
      {"delete, full-width", Width::kFull, false, Cat({kDiYiZhang, kIdeographicSpace, kFullWidthA, kFullStop, "\r\n"})},
      {"mark, half-width", Width::kHalf, true, Cat({kDiYiZhang, " A=====", kFullStop, "\r\n"})},
      {"mark, full-width: the marker stays ASCII", Width::kFull, true,
       Cat({kDiYiZhang, kIdeographicSpace, kFullWidthA, "=====", kFullStop, "\r\n"})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ChapterCleaner cleaner({row.width, row.mark, {"广告"}});
    const CleanResult result = cleaner.Clean(chapter);
    EXPECT_EQ(result.text, row.expected);
    EXPECT_EQ(result.replacements, 1u);
    EXPECT_EQ(result.encoding, ChapterEncoding::kGbk);
  }
}

TEST(ChapterCleaner, AdIsLookedForAfterTheConversion) {
  struct Row {
    const char* name;
    Width width;
    std::string ad;
    std::string chapter;
    std::string expected;
  };
  const std::vector<Row> rows = {
      // The ad is looked for as the conversion leaves the chapter, as the user sees it.
      {"a full-width ad is found in half-width mode", Width::kHalf, "ＡＢ", Cat({kFullWidthA, "\xA3\xC2", "c"}), "c"},
      {"an ASCII ad is found in full-width mode", Width::kFull, "AB", "ABc", "\xA3\xE3"},
      {"in half-width mode a half-width ad finds the full-width text", Width::kHalf, "AB",
       Cat({kFullWidthA, "\xA3\xC2"}), ""},
      // Without conversion each form finds only itself.
      {"no conversion: the full-width ad", Width::kKeep, "ＡＢ", Cat({kFullWidthA, "\xA3\xC2", "AB"}), "AB"},
      {"no conversion: the ASCII ad", Width::kKeep, "AB", Cat({kFullWidthA, "\xA3\xC2", "AB"}),
       Cat({kFullWidthA, "\xA3\xC2"})},
      {"a space ad also removes former ideographic spaces", Width::kHalf, " ", Cat({"a b", kIdeographicSpace, "c"}),
       "abc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ChapterCleaner cleaner({row.width, false, {row.ad}});
    EXPECT_EQ(cleaner.Clean(row.chapter).text, row.expected);
  }
}

TEST(ChapterCleaner, AdThatGbkCannotHoldReplacesNothing) {
  // Hangul and an emoji have no GBK form; a substituted '?' would delete the question marks.
  for (const std::string ad : {"\xED\x95\x9C", "?\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}) {
    const ChapterCleaner cleaner({Width::kHalf, false, {ad}});
    const CleanResult result = cleaner.Clean(Cat({"why?", kDiYiZhang, "?"}));
    EXPECT_EQ(result.text, Cat({"why?", kDiYiZhang, "?"}));
    EXPECT_EQ(result.replacements, 0u);
  }
  // Nor do invisible characters GBK lacks vanish from an ad: 广, a zero width space or a soft
  // hyphen or a zero width no-break space, 告 finds no 广告.
  for (const std::string ad : {"广\u200B告", "广\u00AD告", "广\uFEFF告"}) {
    const ChapterCleaner cleaner({Width::kHalf, false, {ad}});
    const std::string chapter = Cat({kDiYiZhang, kGuangGao, kFullStop});
    EXPECT_EQ(cleaner.Clean(chapter).text, chapter) << ad;
  }
}

TEST(ChapterCleaner, MultiLineAdFollowsTheChapterLineEndings) {
  const std::string ad_gbk_crlf = Cat({kGuangGao, "\r\n", kGuangGao});
  const std::string ad_gbk_lf = Cat({kGuangGao, "\n", kGuangGao});
  struct Row {
    const char* name;
    std::string ad;  // as typed
    std::string chapter;
    std::size_t replacements;
  };
  const std::vector<Row> rows = {
      {"CR LF ad, CR LF chapter", "广告\r\n广告", Cat({"a\r\n", ad_gbk_crlf, "\r\n"}), 1},
      {"CR LF ad, LF chapter", "广告\r\n广告", Cat({"a\n", ad_gbk_lf, "\n"}), 1},
      {"LF ad, CR LF chapter", "广告\n广告", Cat({"a\r\n", ad_gbk_crlf, "\r\n"}), 1},
      {"LF ad, LF chapter", "广告\n广告", Cat({ad_gbk_lf}), 1},
      {"a chapter with any CR LF takes the CR LF form", "广告\r\n广告", Cat({"a\r\n", ad_gbk_lf}), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ChapterCleaner cleaner({Width::kHalf, true, {row.ad}});
    EXPECT_EQ(cleaner.Clean(row.chapter).replacements, row.replacements);
  }
}

// Cleaning a chapter the caller gives up yields exactly what cleaning a view of it yields
// (the line-break question is settled before the chapter goes), and leaves it empty.
TEST(ChapterCleaner, CleanOwnedGivesTheSameAndLetsGoOfTheChapter) {
  const std::string ad_gbk_crlf = Cat({kGuangGao, "\r\n", kGuangGao});
  const std::string ad_gbk_lf = Cat({kGuangGao, "\n", kGuangGao});
  struct Row {
    const char* name;
    std::vector<std::string> ads;
    std::string chapter;
  };
  const std::vector<Row> rows = {
      {"GBK, one ad", {"广告"}, Cat({kFullWidthA, "b ", kGuangGao, kFullStop, "\r\n"})},
      {"multi-line ad, CR LF chapter", {"广告\n广告", "b"}, Cat({"a\r\n", ad_gbk_crlf, "\r\n"})},
      {"multi-line ad, LF chapter", {"b", "广告\r\n广告"}, Cat({"a\n", ad_gbk_lf, "\n"})},
      {"UTF-8 with a byte-order mark", {"广告"}, "\xEF\xBB\xBF\xEF\xBC\xA1\xE5\xB9\xBF\xE5\x91\x8A\xE3\x80\x82"},
      {"mixed encodings", {"广告"}, "\xE7\xAC\xAC\xE4\xB8\x80\xE7\xAB\xA0\xC1\xD6\xD6\xDB\xD0\xA6\xC1\xCB"},
      {"empty", {"广告"}, ""},
  };
  for (const Row& row : rows) {
    for (const Width width : {Width::kHalf, Width::kFull}) {
      for (const bool mark : {false, true}) {
        SCOPED_TRACE(std::string(row.name) + (width == Width::kHalf ? ", half" : ", full") + (mark ? ", mark" : ""));
        const ChapterCleaner cleaner({width, mark, row.ads});
        const CleanResult expected = cleaner.Clean(row.chapter);
        std::string owned = row.chapter;
        const CleanResult result = cleaner.CleanOwned(std::move(owned));
        EXPECT_EQ(result.text, expected.text);
        EXPECT_EQ(result.replacements, expected.replacements);
        EXPECT_EQ(result.encoding, expected.encoding);
        EXPECT_TRUE(owned.empty());
      }
    }
  }
}

TEST(ChapterCleaner, AdsApplyInOrder) {
  // The first ad's removal joins the pieces of the second one.
  const ChapterCleaner cleaner({Width::kHalf, false, {"x", "ab"}});
  const CleanResult result = cleaner.Clean("axb ab");
  EXPECT_EQ(result.text, " ");
  EXPECT_EQ(result.replacements, 3u);
}

TEST(ChapterCleaner, Utf8ChapterStaysUtf8) {
  const ChapterCleaner cleaner({Width::kHalf, true, {"广告"}});
  const CleanResult plain = cleaner.Clean("第一章　Ａ广告。\n");
  EXPECT_EQ(plain.encoding, ChapterEncoding::kUtf8);
  EXPECT_EQ(plain.text, "第一章 A=====。\n");
  EXPECT_EQ(plain.replacements, 1u);

  const CleanResult with_bom = cleaner.Clean("\xEF\xBB\xBF广告Ａ");
  EXPECT_EQ(with_bom.encoding, ChapterEncoding::kUtf8WithBom);
  EXPECT_EQ(with_bom.text, "\xEF\xBB\xBF=====A");
}

TEST(ChapterCleaner, ByteOrderMarkIsNeverPartOfAMatch) {
  const ChapterCleaner cleaner({Width::kHalf,
                                false,
                                {"\xEF\xBB\xBF"
                                 "a"}});
  EXPECT_EQ(cleaner
                .Clean("\xEF\xBB\xBF"
                       "ab")
                .text,
            "\xEF\xBB\xBF"
            "ab");
}

TEST(ChapterCleaner, Utf8ChapterGivesTheUtf8FormOfTheGbkResult) {
  const std::string utf8 = "第一章　（上）Ａ～＄￥★☆\r\n他说：“广告广告告广”。 $~\r\n";
  const std::string gbk = *platform::Utf8ToGbkExact(utf8);
  for (const Width width : {Width::kHalf, Width::kFull}) {
    for (const bool mark : {false, true}) {
      const ChapterCleaner cleaner({width, mark, {"广告", "“"}});
      const CleanResult from_utf8 = cleaner.Clean(utf8);
      const CleanResult from_gbk = cleaner.Clean(gbk);
      EXPECT_EQ(from_utf8.text, platform::GbkToUtf8(from_gbk.text));
      EXPECT_EQ(from_utf8.replacements, from_gbk.replacements);
      EXPECT_EQ(from_gbk.replacements, 3u);
    }
  }
}

TEST(ChapterCleaner, UnchangedChapterKeepsItsBytes) {
  const std::string chapter = Cat({kDiYiZhang, kFullStop, "\n", kDiYiZhang});
  const ChapterCleaner cleaner({Width::kFull, false, {"广告"}});
  const CleanResult result = cleaner.Clean(chapter);
  EXPECT_EQ(result.text, chapter);
  EXPECT_EQ(result.replacements, 0u);
}

// What a preview shows: each occurrence's bytes in the converted text, before any ad was
// replaced. A later ad's offsets are told back through the earlier ads' replacements, and
// one found across an earlier replacement takes in what that replaced.
TEST(ChapterCleaner, DetailsTellWhereEachAdWasFoundInTheConvertedText) {
  struct Row {
    const char* name;
    CleanSettings settings;
    std::string chapter;
    std::string converted;
    std::vector<FoundAd> found;  // offset, length, ad
    std::vector<std::size_t> per_ad;
  };
  // "Ａ广告ｂ广告\n": the conversion shortens the text in front of both occurrences.
  const std::string gbk = Cat({kFullWidthA, kGuangGao, "\xA3\xE2", kGuangGao, "\n"});
  const std::vector<Row> rows = {
      {"GBK after a conversion that shortens the text",
       {Width::kHalf, false, {"广告"}},
       gbk,
       Cat({"A", kGuangGao, "b", kGuangGao, "\n"}),
       {{1, 4, 0}, {6, 4, 0}},
       {2}},
      {"UTF-8 after a byte-order mark",
       {Width::kHalf, true, {"广告"}},
       "\xEF\xBB\xBF广告Ａ广告",
       "\xEF\xBB\xBF广告A广告",
       {{3, 6, 0}, {10, 6, 0}},
       {2}},
      {"a later ad behind an earlier deletion",
       {Width::kHalf, false, {"X", "bc"}},
       "aXbXc",
       "aXbXc",
       {{1, 1, 0}, {3, 1, 0}, {2, 3, 1}},
       {2, 1}},
      {"an ad joined by an earlier deletion takes it in",
       {Width::kHalf, false, {"BC", "AD"}},
       "xABCDy",
       "xABCDy",
       {{2, 2, 0}, {1, 4, 1}},
       {1, 1}},
      // "A=====A", then "A====" "=====", then "=====" "=======".
      {"an ad across part of a marker takes in what the marker replaced",
       {Width::kHalf, true, {"B", "=A", "A=="}},
       "ABA",
       "ABA",
       {{1, 1, 0}, {1, 2, 1}, {0, 2, 2}},
       {1, 1, 1}},
      {"an ad after a lengthening marker",
       {Width::kHalf, true, {"B", "C"}},
       "ABxC",
       "ABxC",
       {{1, 1, 0}, {3, 1, 1}},
       {1, 1}},
      {"an ad found nowhere", {Width::kHalf, false, {"广告", "ZZ"}}, "a广告b", "a广告b", {{1, 6, 0}}, {1, 0}},
      {"mixed encodings: the chapter itself, nothing found",
       {Width::kHalf, false, {"广告"}},
       "\xEF\xBB\xBF广告\xB9\xE3\xB8\xE6",
       "\xEF\xBB\xBF广告\xB9\xE3\xB8\xE6",
       {},
       {0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ChapterCleaner cleaner(row.settings);
    const CleanDetails details = cleaner.CleanWithDetails(row.chapter);
    const CleanResult plain = cleaner.Clean(row.chapter);
    EXPECT_EQ(details.result.text, plain.text);
    EXPECT_EQ(details.result.replacements, plain.replacements);
    EXPECT_EQ(details.result.per_ad, row.per_ad);
    EXPECT_EQ(plain.per_ad, row.per_ad);
    EXPECT_EQ(details.converted, row.converted);
    ASSERT_EQ(details.found.size(), row.found.size());
    for (std::size_t i = 0; i < row.found.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(details.found[i].offset, row.found[i].offset);
      EXPECT_EQ(details.found[i].length, row.found[i].length);
      EXPECT_EQ(details.found[i].ad, row.found[i].ad);
    }
  }
}

// Pattern ads take their turn among the text ads, on the converted text, in both encodings;
// the preview's places are those of the converted text.
TEST(ChapterCleaner, PatternAdsInOrderWithTextAds) {
  struct Row {
    const char* name;
    CleanSettings settings;
    std::string chapter;
    std::string expected;
    std::vector<std::size_t> per_ad;
    std::vector<FoundAd> found;
  };
  const std::vector<Row> rows = {
      {"UTF-8: after the half-width conversion",
       {Width::kHalf, false, {"第\\d+更"}, {AdKind::kPattern}},
       "今天第３更。今天第12更",
       "今天。今天",
       {2},
       {{6, 7}, {22, 8}}},
      {"GBK: a pattern, then a text ad",
       {Width::kHalf, true, {"广.", "=告"}, {AdKind::kPattern, AdKind::kText}},
       Cat({kGuangGao, "x", kGuangGao}),
       "=====x=====",
       {2, 0},
       {{0, 4}, {5, 4}}},
      {"a text ad, then a pattern over what it replaced",
       {Width::kHalf, true, {"告", "广=+"}, {AdKind::kText, AdKind::kPattern}},
       "广告!",
       "=====!",
       {1, 1},
       {{3, 3, 0}, {0, 6, 1}}},
      {"a pattern that does not compile is looked for nowhere",
       {Width::kHalf, false, {"(", "x"}, {AdKind::kPattern}},
       "(x)",
       "()",
       {0, 1},
       {{1, 1, 1}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ChapterCleaner cleaner(row.settings);
    const CleanDetails details = cleaner.CleanWithDetails(row.chapter);
    EXPECT_EQ(details.result.text, row.expected);
    EXPECT_EQ(details.result.per_ad, row.per_ad);
    EXPECT_FALSE(details.result.over_limit);
    ASSERT_EQ(details.found.size(), row.found.size());
    for (std::size_t i = 0; i < row.found.size(); ++i) {
      EXPECT_EQ(details.found[i].offset, row.found[i].offset) << i;
      EXPECT_EQ(details.found[i].length, row.found[i].length) << i;
      EXPECT_EQ(details.found[i].ad, row.found[i].ad) << i;
    }
    EXPECT_EQ(cleaner.Clean(row.chapter).text, row.expected);
    EXPECT_EQ(cleaner.CleanOwned(std::string(row.chapter)).text, row.expected);
  }
}

// A pattern that explodes on a chapter gives it back whole, with no replacement of any ad,
// whichever way it is cleaned; the next chapter is cleaned as usual.
TEST(ChapterCleaner, APatternOverItsLimitsLeavesTheChapterAsItWas) {
  const ChapterCleaner cleaner({Width::kHalf, false, {"广告", "(x+x+)+[yz]"}, {AdKind::kText, AdKind::kPattern}});
  const std::string exploding = "广告，" + std::string(5000, 'x');
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    const CleanResult result = way == 0   ? cleaner.Clean(exploding)
                               : way == 1 ? cleaner.CleanWithDetails(exploding).result
                                          : cleaner.CleanOwned(std::string(exploding));
    EXPECT_EQ(result.text, exploding);
    EXPECT_EQ(result.over_limit, std::optional<std::size_t>(1));
    EXPECT_EQ(result.replacements, 0u);
    EXPECT_EQ(result.per_ad, (std::vector<std::size_t>{0, 0}));
  }
  const CleanResult fine = cleaner.Clean("广告，xxy");
  EXPECT_EQ(fine.text, ",");
  EXPECT_FALSE(fine.over_limit);
}

// --delete-lines: a line left with nothing but whitespace by its ads goes with its line
// break; lines that were blank before, and lines with text left, stay.
TEST(ChapterCleaner, DeleteLinesTakesTheLinesOfAdsOnly) {
  struct Row {
    const char* name;
    std::vector<std::string> ads;
    std::vector<AdKind> kinds;
    std::string chapter;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"UTF-8, LF", {"广告"}, {}, "甲\n广告\n\n乙广告\n", "甲\n\n乙\n"},
      {"UTF-8, CR LF, whitespace around the ad", {"广告"}, {}, "甲\r\n　 广告\t\r\n乙\r\n", "甲\r\n乙\r\n"},
      {"two ads fill the line", {"广告", "今天第\\d更"}, {AdKind::kText, AdKind::kPattern}, "广告今天第3更\n乙", "乙"},
      {"the last line without a line break", {"广告"}, {}, "甲\n　广告", "甲\n"},
      {"the first line", {"广告"}, {}, "广告\n甲", "甲"},
      {"GBK", {"广告"}, {}, Cat({kGuangGao, "\r\n", kDiYiZhang, "\r\n", kGuangGao}), Cat({kDiYiZhang, "\r\n"})},
      // 0xB9 0x0A is one character of the GBK walk: the first line is B9 0A "x", the second "x".
      {"GBK: a line feed inside a character ends no line", {"x"}, {}, "\xB9\nx\nx\n", "\xB9\n\n"},
      {"a multi-line ad", {"广告\n广告"}, {}, "甲\n广告\n广告\n乙", "甲\n乙"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CleanSettings settings{Width::kHalf, false, row.ads, row.kinds, true};
    const ChapterCleaner cleaner(settings);
    EXPECT_EQ(cleaner.Clean(row.chapter).text, row.expected);
    EXPECT_EQ(cleaner.CleanWithDetails(row.chapter).result.text, row.expected);
    // Without the option, the emptied lines stay.
    settings.delete_lines = false;
    EXPECT_NE(ChapterCleaner(settings).Clean(row.chapter).text, row.expected);
  }
}

}  // namespace
}  // namespace velmora::text
