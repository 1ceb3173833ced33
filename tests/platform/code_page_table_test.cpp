// SPDX-License-Identifier: MIT
// The conversions the program relies on, pinned for every platform it builds for: ICU in the
// Linux build, MultiByteToWideChar / WideCharToMultiByte in the Windows build (run under
// Wine 8). Both builds must clean the same chapter to the same bytes, so every row expects
// the same result on both, except where bytes that are not text at all are read: there each
// platform replaces them in its own way, and the row states what each one gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/code_page.h"

namespace velmora::platform {
namespace {

// What the platform under test gives where the two differ.
template <class Value>
struct PerPlatform {
  Value icu;
  Value win32;
  const Value& here() const {
#ifdef _WIN32
    return win32;
#else
    return icu;
#endif
  }
};

template <class Value>
PerPlatform<Value> Both(Value value) {
  return {value, value};
}

std::string HexBytes(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char byte : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

std::string HexOrRefused(const std::optional<std::string>& bytes) { return bytes ? HexBytes(*bytes) : "refused"; }

std::string HexUnits(std::u16string_view units) {
  std::string out;
  char unit_text[8];
  for (const char16_t unit : units) {
    std::snprintf(unit_text, sizeof unit_text, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(unit));
    out += unit_text;
  }
  return out;
}

// An ad typed as UTF-8, made into the GBK bytes it must match in a GBK chapter: exactly the
// same characters, or nothing at all.
struct AdRow {
  const char* name;
  std::string utf8;
  std::optional<std::string> gbk;
};

const AdRow kAdRows[] = {
    {"Empty", "", ""},
    {"Ascii", "abc 123", "abc 123"},
    {"Hanzi", "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
    {"FullWidthPunctuation",
     "\xEF\xBC\x8C\xE3\x80\x82\xE2\x80\x9C\xE2\x80\x9D\xEF\xBD\x9E\xEF\xBF\xA5\xE3\x80\x80",  // ，。“”～￥ and U+3000
     "\xA3\xAC\xA1\xA3\xA1\xB0\xA1\xB1\xA1\xAB\xA3\xA4\xA1\xA1"},
    {"LineBreaksKept", "a\r\nb\nc", "a\r\nb\nc"},
    {"ZeroByteKept", std::string("a\0b", 3), std::string("a\0b", 3)},
    {"EuroSignIsByte80", "\xE2\x82\xAC", "\x80"},
    {"PrivateUseIsUserDefinedArea", "\xEE\x80\x80", "\xAA\xA1"},                                           // U+E000
    {"LatinLettersGbkHolds", "\xC3\xA9\xC4\x81\xC2\xB7\xE2\x80\x94", "\xA8\xA6\xA8\xA1\xA1\xA4\xA1\xAA"},  // éā·—
    // Characters GBK lacks: refused, never replaced by a look-alike or dropped.
    {"SuperscriptTwoIsNotTwo", "x\xC2\xB2", std::nullopt},
    {"NoBreakSpaceIsNotSpace", "x\xC2\xA0y", std::nullopt},
    {"SoftHyphenIsNotHyphen", "x\xC2\xADy", std::nullopt},
    {"ZeroWidthSpaceNotDropped", "x\xE2\x80\x8By", std::nullopt},
    {"ZeroWidthJoinerNotDropped", "x\xE2\x80\x8Dy", std::nullopt},
    {"ByteOrderMarkNotDropped", "\xEF\xBB\xBFxy", std::nullopt},
    {"VariationSelectorNotDropped", "\xE2\x98\x85\xEF\xB8\x8F", std::nullopt},  // ★ U+FE0F
    {"Emoji", "a\xF0\x9F\x98\x80", std::nullopt},
    {"CjkExtensionB", "\xF0\xA0\x80\x80", std::nullopt},  // U+20000
    {"ReplacementCharacter", "\xEF\xBF\xBD", std::nullopt},
    // Bytes that are not UTF-8 never reach the GBK side as a substitute character.
    {"StrayByteInUtf8", "x\xFFy", std::nullopt},
    {"CutUtf8Character", "\xE4\xB8", std::nullopt},
    {"EncodedSurrogate", "\xED\xA0\x80", std::nullopt},
};

TEST(CodePageTable, AdsBecomeExactlyTheirGbkBytesOrNothing) {
  for (const AdRow& row : kAdRows) {
    EXPECT_EQ(HexOrRefused(Utf8ToGbkExact(row.utf8)), HexOrRefused(row.gbk)) << row.name;
  }
}

// UTF-16 to bytes: the exact form refuses what the code page cannot hold, the substituting
// form (the update page's text) puts one '?' in its place.
struct EncodeRow {
  const char* name;
  std::u16string units;
  int code_page;
  std::optional<std::string> exact;
  std::string substituted;
};

const std::u16string kLoneHigh(1, char16_t{0xD83D});
const std::u16string kLoneLow(1, char16_t{0xDE00});

const EncodeRow kEncodeRows[] = {
    {"GbkHanzi", u"中文", kCodePageGbk, "\xD6\xD0\xCE\xC4", "\xD6\xD0\xCE\xC4"},
    {"GbkSuperscriptTwo", u"x\u00B2", kCodePageGbk, std::nullopt, "x?"},
    {"GbkSoftHyphen", u"a\u00ADb", kCodePageGbk, std::nullopt, "a?b"},
    {"GbkZeroWidthSpace", u"a\u200Bb", kCodePageGbk, std::nullopt, "a?b"},
    {"GbkByteOrderMark", u"\uFEFFab", kCodePageGbk, std::nullopt, "?ab"},
    // One character beyond U+FFFF is one '?', though it takes two UTF-16 units; the Win32
    // call alone gives "??" under Wine.
    {"GbkEmojiIsOneQuestionMark", u"a\U0001F600b", kCodePageGbk, std::nullopt, "a?b"},
    {"GbkLoneHighSurrogate", u"a" + kLoneHigh + u"b", kCodePageGbk, std::nullopt, "a?b"},
    {"GbkLoneLowSurrogateAtEnd", u"a" + kLoneLow, kCodePageGbk, std::nullopt, "a?"},
    {"Utf8Emoji", u"x\U0001F600y", kCodePageUtf8, "x\xF0\x9F\x98\x80y", "x\xF0\x9F\x98\x80y"},
    {"Utf8ZeroWidthSpaceKept", u"x\u200By", kCodePageUtf8, "x\xE2\x80\x8By", "x\xE2\x80\x8By"},
    // Not a character at all: the Win32 call alone gives U+FFFD (EF BF BD).
    {"Utf8LoneHighSurrogate", u"a" + kLoneHigh + u"b", kCodePageUtf8, std::nullopt, "a?b"},
    {"Utf8LoneLowSurrogateAtEnd", u"a" + kLoneLow, kCodePageUtf8, std::nullopt, "a?"},
};

TEST(CodePageTable, EncodingRefusesOrSubstitutesWhatTheCodePageLacks) {
  for (const EncodeRow& row : kEncodeRows) {
    EXPECT_EQ(HexOrRefused(EncodeCodePageExact(row.units, row.code_page)), HexOrRefused(row.exact)) << row.name;
    EXPECT_EQ(HexOrRefused(EncodeCodePage(row.units, row.code_page)), HexBytes(row.substituted)) << row.name;
  }
}

// GBK bytes made readable (file names, the update page's version): valid GBK the same on both
// platforms; a lead byte without a valid second byte each platform replaces its own way.
struct GbkRow {
  const char* name;
  std::string gbk;
  PerPlatform<std::string> utf8;
};

const GbkRow kGbkRows[] = {
    {"Hanzi", "\xD6\xD0\xCE\xC4!", Both<std::string>("\xE4\xB8\xAD\xE6\x96\x87!")},
    {"Byte80IsEuroSign", "\x80", Both<std::string>("\xE2\x82\xAC")},
    {"ByteFFIsPrivateUse", "\xFF", Both<std::string>("\xEF\xA3\xB5")},  // U+F8F5
    {"IdeographicSpace", "\xA1\xA1", Both<std::string>("\xE3\x80\x80")},
    {"ZeroByteKept", std::string("a\0b", 3), Both(std::string("a\0b", 3))},
    // ICU: U+FFFD for the lead byte; Wine: '?'.
    {"LeadByteAtEnd", "a\x81", {"a\xEF\xBF\xBD", "a?"}},
    // ICU keeps the second byte as a character of its own; Wine takes both bytes as one '?',
    // a line break after the lead byte included.
    {"LeadByteBeforeDel", "\x81\x7F", {"\xEF\xBF\xBD\x7F", "?"}},
    {"LeadByteBeforeLineBreak", "\x81\n", {"\xEF\xBF\xBD\n", "?"}},
    {"FourByteGb18030Sequence", "\x81\x30\x81\x30", {"\xEF\xBF\xBD\x30\xEF\xBF\xBD\x30", "??"}},
};

TEST(CodePageTable, GbkMadeReadable) {
  for (const GbkRow& row : kGbkRows) {
    EXPECT_EQ(HexBytes(GbkToUtf8(row.gbk)), HexBytes(row.utf8.here())) << row.name;
  }
}

// UTF-8 bytes read as UTF-16 (the update page): each platform puts U+FFFD for bytes that are
// not UTF-8, but not always as many.
struct Utf8Row {
  const char* name;
  std::string utf8;
  PerPlatform<std::u16string> units;
};

const Utf8Row kUtf8Rows[] = {
    {"Hanzi", "\xE4\xB8\xAD\xE6\x96\x87", Both<std::u16string>(u"中文")},
    {"EmojiIsASurrogatePair", "\xF0\x9F\x98\x80", Both<std::u16string>(u"\U0001F600")},
    {"ByteOrderMarkKept", "\xEF\xBB\xBFx", Both<std::u16string>(u"\uFEFFx")},
    {"StrayContinuationByte", "x\x80y", Both<std::u16string>(u"x\uFFFDy")},
    {"CutAtEnd", "a\xE4\xB8", Both<std::u16string>(u"a\uFFFD")},
    // ICU puts one U+FFFD for each byte, Wine fewer.
    {"OverlongSlash", "\xE0\x80\xAF", {u"\uFFFD\uFFFD\uFFFD", u"\uFFFD\uFFFD"}},
    {"EncodedSurrogate", "\xED\xA0\x80", {u"\uFFFD\uFFFD\uFFFD", u"\uFFFD\uFFFD"}},
    {"BeyondU10FFFF", "\xF4\x90\x80\x80", {u"\uFFFD\uFFFD\uFFFD\uFFFD", u"\uFFFD\uFFFD\uFFFD"}},
};

TEST(CodePageTable, Utf8Decoded) {
  for (const Utf8Row& row : kUtf8Rows) {
    const std::optional<std::u16string> units = DecodeCodePage(row.utf8, kCodePageUtf8);
    ASSERT_TRUE(units.has_value()) << row.name;
    EXPECT_EQ(HexUnits(*units), HexUnits(row.units.here())) << row.name;
  }
}

// Only the code pages the program meets (UTF-8, GBK, Big5, GB18030), though the system knows more.
TEST(CodePageTable, OtherCodePagesAreUnknown) {
  for (const int code_page : {0, 1252, 932, 12345}) {
    EXPECT_EQ(DecodeCodePage("abc", code_page), std::nullopt) << code_page;
    EXPECT_EQ(EncodeCodePage(u"abc", code_page), std::nullopt) << code_page;
    EXPECT_EQ(EncodeCodePageExact(u"abc", code_page), std::nullopt) << code_page;
  }
}

// Every character of the BMP the exact GBK encoding accepts comes back as itself: no
// look-alike, nothing dropped. Both platforms accept the same number of characters.
TEST(CodePageTable, ExactGbkEncodingRoundTripsEveryCharacterItAccepts) {
  int accepted = 0;
  for (char32_t code = 1; code <= 0xFFFF; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    const std::u16string unit(1, static_cast<char16_t>(code));
    const std::optional<std::string> gbk = EncodeCodePageExact(unit, kCodePageGbk);
    if (!gbk) continue;
    ++accepted;
    ASSERT_EQ(HexUnits(DecodeCodePage(*gbk, kCodePageGbk).value_or(u"")), HexUnits(unit)) << "GBK " << HexBytes(*gbk);
  }
  EXPECT_EQ(accepted, 24069);
}

}  // namespace
}  // namespace velmora::platform
