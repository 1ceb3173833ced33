// SPDX-License-Identifier: MIT
// Width conversion and ad matching in Big5, UTF-16 and GBK's GB18030 four-byte sequences: the
// UTF-8 rules by the characters' Unicode meaning, every other byte kept, matches at
// character starts only; and whole chapters of each, cleaned in their own encoding.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encoding/characters.h"
#include "encoding/utf8.h"
#include "tests/support/encoding_cases.h"
#include "text/chapter_cleaner.h"
#include "text/text_transforms.h"

namespace velmora::text {
namespace {

using encoding::ChapterEncoding;
using encoding::TextEncoding;
using velmora::testing::In;

std::string Half(std::string_view text, TextEncoding encoding) {
  std::string out;
  AppendHalfWidth(out, text, encoding);
  return out;
}

std::string Full(std::string_view text, TextEncoding encoding) {
  std::string out;
  AppendFullWidth(out, text, encoding);
  return out;
}

// Texts of characters every one of these encodings holds: the table's full-width forms and
// their ASCII, hanzi, punctuation, bopomofo and ∵ ∴ (GBK's white and black stars stand where
// Big5 has those two), in random order, long enough for the vectorised walks.
TEST(EncodingWidthConversion, FollowsTheUtf8RulesInEveryEncoding) {
  const std::vector<std::string> pool = {"Ａ", "ｚ", "０", "！", "？", "，", "：", "　", "～",   "￥", "＄",
                                         "☆",  "★",  "說", "這", "一", "「", "」", "。", "ㄐ",   "ㄒ", "∵",
                                         "∴",  "a",  "Z",  " ",  "~",  "$",  "*",  "@",  "\r\n", "\t"};
  std::mt19937 rng(7);
  for (const TextEncoding encoding : {TextEncoding::kBig5, TextEncoding::kUtf16Le, TextEncoding::kUtf16Be}) {
    for (int i = 0; i < 300; ++i) {
      std::string utf8;
      const std::size_t length = rng() % 200;
      for (std::size_t k = 0; k < length; ++k) utf8 += pool[rng() % pool.size()];
      SCOPED_TRACE(utf8);
      const std::string text = In(encoding, utf8);
      EXPECT_EQ(Half(text, encoding), In(encoding, ToHalfWidthUtf8(utf8)));
      EXPECT_EQ(Full(text, encoding), In(encoding, ToFullWidthUtf8(utf8)));
    }
  }
}

TEST(EncodingWidthConversion, BigFiveChapterKeepsItsSymbolsAndBopomofo) {
  const std::string line = In(TextEncoding::kBig5, "他說：「這是什麼？」因為∵所以∴，注音ㄐㄑㄒ。");
  EXPECT_EQ(Half(line, TextEncoding::kBig5), In(TextEncoding::kBig5, "他說:「這是什麼?」因為∵所以∴,注音ㄐㄑㄒ。"));
  EXPECT_EQ(Full(line, TextEncoding::kBig5), line);
  // A lone last lead byte is kept, unlike in the classic GBK walk.
  EXPECT_EQ(Half("a\xA3", TextEncoding::kBig5), "a\xA3");
  EXPECT_EQ(Full("a\xA3", TextEncoding::kBig5), In(TextEncoding::kBig5, "ａ") + "\xA3");
}

// Every pair of Big5 whose character half-width changes sits in rows 0xA1-0xA3, where the
// vectorised walk looks for them, and converts to what the UTF-8 table gives.
TEST(EncodingWidthConversion, BigFiveHalfWidthFormsLieInRowsA1ToA3) {
  std::size_t converted = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      const char16_t c = encoding::DoubleByteCharacter(TextEncoding::kBig5, static_cast<unsigned char>(lead),
                                                       static_cast<unsigned char>(trail));
      if (c == 0) continue;
      std::string utf8;
      encoding::AppendUtf8(utf8, c);
      const std::string half = ToHalfWidthUtf8(utf8);
      const std::string pair = {static_cast<char>(lead), static_cast<char>(trail)};
      if (half == utf8) {
        EXPECT_EQ(Half(pair, TextEncoding::kBig5), pair) << std::hex << lead << " " << trail;
        continue;
      }
      ++converted;
      EXPECT_GE(lead, 0xA1);
      EXPECT_LE(lead, 0xA3);
      EXPECT_EQ(Half(pair, TextEncoding::kBig5), half) << std::hex << lead << " " << trail;
    }
  }
  EXPECT_GE(converted, 90u) << "the full-width letters, digits and punctuation";
}

