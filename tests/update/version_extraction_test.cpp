// SPDX-License-Identifier: MIT
#include "update/version_extraction.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora::update {
namespace {

using namespace std::string_literals;

struct ExtractCase {
  const char* name;
  std::string text;
  std::string start;
  std::string end;
  std::string expected;
};

// "发布" in GBK: B7 A2 B2 BC. "说明": CB B5 C3 F7.
const ExtractCase kExtractCases[] = {
    {"VersionBeforeSpace", "Velmora v1.04 \xB7\xA2\xB2\xBC", "Velmora ", " ", "v1.04"},
    {"FirstOccurrenceWins", "Velmora v1.04 \xB7\xA2\xB2\xBC Velmora v1.05 \xB7\xA2\xB2\xBC", "Velmora ", " ", "v1.04"},
    {"TwoSpacesGiveEmpty", "Velmora  v1.04 ", "Velmora ", " ", ""},
    {"NoSpaceAfterVersion", "news: Velmora v1.04", "Velmora ", " ", ""},
    {"TextEndsWithStartMarker", "news: Velmora ", "Velmora ", " ", ""},
    {"LineBreakDoesNotEnd", "Velmora v1.04\r\n\xB7\xA2\xB2\xBC \xCB\xB5\xC3\xF7", "Velmora ", " ",
     "v1.04\r\n\xB7\xA2\xB2\xBC"},
    {"TabDoesNotEnd", "Velmora v1.04\tbeta x", "Velmora ", " ", "v1.04\tbeta"},
    // A full-width space (A1 A1) is not the end marker.
    {"FullWidthSpaceDoesNotEnd", "Velmora v1.04\xA1\xA1next x", "Velmora ", " ", "v1.04\xA1\xA1next"},
    {"EmptyText", "", "Velmora ", " ", ""},
    {"StartMarkerAbsent", "Release v1.04 today", "Velmora ", " ", ""},
    {"CaseSensitiveMarker", "velmora v1.04 ", "Velmora ", " ", ""},
    {"MarkerAtVeryStart", "Velmora v1.04 ", "Velmora ", " ", "v1.04"},
    {"VersionKeepsItsCase", "Velmora V1.03 ", "Velmora ", " ", "V1.03"},
    {"GbkVersionText", "Velmora \xD0\xC2\xB0\xE6 x", "Velmora ", " ", "\xD0\xC2\xB0\xE6"},
    // "V" (0x56) and " " (0x20) are valid trail bytes: inside a two-byte character they are not
    // the marker. Here B0 56 is one character, so the first "Velmora " found starts later.
    {"NoMatchOnSecondByte", "\xB0Velmora a \xB0Velmora ", "Velmora ", " ", ""},
    {"MatchAfterDoubleByteCharacter", "\xB0\xA1Velmora v2 ", "Velmora ", " ", "v2"},
    // The space after 0xB0 is that character's second byte, so the version runs on to the next
    // real space.
    {"EndMarkerInsideCharacterSkipped", "Velmora v1\xB0 x y", "Velmora ", " ", "v1\xB0 x"},
    // A lead byte as the text's last byte ends the search without a match.
    {"TrailingLeadByteEndsSearch", "Velmora v1\xB0", "Velmora ", " ", ""},
    {"TextEndsAtZeroByte", "Velmora v1.04\0 rest"s, "Velmora ", " ", ""},
    {"EmptyStartMarkerKeepsAll", "v1.04 x", "", " ", "v1.04"},
    {"MultiByteEndMarker", "Velmora v1.04<br>x", "Velmora ", "<br>", "v1.04"},
};

class ExtractBetweenTest : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractBetweenTest, GivesTheTextBetweenTheMarkers) {
  const ExtractCase& c = GetParam();
  EXPECT_EQ(ExtractBetween(c.text, c.start, c.end), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractBetweenTest, ::testing::ValuesIn(kExtractCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ExtractBetweenTest, LeavesItsInputsAlone) {
  const std::string text = "Velmora v1.04 x";
  const std::string start = "Velmora ";
  const std::string end = " ";
  EXPECT_EQ(ExtractBetween(text, start, end), "v1.04");
  EXPECT_EQ(text, "Velmora v1.04 x");
  EXPECT_EQ(start, "Velmora ");
  EXPECT_EQ(end, " ");
}

struct FindCase {
  const char* name;
  std::string text;
  std::string marker;
  std::optional<std::size_t> expected;
};

const FindCase kFindCases[] = {
    {"AtStart", "ab", "a", 0},
    {"InMiddle", "xxab", "ab", 2},
    {"Absent", "abc", "d", std::nullopt},
    {"MarkerLongerThanText", "ab", "abc", std::nullopt},
    {"MarkerFillsText", "abc", "abc", 0},
    {"AfterTwoByteCharacter", "\xB0\xA1z", "z", 2},
    {"NotOnSecondByte", "\xB0zz", "z", 2},
    {"SecondByteOnlyOccurrence", "\xB0z", "z", std::nullopt},
    {"TwoByteMarker", "a\xB0\xA1", "\xB0\xA1", 1},
    {"TrailingLeadByteComparedBeforeSkip", "ab\xB0", "\xB0", 2},
    {"EmptyMarkerInEmptyText", "", "", 0},
    {"EmptyMarker", "abc", "", 0},
    {"EmptyText", "", "a", std::nullopt},
    {"CaseSensitive", "ABC", "b", std::nullopt},
};

class FindMarkerTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindMarkerTest, FindsOnlyAtCharacterStarts) {
  const FindCase& c = GetParam();
  EXPECT_EQ(FindMarker(c.text, c.marker), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FindMarkerTest, ::testing::ValuesIn(kFindCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace velmora::update
