// SPDX-License-Identifier: MIT
#include "platform/code_page.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <string>
#include <vector>

namespace velmora::platform {
namespace {

TEST(CodePage, Utf8ToGbkKnownCharacters) {
  EXPECT_EQ(Utf8ToGbkExact("\xE4\xB8\xAD\xE6\x96\x87"), std::optional<std::string>("\xD6\xD0\xCE\xC4"));
  EXPECT_EQ(Utf8ToGbkExact("abc"), std::optional<std::string>("abc"));
  EXPECT_EQ(Utf8ToGbkExact(""), std::optional<std::string>(""));
}

TEST(CodePage, ExactEncodingRefusesWhatGbkLacks) {
  // U+1F600 (an emoji) has no GBK form.
  EXPECT_EQ(Utf8ToGbkExact("a\xF0\x9F\x98\x80"), std::nullopt);
}

TEST(CodePage, SubstitutingEncodingUsesQuestionMark) {
  EXPECT_EQ(EncodeCodePage(u"a\U0001F600b", kCodePageGbk), std::optional<std::string>("a?b"));
}

// Characters GBK lacks that ICU would otherwise drop without a word, because Unicode calls
// them default-ignorable: an ad holding one must match nothing in a GBK chapter, and the
// update check shows '?' for it like for any other.
TEST(CodePage, IgnorableCharactersGbkLacksAreRefusedNotDropped) {
  struct Row {
    const char* name;
    std::u16string character;
  };
  const std::vector<Row> rows = {
      {"zero width space U+200B", u"\u200B"},
      {"zero width non-joiner U+200C", u"\u200C"},
      {"zero width joiner U+200D", u"\u200D"},
      {"soft hyphen U+00AD", u"\u00AD"},
      {"variation selector-16 U+FE0F", u"\uFE0F"},
      {"zero width no-break space U+FEFF", u"\uFEFF"},
      {"word joiner U+2060", u"\u2060"},
      {"combining grapheme joiner U+034F", u"\u034F"},
      {"Hangul filler U+3164", u"\u3164"},
      {"language tag U+E0001", u"\U000E0001"},
      {"an emoji, not ignorable, for comparison", u"\U0001F600"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::u16string ad = u"\u5E7F" + row.character + u"\u544A";  // 广 … 告
    EXPECT_EQ(EncodeCodePageExact(ad, kCodePageGbk), std::nullopt);
    EXPECT_EQ(EncodeCodePage(ad, kCodePageGbk), std::optional<std::string>("\xB9\xE3?\xB8\xE6"));
    EXPECT_EQ(Utf8ToGbkExact(*EncodeCodePage(ad, kCodePageUtf8)), std::nullopt);
  }
}

// Every default-ignorable code point: GBK holds it (and then the bytes decode back to it),
// or the exact conversion refuses it and the substituting one gives '?'.
TEST(CodePage, EveryDefaultIgnorableCodePoint) {
  int refused = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (!u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) continue;
    std::u16string units;
    if (c > 0xFFFF) {
      units = {static_cast<char16_t>(U16_LEAD(c)), static_cast<char16_t>(U16_TRAIL(c))};
    } else {
      units = {static_cast<char16_t>(c)};
    }
    const std::optional<std::string> exact = EncodeCodePageExact(units, kCodePageGbk);
    if (exact) {
      EXPECT_EQ(DecodeCodePage(*exact, kCodePageGbk), units) << "U+" << std::hex << c;
    } else {
      ++refused;
      EXPECT_EQ(EncodeCodePage(units, kCodePageGbk), std::optional<std::string>("?")) << "U+" << std::hex << c;
    }
  }
  EXPECT_GT(refused, 4000);
}

TEST(CodePage, GbkToUtf8) {
  EXPECT_EQ(GbkToUtf8("\xD6\xD0\xCE\xC4!"), "\xE4\xB8\xAD\xE6\x96\x87!");
  // The Windows table maps 0x80 to the euro sign.
  EXPECT_EQ(GbkToUtf8("\x80"), "\xE2\x82\xAC");
}

TEST(CodePage, UnknownCodePage) {
  EXPECT_EQ(DecodeCodePage("abc", 1252), std::nullopt);
  EXPECT_EQ(EncodeCodePage(u"abc", 12345), std::nullopt);
}

}  // namespace
}  // namespace velmora::platform