TEST(EncodingReplaceAll, MatchesOnlyAtCharacterStarts) {
  struct Row {
    const char* name;
    TextEncoding encoding;
    std::string text, find, expected;
  };
  const std::vector<Row> rows = {
      // 一 is A4 40 in Big5: its second byte is '@'.
      {"Big5: an ASCII ad never matches a second byte", TextEncoding::kBig5, "\xA4\x40@\xA4\x40", "@",
       "\xA4\x40\xA4\x40"},
      {"Big5: a pair never matches across two characters", TextEncoding::kBig5, "\xA4\xA4\x40\xA4\x40", "\xA4\x40",
       "\xA4\xA4\x40"},
      {"UTF-16LE: a unit never matches at an odd offset", TextEncoding::kUtf16Le, std::string("\x00\x41\x41\x00", 4),
       std::string("\x41\x00", 2), std::string("\x00\x41", 2)},
      {"UTF-16BE: a unit never matches at an odd offset", TextEncoding::kUtf16Be, std::string("\x41\x00\x00\x41", 4),
       std::string("\x00\x41", 2), std::string("\x41\x00", 2)},
      // 0x81 0x30 0x81 0x30 is one character; "0" is never found inside it.
      {"GBK: nothing matches inside a four-byte sequence", TextEncoding::kGbk,
       "\x81\x30\x81\x30"
       "0",
       "0", "\x81\x30\x81\x30"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text = row.text;
    EXPECT_EQ(ReplaceAllInPlace(text, 0, row.find, "", row.encoding), 1u);
    EXPECT_EQ(text, row.expected);
  }
}

// A long UTF-16 text where the ad fits at every odd offset: the rejected candidates hand over
// to the linear scan, which keeps to the units as well and finds the one real occurrence.
TEST(EncodingReplaceAll, Utf16LinearScanKeepsToUnits) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += std::string("\x00\x41", 2);  // U+4100 in LE
  text += std::string("\x41\x00", 2);                                   // 'A'
  std::string replaced = text;
  EXPECT_EQ(ReplaceAllInPlace(replaced, 0, std::string("\x41\x00", 2), "", TextEncoding::kUtf16Le), 1u);
  EXPECT_EQ(replaced, text.substr(0, text.size() - 2));
}

TEST(ChapterCleaner, EachEncodingCleanedInItsOwn) {
  struct Row {
    const char* name;
    std::string chapter;
    ChapterEncoding encoding;
    std::string half_delete;  // ad 廣告 deleted, half-width
  };
  const std::string lines = "第一章　Ａ廣告。\r\n說：「好。」\r\n";
  const std::string half = "第一章 A。\r\n說:「好。」\r\n";
  const std::string le = "\xFF\xFE";
  const std::string be = "\xFE\xFF";
  std::string big5;
  for (int i = 0; i < 4; ++i) big5 += lines;
  std::string big5_half;
  for (int i = 0; i < 4; ++i) big5_half += half;
  const std::vector<Row> rows = {
      {"UTF-16LE with its mark", le + In(TextEncoding::kUtf16Le, lines), ChapterEncoding::kUtf16Le,
       le + In(TextEncoding::kUtf16Le, half)},
      {"UTF-16BE with its mark", be + In(TextEncoding::kUtf16Be, lines), ChapterEncoding::kUtf16Be,
       be + In(TextEncoding::kUtf16Be, half)},
      {"UTF-16LE, an odd last byte kept", le + In(TextEncoding::kUtf16Le, lines) + "x", ChapterEncoding::kUtf16Le,
       le + In(TextEncoding::kUtf16Le, half) + "x"},
      {"Big5", In(TextEncoding::kBig5, big5), ChapterEncoding::kBig5, In(TextEncoding::kBig5, big5_half)},
  };
  const ChapterCleaner cleaner({Width::kHalf, false, {"廣告"}});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CleanResult result = cleaner.Clean(row.chapter);
    EXPECT_EQ(result.encoding, row.encoding);
    EXPECT_EQ(result.text, row.half_delete);
    EXPECT_EQ(result.replacements, row.encoding == ChapterEncoding::kBig5 ? 4u : 1u);
  }
}

