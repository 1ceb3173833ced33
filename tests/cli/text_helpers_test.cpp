/*
 * Tests the UTF-8 and GBK byte helpers. Utf8SequenceLength and IsValidUtf8 must agree on which
 * one-sequence strings are well-formed. AppendUtf8 and DecodeUtf8 must round-trip code points at
 * each encoded-length boundary. GBK decoding must either convert exactly or report the first bad
 * pair with its offset.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/gbk.h"
#include "cli/utf8.h"

namespace velmora::cli {
namespace {

TEST(Utf8, SequenceLengths) {
  struct Row {
    const char* name;
    std::string bytes;
    std::size_t length;
  };
  // Each string holds at most one sequence, so a length of 0 and invalidity go together. The rows
  // cover overlong forms, a surrogate, a code point past the maximum, a stray continuation byte
  // and a sequence cut short by the end.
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
    EXPECT_EQ(IsValidUtf8(row.bytes), row.length != 0);
  }
}

TEST(Utf8, DecodeAndAppendRoundTrip) {
  // The values sit at each change in encoded length (0x7F/0x80, 0x7FF/0x800, 0xFFFF/0x10000), plus
  // zero and the largest code point.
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
  // The cut three-byte sequence decodes to U+FFFD and advances only one byte, so the next call
  // starts at the continuation byte.
  EXPECT_EQ(DecodeUtf8(bad, pos), kReplacementCharacter);
  EXPECT_EQ(pos, 1u);
  std::string surrogate;
  // A surrogate cannot be written as UTF-8, so AppendUtf8 writes the replacement character's three
  // bytes instead.
  AppendUtf8(surrogate, 0xD800);
  EXPECT_EQ(surrogate, "\xEF\xBF\xBD");
}

TEST(Gbk, ExactDecoding) {
  EXPECT_EQ(GbkToUtf8Exact("\xB9\xE3\xB8\xE6"
                           "ab"),
            "广告ab");
  EXPECT_EQ(GbkToUtf8Exact("\x80"), "€");
  EXPECT_EQ(GbkToUtf8Exact(""), "");
  // A bad pair or a lone lead byte makes the exact conversion give an empty result instead of
  // partial text.
  EXPECT_FALSE(GbkToUtf8Exact("ab\x81\x20"));
  EXPECT_FALSE(GbkToUtf8Exact("\xB9"));

  const GbkFault fault = FirstGbkFault(
      "\xB9\xE3"
      "a\x81\x7F"
      "b");
  // Two bytes of 广 and then "a" put the bad pair at offset 3.
  EXPECT_EQ(fault.offset, 3u);
  EXPECT_EQ(fault.bytes, "\x81\x7F");
  const GbkFault lone = FirstGbkFault("a\xB9");
  EXPECT_EQ(lone.offset, 1u);
  EXPECT_EQ(lone.bytes, "\xB9");
  // When no fault is found, the bytes are empty.
  EXPECT_TRUE(FirstGbkFault("\xB9\xE3").bytes.empty());
}

}  // namespace
}  // namespace velmora::cli
