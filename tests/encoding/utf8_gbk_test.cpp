// SPDX-License-Identifier: MIT
// The encodings' walks and checks: UTF-8 characters, the classic GBK walk and exact GBK, the
// NUL rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "encoding/gbk.h"
#include "encoding/nul.h"
#include "encoding/utf8.h"
#include "platform/code_page.h"

namespace velmora::encoding {
namespace {

// What a reader gets of a GBK pair: code page 936's character, or where that is a private-use
// one, GB18030's when it has a character there (A2E3, the euro sign).
std::optional<std::string> ReadPair(const std::string& pair) {
  std::optional<std::string> exact = GbkToUtf8Exact(pair);
  if (!exact) return exact;
  std::size_t pos = 0;
  const char32_t c = DecodeUtf8(*exact, pos);
  if (c < 0xE000 || c > 0xF8FF) return exact;
  const std::optional<std::u16string> units = platform::DecodeCodePage(pair, platform::kCodePageGb18030);
  if (!units || units->size() != 1 || ((*units)[0] >= 0xE000 && (*units)[0] <= 0xF8FF)) return exact;
  std::string read;
  AppendUtf8(read, (*units)[0]);
  return read;
}

TEST(Utf8, SequenceLengths) {
  struct Row {
    const char* name;
    std::string bytes;
    std::size_t length;
  };
  const std::vector<Row> rows = {
      {"ASCII", "a", 1},
      {"two bytes", "\xC3\xA9", 2},
      {"three bytes", "\xE4\xB8\x80", 3},
      {"four bytes", "\xF0\x9F\x98\x80", 4},
      {"overlong two-byte", "\xC0\xAF", 0},
      {"overlong three-byte", "\xE0\x80\xAF", 0},
      {"surrogate", "\xED\xA0\x80", 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"stray continuation byte", "\x80", 0},
      {"cut by the end", "\xE4\xB8", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Utf8SequenceLength(row.bytes, 0), row.length);
    EXPECT_EQ(IsWellFormedUtf8(row.bytes), row.length != 0);
  }
}

TEST(Utf8, WellFormedTexts) {
  struct Row {
    const char* name;
    std::string bytes;
    bool well_formed;
  };
  const std::vector<Row> rows = {
      {"empty", "", true},
      {"a path", "/home/小说/a.txt", true},
      {"GBK", "\xB5\xDA\xD2\xBB\xD5\xC2", false},
      {"GBK that reads as UTF-8", "\xD0\xA1\xCB\xB5", true},  // 小说 in GBK
      {"damage after good text", "第\xE5\xB0", false},
  };
  for (const Row& row : rows) EXPECT_EQ(IsWellFormedUtf8(row.bytes), row.well_formed) << row.name;
}

TEST(Utf8, DecodeAndAppendRoundTrip) {
  for (char32_t c : {U'\0', U'a', U'\x7F', U'\x80', U'\x7FF', U'\x800', U'第', U'\xFFFF', U'\x10000', U'\x10FFFF'}) {
    std::string bytes;
    AppendUtf8(bytes, c);
    std::size_t pos = 0;
    EXPECT_EQ(DecodeUtf8(bytes, pos), c);
    EXPECT_EQ(pos, bytes.size());
  }
  // An ill-formed byte gives U+FFFD and the walk moves on by one byte.
  const std::string bad =
      "\xE4\xB8"
      "a";
  std::size_t pos = 0;
  EXPECT_EQ(DecodeUtf8(bad, pos), kReplacementCharacter);
  EXPECT_EQ(pos, 1u);
  std::string surrogate;
  AppendUtf8(surrogate, 0xD800);
  EXPECT_EQ(surrogate, "\xEF\xBF\xBD");
}

TEST(Gbk, ExactDecoding) {
  EXPECT_EQ(GbkToUtf8Exact("\xB9\xE3\xB8\xE6"
                           "ab"),
            "广告ab");
  EXPECT_EQ(GbkToUtf8Exact("\x80"), "€");
  EXPECT_EQ(GbkToUtf8Exact(""), "");
  EXPECT_FALSE(GbkToUtf8Exact("ab\x81\x20"));
  EXPECT_FALSE(GbkToUtf8Exact("\xB9"));

  const GbkFault fault = FirstGbkFault(
      "\xB9\xE3"
      "a\x81\x7F"
      "b");
  EXPECT_EQ(fault.offset, 3u);
  EXPECT_EQ(fault.bytes, "\x81\x7F");
  const GbkFault lone = FirstGbkFault("a\xB9");
  EXPECT_EQ(lone.offset, 1u);
  EXPECT_EQ(lone.bytes, "\xB9");
  EXPECT_TRUE(FirstGbkFault("\xB9\xE3").bytes.empty());
}

TEST(Gbk, TheClassicWalk) {
  struct Row {
    const char* name;
    std::string text;
    std::size_t characters;
    std::size_t bytes;
  };
  const std::vector<Row> rows = {
      {"ASCII", "abc", 2, 2},
      {"two-byte characters", "\xB5\xDA\xD2\xBB", 1, 2},
      {"any byte after a lead",
       "\x81\x20"
       "x",
       1, 2},
      {"a lead byte at the end stands alone", "a\xB5", 2, 2},
      {"more characters than the text has",
       "\xB5\xDA"
       "a",
       9, 3},
      {"none", "\xB5\xDA", 0, 0},
  };
  for (const Row& row : rows) EXPECT_EQ(GbkPrefixBytes(row.text, row.characters), row.bytes) << row.name;
  EXPECT_EQ(GbkCharacterLength("\xB5", 0), 1u);
  EXPECT_EQ(GbkCharacterLength("\xB5\xDA", 0), 2u);
}

TEST(Nul, ATextEndsAtItsFirstNul) {
  EXPECT_EQ(UpToFirstNul(std::string("ab\0cd\0", 6)), "ab");
  EXPECT_EQ(UpToFirstNul(std::string("\0a", 2)), "");
  EXPECT_EQ(UpToFirstNul("abc"), "abc");
  EXPECT_TRUE(HoldsNul(std::string("ab\0", 3)));
  EXPECT_FALSE(HoldsNul("abc"));
  EXPECT_FALSE(HoldsNul(""));
}

// Every pair reads as the exact conversion reads it; what is no character reads as U+FFFD,
// the byte after a lead byte that cannot take it read again on its own.
TEST(AppendGbkForReading, AgreesWithTheExactConversionAndMarksTheRest) {
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      std::string read;
      AppendGbkForReading(read, pair);
      if (const std::optional<std::string> exact = ReadPair(pair)) {
        ASSERT_EQ(read, *exact) << std::hex << lead << " " << trail;
      } else {
        ASSERT_TRUE(read.starts_with("\xEF\xBF\xBD")) << std::hex << lead << " " << trail;
      }
    }
  }
  struct Row {
    const char* name;
    std::string gbk;
    std::string read;
  };
  const std::vector<Row> rows = {
      {"text", "\xB9\xE3\xB8\xE6 ok\r\n", "广告 ok\r\n"},
      {"euro sign",
       "\x80"
       "5",
       "€5"},
      {"a lead byte before a control byte", "\xB9\x1B[2J", "\xEF\xBF\xBD\x1B[2J"},
      {"a lead byte before DEL", "\x81\x7F", "\xEF\xBF\xBD\x7F"},
      {"0xFF",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"a lead byte at the end", "ab\xB9", "ab\xEF\xBF\xBD"},
      // Three bytes read for every byte: more than the room made for a text at first.
      {"a long run of bytes that are none", std::string(5000, '\xFF') + "\xB9\xE3",
       [] {
         std::string marks;
         for (int i = 0; i < 5000; ++i) marks += "\xEF\xBF\xBD";
         return marks + "广";
       }()},
  };
  for (const Row& row : rows) {
    std::string read = ">";
    AppendGbkForReading(read, row.gbk);
    EXPECT_EQ(read, ">" + row.read) << row.name;
  }
}

// The same in one long text, as a chapter is read: every pair of the code page, between runs of
// ASCII of every length around the eight bytes read at a time, reads as the exact conversion
// of each piece.
TEST(AppendGbkForReading, ReadsALongTextAsTheExactConversionOfItsPieces) {
  const std::vector<std::string> between = {"", "a", "\r\n", "abcdefg", "abcdefgh", "abcdefghi\n", "0123456789abcdef"};
  std::string gbk;
  std::string expected;
  std::size_t pairs = 0;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      const std::optional<std::string> exact = ReadPair(pair);
      if (!exact) continue;
      const std::string& ascii = between[pairs++ % between.size()];
      gbk += ascii + pair;
      expected += ascii + *exact;
    }
  }
  ASSERT_GT(pairs, 20000u);
  std::string read;
  AppendGbkForReading(read, gbk);
  ASSERT_EQ(read.size(), expected.size());
  EXPECT_TRUE(read == expected) << "first difference at byte "
                                << std::mismatch(read.begin(), read.end(), expected.begin()).first - read.begin();
}

}  // namespace
}  // namespace velmora::encoding
