// SPDX-License-Identifier: MIT
// The character walk of every encoding a chapter comes in: lengths, scalars and ill-formed
// bytes; typed text written exactly in each, and each read back for showing.
#include "encoding/characters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace velmora::encoding {

// Lets GoogleTest print a Character in failure messages as its length in decimal and its scalar in
// hex, such as {2, U+5e7f}.
void PrintTo(const Character& c, std::ostream* os) {
  *os << "{" << c.length << ", U+" << std::hex << static_cast<std::uint32_t>(c.scalar) << "}";
}

namespace {

// One table row: bytes in one encoding, and the characters expected from walking them.
struct WalkRow {
  const char* name;
  TextEncoding encoding;
  std::string text;
  std::vector<Character> characters;  // the walk from offset 0
};

// Each row shows the length each encoding gives a lead byte and where a well-formed or ill-formed
// character stops.
TEST(CharacterAt, WalksEveryEncoding) {
  const std::vector<WalkRow> rows = {
      {"GBK: ASCII and a pair (广)", TextEncoding::kGbk, "a\xB9\xE3", {{1, 'a'}, {2, 0x5E7F}}},
      {"GBK: a four-byte sequence beyond the BMP (U+20000)", TextEncoding::kGbk, "\x95\x32\x82\x36", {{4, 0x20000}}},
      {"GBK: a four-byte sequence beyond U+10FFFF", TextEncoding::kGbk, "\xE4\x30\x81\x30", {{4, kNoScalar}}},
      {"GBK: a lead before a line break is a pair, ill-formed",
       TextEncoding::kGbk,
       "\xB9\nb",
       {{2, kNoScalar}, {1, 'b'}}},
      {"GBK: a lone last lead byte", TextEncoding::kGbk, "a\xB9", {{1, 'a'}, {1, kNoScalar}}},
      {"GBK: a four-byte sequence cut short is two pairs",
       TextEncoding::kGbk,
       "\x81\x30\x81",
       {{2, kNoScalar}, {1, kNoScalar}}},
      {"Big5: 說, the ideographic space, bopomofo",
       TextEncoding::kBig5,
       "\xBB\xA1\xA1\x40\xA3\xA1",
       {{2, 0x8AAA}, {2, 0x3000}, {2, 0x3110}}},
      {"Big5: a second byte Big5 has none of", TextEncoding::kBig5, "\xBB\x90z", {{2, kNoScalar}, {1, 'z'}}},
      {"Big5: no four-byte sequences", TextEncoding::kBig5, "\x81\x30\x81\x30", {{2, kNoScalar}, {2, kNoScalar}}},
      {"UTF-8: ASCII, hanzi, damage",
       TextEncoding::kUtf8,
       "a\xE5\xB9\xBF\xE5\xB9",
       {{1, 'a'}, {3, 0x5E7F}, {2, kNoScalar}}},
      {"UTF-16LE: units and a surrogate pair",
       TextEncoding::kUtf16Le,
       std::string("\x7F\x5E"
                   "a\0\x40\xD8\x00\xDC",
                   8),
       {{2, 0x5E7F}, {2, 'a'}, {4, 0x20000}}},
      {"UTF-16BE: units", TextEncoding::kUtf16Be, std::string("\x5E\x7F\0a", 4), {{2, 0x5E7F}, {2, 'a'}}},
      {"UTF-16LE: a lone low surrogate, a lone high one, an odd last byte",
       TextEncoding::kUtf16Le,
       std::string("\x00\xDC\x00\xD8"
                   "a\0b",
                   7),
       {{2, kNoScalar}, {2, kNoScalar}, {2, 'a'}, {1, kNoScalar}}},
  };
  for (const WalkRow& row : rows) {
    // Tags any failure in this iteration with the row's name, so a broken row can be told from the
    // others.
    SCOPED_TRACE(row.name);
    std::vector<Character> walked;
    // Each step moves on by the length just read, so the walk stops only if CharacterAt never
    // returns length 0. For GBK "a\xB9\xE3", it reads {1, 'a'} at 0, then {2, 0x5E7F} at 1, and
    // ends at 3.
    for (std::size_t pos = 0; pos < row.text.size(); pos += walked.back().length) {
      walked.push_back(CharacterAt(row.encoding, row.text, pos));
    }
    // The whole walk is compared at once, so one wrong length shows up as every later character
    // being shifted.
    EXPECT_EQ(walked, row.characters);
  }
}

// The four-byte sequences of the BMP are read through the code page 54936 table.
TEST(CharacterAt, ReadsGb18030FourByteSequencesOfTheBmp) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test body, so on Windows none of the expectations below run.
  GTEST_SKIP() << "Wine's code page 54936 does not read four-byte sequences";
#endif
  // Offset 0 reads the first four bytes as U+0080.
  EXPECT_EQ(CharacterAt(TextEncoding::kGbk, "\x81\x30\x81\x30\xA8\xA6", 0), (Character{4, 0x80}));
  // From offset 4 of the same buffer, the trailing pair reads as U+00E9, so a four-byte sequence
  // and a pair can sit side by side.
  EXPECT_EQ(CharacterAt(TextEncoding::kGbk, "\x81\x30\x81\x30\xA8\xA6", 4), (Character{2, 0xE9}));
  // Here a four-byte sequence reaches U+FFFF, the last BMP scalar.
  EXPECT_EQ(CharacterAt(TextEncoding::kGbk, "\x84\x31\xA4\x39", 0), (Character{4, 0xFFFF}));
}

