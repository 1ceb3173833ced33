// SPDX-License-Identifier: MIT
#include "update/page_text.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::update {
namespace {

using namespace std::string_literals;

struct PageCase {
  const char* name;
  std::string body;
  std::string expected_gbk;
};

const PageCase kPageCases[] = {
    {"Ascii", "abc", "abc"},
    {"Chinese", "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
    {"CutAtZeroByte", "ab\0\xE4\xB8\xAD"s, "ab"},
    {"ZeroByteFirst", "\0abc"s, ""},
    {"Empty", "", ""},
    // Thai U+0E01 (E0 B8 81) is not in GBK.
    {"CharacterGbkLacks", "a\xE0\xB8\x81!", "a?!"},
    // U+1F600 (a UTF-8 four-byte sequence, a surrogate pair in UTF-16) is not in GBK either.
    {"OutsideBasicPlane", "a\xF0\x9F\x98\x80z", "a?z"},
    {"FullWidthPunctuation", "\xEF\xBC\x9A\xEF\xBC\x81", "\xA3\xBA\xA3\xA1"},
    {"EuroSignInWindowsTable", "\xE2\x82\xAC", "\x80"},
    // A lone continuation byte is not UTF-8; the letters around it survive.
    {"InvalidUtf8KeepsAscii", "a\x80z", "a?z"},
    {"TruncatedSequenceKeepsNextAscii", "Velmora \xE4\xB8 v1", "Velmora ? v1"},
    {"LineBreaksKept", "a\r\nb", "a\r\nb"},
    {"MarkerAndVersion", "Velmora v1.04 \xE5\x8F\x91\xE5\xB8\x83", "Velmora v1.04 \xB7\xA2\xB2\xBC"},
};

class PageBytesToTextTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageBytesToTextTest, GivesGbkText) {
  const PageCase& c = GetParam();
  EXPECT_EQ(PageBytesToText(c.body), c.expected_gbk);
}

INSTANTIATE_TEST_SUITE_P(Cases, PageBytesToTextTest, ::testing::ValuesIn(kPageCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct ToUtf16Case {
  const char* name;
  std::string text;
  int code_page;
  std::string expected_units;
};

const ToUtf16Case kToUtf16Cases[] = {
    {"AsciiLowByteFirst", "ab", 65001, "a\0b\0\0\0"s},
    {"EmptyTextIsTheZeroUnit", "", 65001, "\0\0"s},
    {"Utf8Chinese", "\xE4\xB8\xAD", 65001, "\x2D\x4E\0\0"s},
    {"GbkChinese", "\xD6\xD0", 936, "\x2D\x4E\0\0"s},
    {"SurrogatePair", "\xF0\x9F\x98\x80", 65001, "\x3D\xD8\x00\xDE\0\0"s},
    {"CutAtZeroByte", "a\0b"s, 65001, "a\0\0\0"s},
    {"UnknownCodePage", "ab", 1252, ""},
};

class MultiByteToUtf16Test : public ::testing::TestWithParam<ToUtf16Case> {};

TEST_P(MultiByteToUtf16Test, GivesLittleEndianUnitsEndingInZero) {
  const ToUtf16Case& c = GetParam();
  EXPECT_EQ(MultiByteToUtf16(c.text, c.code_page), c.expected_units);
}

INSTANTIATE_TEST_SUITE_P(Cases, MultiByteToUtf16Test, ::testing::ValuesIn(kToUtf16Cases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(MultiByteToUtf16Test, ReadsUtf8WhenNoCodePageIsGiven) {
  EXPECT_EQ(MultiByteToUtf16("\xE4\xB8\xAD"), "\x2D\x4E\0\0"s);
}

struct FromUtf16Case {
  const char* name;
  std::string units;
  int code_page;
  std::string expected_text;
};

const FromUtf16Case kFromUtf16Cases[] = {
    {"ToGbk", "\x2D\x4E\x87\x65\0\0"s, 936, "\xD6\xD0\xCE\xC4"},
    {"ToUtf8", "\x2D\x4E\0\0"s, 65001, "\xE4\xB8\xAD"},
    {"StopsAtFirstZeroUnit", "a\0\0\0b\0\0\0"s, 936, "a"},
    // A zero byte that is only half of a unit (U+0100) does not end the units.
    {"ZeroHighByteIsNotTheEnd",
     "\0\x01"
     "a\0\0\0"s,
     65001,
     "\xC4\x80"
     "a"},
    {"NoZeroUnitTakesAll", "a\0b\0"s, 936, "ab"},
    {"OddLastByteIgnored", "a\0b"s, 936, "a"},
    {"EmptyBlock", "", 936, ""},
    {"OnlyTheZeroUnit", "\0\0"s, 936, ""},
    {"CharacterGbkLacks", "\x01\x0E\0\0"s, 936, "?"},
    {"LoneSurrogate", "a\0\x3D\xD8z\0\0\0"s, 936, "a?z"},
    {"UnknownCodePage", "a\0\0\0"s, 1252, ""},
};

class Utf16ToMultiByteTest : public ::testing::TestWithParam<FromUtf16Case> {};

TEST_P(Utf16ToMultiByteTest, GivesTheConvertedText) {
  const FromUtf16Case& c = GetParam();
  EXPECT_EQ(Utf16ToMultiByte(c.units, c.code_page), c.expected_text);
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf16ToMultiByteTest, ::testing::ValuesIn(kFromUtf16Cases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(PageTextTest, RoundTripThroughUtf16KeepsEveryGbkCharacterOfAPage) {
  // Every two-byte GBK character of the row B0A1..B0FE survives GBK -> UTF-16 -> GBK.
  std::string row;
  for (int trail = 0xA1; trail <= 0xFE; ++trail) {
    row.push_back(static_cast<char>(0xB0));
    row.push_back(static_cast<char>(trail));
  }
  EXPECT_EQ(Utf16ToMultiByte(MultiByteToUtf16(row, 936), 936), row);
}

}  // namespace
}  // namespace velmora::update