TEST(ChapterCleaner, AdsInTheChaptersEncodingOrNowhere) {
  std::string big5;
  for (int i = 0; i < 4; ++i) big5 += In(TextEncoding::kBig5, "他說：「這是廣告。」\n");
  // 广告 (simplified) is no Big5 text: it is not looked for there.
  const ChapterCleaner simplified({Width::kFull, false, {"广告"}});
  EXPECT_EQ(simplified.Clean(big5).replacements, 0u);
  // A two-line ad, LF between its lines as the chapter has them.
  const ChapterCleaner two_lines({Width::kFull, false, {"廣告。」\r\n他說"}});
  const CleanResult result = two_lines.Clean(big5);
  EXPECT_EQ(result.encoding, ChapterEncoding::kBig5);
  EXPECT_EQ(result.replacements, 3u);
  // CR LF is told in UTF-16's own units.
  const std::string le = "\xFF\xFE" + In(TextEncoding::kUtf16Le, "甲\r\n乙\r\n甲\r\n乙");
  EXPECT_EQ(ChapterCleaner({Width::kFull, false, {"甲\n乙"}}).Clean(le).replacements, 2u);
}

// Pattern ads and emptied lines follow the chapter's own characters and line breaks.
TEST(ChapterCleaner, PatternAdsAndEmptiedLinesInEveryEncoding) {
  const std::string text = "第一章\r\n今天第3更\r\n正文。今天第12更\r\n";
  const std::string cleaned = "第一章\r\n正文。\r\n";
  const ChapterCleaner cleaner({Width::kKeep, false, {"今天第\\d+更"}, {AdKind::kPattern}, /*delete_lines=*/true});
  const struct {
    TextEncoding encoding;
    std::string mark;
  } rows[] = {{TextEncoding::kUtf16Le, "\xFF\xFE"}, {TextEncoding::kUtf16Be, "\xFE\xFF"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.encoding));
    const CleanResult result = cleaner.Clean(row.mark + In(row.encoding, text));
    EXPECT_EQ(result.replacements, 2u);
    EXPECT_EQ(result.text, row.mark + In(row.encoding, cleaned));
  }
  std::string big5, big5_cleaned;
  for (int i = 0; i < 4; ++i) {
    big5 += "他說：「今天第3更」\n今天第4更\n";
    big5_cleaned += "他說：「」\n";
  }
  const CleanResult result = cleaner.Clean(In(TextEncoding::kBig5, big5));
  EXPECT_EQ(result.encoding, ChapterEncoding::kBig5);
  EXPECT_EQ(result.replacements, 8u);
  EXPECT_EQ(result.text, In(TextEncoding::kBig5, big5_cleaned));
}

// Too few characters to tell Big5 from GBK: cleaned when both readings give the same bytes,
// left alone when they do not.
TEST(ChapterCleaner, UnclearChapterOnlyWhenTheReadingsDiffer) {
  // D5 40, a rare character in either reading.
  const std::string chapter = "\xD5\x40";
  ASSERT_EQ(encoding::DetectEncoding(chapter), ChapterEncoding::kUnclear);
  const CleanResult same = ChapterCleaner({Width::kHalf, false, {"x"}}).Clean(chapter);
  EXPECT_EQ(same.text, chapter);
  EXPECT_EQ(same.encoding, ChapterEncoding::kGbk);
  const std::string with_space = chapter + " ";
  ASSERT_EQ(encoding::DetectEncoding(with_space), ChapterEncoding::kUnclear);
  const CleanDetails differ = ChapterCleaner({Width::kFull, false, {"x"}}).CleanWithDetails(with_space);
  EXPECT_EQ(differ.result.encoding, ChapterEncoding::kUnclear);
  EXPECT_EQ(differ.result.text, with_space);
  EXPECT_EQ(differ.converted, with_space);
}

}  // namespace
}  // namespace velmora::text