// The typed text is UTF-8. The result is either the whole text in the target encoding or nullopt,
// never a partial conversion.
TEST(EncodeExact, WritesTypedTextInEachEncodingOrNothing) {
  EXPECT_EQ(EncodeExact("广告a", TextEncoding::kGbk),
            "\xB9\xE3\xB8\xE6"
            "a");
  EXPECT_EQ(EncodeExact("廣告a", TextEncoding::kBig5),
            "\xBC\x73\xA7\x69"
            "a");
  EXPECT_EQ(EncodeExact("这说", TextEncoding::kBig5), std::nullopt) << "simplified characters Big5 lacks";
  // U+20000 becomes the surrogate pair D840 DC00, which is 40 D8 00 DC in little-endian order.
  EXPECT_EQ(EncodeExact("广\U00020000", TextEncoding::kUtf16Le), std::string("\x7F\x5E\x40\xD8\x00\xDC", 6));
  EXPECT_EQ(EncodeExact("广a", TextEncoding::kUtf16Be), std::string("\x5E\x7F\0a", 4));
  EXPECT_EQ(EncodeExact("\xE5\xB9", TextEncoding::kUtf16Le), std::nullopt) << "typed text that is no UTF-8";
  // Empty input gives an empty string, not nullopt.
  EXPECT_EQ(EncodeExact("", TextEncoding::kBig5), "");
}

TEST(AppendAsUtf8, ReadsEachEncodingWithStandInsForWhatIsNoText) {
  // Each row gives bytes in one encoding and the UTF-8 they should be shown as, with U+FFFD
  // standing for bytes that form no character.
  const struct {
    const char* name;
    TextEncoding encoding;
    std::string text;
    std::string utf8;
  } rows[] = {
      {"Big5, a pair that is none read again from its second byte", TextEncoding::kBig5, "\xBB\xA1\xA1\n",
       "說\uFFFD\n"},
      {"GBK, a four-byte sequence", TextEncoding::kGbk, "\x95\x32\x82\x36\xB9\xE3", "\U00020000广"},
      {"UTF-16LE, a lone surrogate and an odd byte", TextEncoding::kUtf16Le, std::string("\x7F\x5E\x00\xD8z", 5),
       "广\uFFFD\uFFFD"},
      {"UTF-16BE", TextEncoding::kUtf16Be, std::string("\x5E\x7F\0\n", 4), "广\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The output starts non-empty, which checks that AppendAsUtf8 appends after what is already
    // there and does not replace it.
    std::string out = ">";
    AppendAsUtf8(out, row.text, row.encoding);
    EXPECT_EQ(out, ">" + row.utf8);
  }
}

}  // namespace
}  // namespace velmora::encoding
