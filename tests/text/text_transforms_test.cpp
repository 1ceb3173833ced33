// SPDX-License-Identifier: MIT
#include "text/text_transforms.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encoding/utf8.h"
#include "platform/code_page.h"

namespace velmora::text {
namespace {

using encoding::IsWellFormedUtf8;
using encoding::NextUtf8Unit;
using encoding::Utf8Unit;
using encoding::Utf8UnitKind;

// Builds a byte string from int values so raw GBK bytes can be written without escape sequences
// running into the letters after them. Each value is narrowed to char, so B({0xA3, 0x21 + 0x80})
// gives the two bytes A3 A1.
std::string B(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// Reference model: the conversion tables and the replacement algorithm written out
// character by character, as plainly as possible. Only 0x81-0xFE lead a pair; 0x80 and 0xFF
// are bytes of their own, and a lone lead byte at the end stays.
bool Leads(char c) { return static_cast<unsigned char>(c) >= 0x81 && static_cast<unsigned char>(c) <= 0xFE; }

// Reference for ToHalfWidth. It treats any lead byte 0x81-0xFE that has a byte after it as a pair,
// whatever that second byte is, so a trail in the ASCII range is never read as a character of its
// own.
std::string ModelHalf(std::string_view t) {
  std::string out;
  for (std::size_t i = 0; i < t.size();) {
    const auto lead = static_cast<unsigned char>(t[i]);
    // A non-lead byte (ASCII, 0x80, 0xFF) or a lead byte with nothing after it is copied alone and
    // the walk moves one byte.
    if (!Leads(t[i]) || i + 1 == t.size()) {
      out.push_back(t[i++]);
      continue;
    }
    const auto trail = static_cast<unsigned char>(t[i + 1]);
    // Row A3 maps onto ASCII by dropping 0x80 from the trail. For example, A3 C1 gives 0x41 'A',
    // A3 A4 gives '$' and A3 FE gives '~'. The trails A0 and FF fall outside the range, so those
    // pairs stay.
    if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
      out.push_back(static_cast<char>(trail - 0x80));
    } else if (lead == 0xA1 && trail == 0xA1) {
      out.push_back(' ');
    } else if (lead == 0xA1 && trail == 0xAB) {
      out.push_back('~');
    } else if (lead == 0xA1 && (trail == 0xEE || trail == 0xEF)) {
      out.push_back('*');
    } else {
      // Every other pair, including hanzi and A1 characters not named above, is copied whole; the
      // walk then steps two bytes.
      out.append(t.substr(i, 2));
    }
    i += 2;
  }
  return out;
}

// Reference for ToFullWidth. Pairs pass unchanged. Printable ASCII 0x21-0x7D becomes A3 followed
// by (c + 0x80); space becomes A1 A1 and '~' becomes A1 AB. Control bytes and DEL 0x7F are kept.
std::string ModelFull(std::string_view t) {
  std::string out;
  for (std::size_t i = 0; i < t.size();) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (Leads(t[i]) && i + 1 < t.size()) {
      out.append(t.substr(i, 2));
      i += 2;
      continue;
    }
    // A byte of 0x80 or more reaching this point is 0x80, 0xFF or a last lead byte with no trail;
    // each is copied alone.
    if (c >= 0x80) {
      out.push_back(t[i++]);
      continue;
    }
    if (c == 0x20) {
      out += B({0xA1, 0xA1});
    } else if (c == 0x7E) {
      out += B({0xA1, 0xAB});
    } else if (c > 0x20 && c < 0x7E) {
      // For example, '!' (0x21) gives A3 A1 and 'A' (0x41) gives A3 C1. The int sum is narrowed
      // inside B.
      out += B({0xA3, c + 0x80});
    } else {
      out.push_back(t[i]);
    }
    ++i;
  }
  return out;
}

// Reference for ReplaceAll. It finds leftmost, non-overlapping matches and tries them only at
// character starts. On a miss the cursor skips a whole pair, so a find is never tested from a
// trail byte. An empty text or an empty find gives a plain copy with the count at zero.
std::string ModelReplace(std::string_view text, std::string_view find, std::string_view replacement,
                         std::size_t* count) {
  *count = 0;
  if (text.empty() || find.empty()) return std::string(text);
  std::string out;
  std::size_t cursor = 0;
  while (text.size() - cursor >= find.size()) {
    if (text.substr(cursor, find.size()) == find) {
      out.append(replacement);
      cursor += find.size();
      ++*count;
    } else {
      // A lead byte in the last position has no trail, so it counts as one byte. This keeps the
      // cursor from going past the end.
      const bool lead = Leads(text[cursor]) && cursor + 1 < text.size();
      const std::size_t length = lead ? 2 : 1;
      out.append(text.substr(cursor, length));
      cursor += length;
    }
  }
  // Any tail shorter than the find is appended unsearched, such as the lone B0 in the row "lone
  // lead byte kept at the end".
  if (cursor < text.size()) out.append(text.substr(cursor));
  return out;
}

// Goes through every single byte except 0x00. Alone, 0x81-0xFE is a lead with no trail, and 0x80
// and 0xFF are bytes of their own, so all of them stay in both widths.
TEST(WidthConversion, EveryOneByteCharacter) {
  for (int c = 0x01; c <= 0xFF; ++c) {
    SCOPED_TRACE(c);
    const std::string one = B({c});
    if (c >= 0x80) {
      EXPECT_EQ(ToHalfWidth(one), one) << "a lone lead byte, 0x80 and 0xFF are kept";
      EXPECT_EQ(ToFullWidth(one), one);
      continue;
    }
    EXPECT_EQ(ToHalfWidth(one), one);
    std::string full = one;  // control bytes and DEL
    if (c == 0x20) full = B({0xA1, 0xA1});
    if (c > 0x20 && c < 0x7E) full = B({0xA3, c + 0x80});
    if (c == 0x7E) full = B({0xA1, 0xAB});
    EXPECT_EQ(ToFullWidth(one), full);
    EXPECT_EQ(ToHalfWidth(ToFullWidth(one)), one) << "round trip of a one-byte character";
  }
}

// A3 followed by any byte forms a pair, even when that byte is in the ASCII range. The full-width
// conversion therefore never splits it off and converts it.
TEST(WidthConversion, RowA3ToHalfWidthOverEverySecondByte) {
  for (int trail = 0x01; trail <= 0xFF; ++trail) {
    SCOPED_TRACE(trail);
    const std::string ch = B({0xA3, trail});
    const bool full_width_form = trail >= 0xA1 && trail <= 0xFE;  // 0xA3 0xA0 and 0xA3 0xFF lie outside
    EXPECT_EQ(ToHalfWidth(ch), full_width_form ? B({trail - 0x80}) : ch);
    EXPECT_EQ(ToFullWidth(ch), ch) << "two-byte characters pass the full-width conversion";
  }
}

TEST(WidthConversion, NamedCharacters) {
  struct Row {
    const char* name;
    std::string in, half, full;
  };
  // The row "lone lead byte at the end" shows both rules at once: the leading 'A' widens to A3 C1,
  // while the final B0, having no trail, stays. In "0x80 after a lead", 81 takes 0x80 as its
  // trail, so only the 'A' after the pair converts.
  const std::vector<Row> rows = {
      {"ideographic space", B({0xA1, 0xA1}), " ", B({0xA1, 0xA1})},
      {"full-width tilde", B({0xA1, 0xAB}), "~", B({0xA1, 0xAB})},
      {"white star", B({0xA1, 0xEE}), "*", B({0xA1, 0xEE})},
      {"black star", B({0xA1, 0xEF}), "*", B({0xA1, 0xEF})},
      {"full-width yen sign gives the dollar", B({0xA3, 0xA4}), "$", B({0xA3, 0xA4})},
      {"full-width macron gives the tilde", B({0xA3, 0xFE}), "~", B({0xA3, 0xFE})},
      {"other 0xA1 row character kept", B({0xA1, 0xA3}), B({0xA1, 0xA3}), B({0xA1, 0xA3})},
      {"hanzi kept", B({0xB0, 0xA1}), B({0xB0, 0xA1}), B({0xB0, 0xA1})},
      {"ASCII-range second byte is not a character", B({0x81, 0x41, 0x81, 0x7E}), B({0x81, 0x41, 0x81, 0x7E}),
       B({0x81, 0x41, 0x81, 0x7E})},
      {"0xA3 as a second byte is not a lead", B({0xB0, 0xA3, 0xC1}), B({0xB0, 0xA3, 0xC1}), B({0xB0, 0xA3, 0xC1})},
      {"CR LF and tab pass", "a\r\n\tb", "a\r\n\tb", B({0xA3, 0xE1, 0x0D, 0x0A, 0x09, 0xA3, 0xE2})},
      {"lone lead byte at the end", B({0x41, 0xB0, 0xA1, 0xB0}), B({0x41, 0xB0, 0xA1, 0xB0}),
       B({0xA3, 0xC1, 0xB0, 0xA1, 0xB0})},
      // 0x80 (the euro sign of code page 936) and 0xFF lead nothing: the pairs after them stay
      // in step. "１０" 0x80 "，他" and the same with 0xFF.
      {"0x80 is a byte of its own", B({0xA3, 0xB1, 0xA3, 0xB0, 0x80, 0xA3, 0xAC, 0xCB, 0xFB}),
       B({'1', '0', 0x80, ',', 0xCB, 0xFB}), B({0xA3, 0xB1, 0xA3, 0xB0, 0x80, 0xA3, 0xAC, 0xCB, 0xFB})},
      {"0xFF is a byte of its own", B({0xFF, 0xA3, 0xAC, 0x41}), B({0xFF, ',', 'A'}),
       B({0xFF, 0xA3, 0xAC, 0xA3, 0xC1})},
      {"0x80 after a lead is its second byte", B({0x81, 0x80, 0x41}), B({0x81, 0x80, 0x41}),
       B({0x81, 0x80, 0xA3, 0xC1})},
      {"empty", "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ToHalfWidth(row.in), row.half);
    EXPECT_EQ(ToFullWidth(row.in), row.full);
  }
}

// Half-width merges forms, so going back cannot restore them. Both stars become '*', which widens
// to A3 AA. A3 FE becomes '~', which widens to A1 AB rather than A3 FE.
TEST(WidthConversion, HalfThenFullIsNotAlwaysTheIdentity) {
  EXPECT_EQ(ToFullWidth(ToHalfWidth(B({0xA1, 0xEE, 0xA1, 0xEF}))), B({0xA3, 0xAA, 0xA3, 0xAA}));
  EXPECT_EQ(ToFullWidth(ToHalfWidth(B({0xA3, 0xFE}))), B({0xA1, 0xAB}));
}

// Random texts from bytes that matter to the walk, long enough to cross many 16-byte blocks,
// with every offset of the special characters against the block boundaries.
std::string RandomGbkish(std::mt19937& rng, std::size_t max_length) {
  // The alphabet mixes leads, trails of the named A1 characters, the non-leads 0x80 and 0xFF,
  // printable ASCII, CR, LF, DEL and 0x01. Random runs of it therefore form named pairs, stray
  // bytes and pairs with ASCII trails at every alignment.
  static const unsigned char kAlphabet[] = {0xA1, 0xA3, 0xB0, 0xC1, 0xAB, 0xEE, 0xFE, 0xA4, 0x80, 0xFF,
                                            0x41, 0x7E, 0x20, 0x24, 0x0D, 0x0A, 0x21, 0x7F, 0x01, 0x61};
  std::uniform_int_distribution<std::size_t> length(0, max_length);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 1);
  // The length may be zero, which covers empty input. The spaces are placeholders, all overwritten
  // on the next line.
  std::string text(length(rng), ' ');
  for (char& c : text) c = static_cast<char>(kAlphabet[pick(rng)]);
  return text;
}

TEST(WidthConversion, MatchesTheReferenceOnRandomTexts) {
  std::mt19937 rng(20240601);
  for (int i = 0; i < 4000; ++i) {
    const std::string text = RandomGbkish(rng, 200);
    ASSERT_EQ(ToHalfWidth(text), ModelHalf(text)) << testing::PrintToString(text);
    ASSERT_EQ(ToFullWidth(text), ModelFull(text)) << testing::PrintToString(text);
  }
  const std::string large = RandomGbkish(rng, 200000);  // spans the output buffer many times
  EXPECT_EQ(ToHalfWidth(large), ModelHalf(large));
  EXPECT_EQ(ToFullWidth(large), ModelFull(large));
}

TEST(WidthConversion, FullThenHalfGivesBackEveryOneByteText) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0x01, 0x7F);
  for (int i = 0; i < 500; ++i) {
    std::string text(static_cast<std::size_t>(i), ' ');
    for (char& c : text) c = static_cast<char>(byte(rng));
    ASSERT_EQ(ToHalfWidth(ToFullWidth(text)), text);
  }
}

// Each row is checked twice, through ReplaceAll and through ReplaceAllInPlace from offset 0 with
// the GBK walk. For example, in "after a two-byte character", B0 41 is one pair, so the match
// starts at the second 41 and leaves B0 41.
TEST(ReplaceAll, Cases) {
  struct Row {
    const char* name;
    std::string text, find, replacement, expected;
    std::size_t count;
  };
  const std::vector<Row> rows = {
      {"joined text is not searched again", "AABB", "AB", "", "AB", 1},
      {"two markers in a row", "ABAB", "AB", "=====", "==========", 2},
      {"deleting both", "ABAB", "AB", "", "", 2},
      {"text equal to find", B({0xB9, 0xE3, 0xB8, 0xE6}), B({0xB9, 0xE3, 0xB8, 0xE6}), "", "", 1},
      {"not across two characters", B({0xB0, 0xA1, 0xB0, 0xA2}), B({0xA1, 0xB0}), "", B({0xB0, 0xA1, 0xB0, 0xA2}), 0},
      {"not from an ASCII-range second byte", B({0xB0, 0x41, 0x42}), "AB", "", B({0xB0, 0x41, 0x42}), 0},
      {"after a two-byte character", B({0xB0, 0x41, 0x41, 0x42}), "AB", "", B({0xB0, 0x41}), 1},
      {"no overlap, left to right", "AAA", "AA", "=====", "=====A", 1},
      {"case-sensitive", "ab AB", "ab", "", " AB", 1},
      {"full-width letter is not ASCII", B({0xA3, 0xC1}), "A", "", B({0xA3, 0xC1}), 0},
      {"empty find gives a copy", "abc", "", "=====", "abc", 0},
      {"empty text", "", "a", "=====", "", 0},
      {"find longer than the text", "ab", "abc", "", "ab", 0},
      {"lone lead byte kept at the end", B({0x41, 0xB0}), "A", "", B({0xB0}), 1},
      {"in step after 0x80 and 0xFF", B({0x80, 0xB9, 0xE3, 0xFF, 0xB9, 0xE3}), B({0xB9, 0xE3}), "", B({0x80, 0xFF}), 2},
      {"near miss everywhere", std::string(1000, 'A') + "B", "AB", "", std::string(999, 'A'), 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The count starts at 99 so that a call which leaves it unwritten on zero matches shows up as
    // a failure.
    std::size_t count = 99;
    EXPECT_EQ(ReplaceAll(row.text, row.find, row.replacement, &count), row.expected);
    EXPECT_EQ(count, row.count);
    std::string in_place = row.text;
    EXPECT_EQ(ReplaceAllInPlace(in_place, 0, row.find, row.replacement, CharWalk::kGbk), row.count);
    EXPECT_EQ(in_place, row.expected);
  }
}

TEST(ReplaceAll, MatchesTheReferenceOnRandomTexts) {
  std::mt19937 rng(99);
  // The replacements are empty, shorter than, equal to or longer than typical finds. The last one
  // is made of GBK pairs, so the in-place call must both shrink and grow the text.
  const std::vector<std::string> replacements = {"", "=====", "x", "\xB0\xA1\xB0\xA1\xB0\xA1"};
  for (int i = 0; i < 4000; ++i) {
    const std::string text = RandomGbkish(rng, 300);
    // The drawn find may be empty, covering the empty-find copy.
    std::string find = RandomGbkish(rng, 4);
    // On even rounds the find is cut from the text itself, 1 to 6 bytes long. Its start may fall
    // on a trail byte; such pieces must then match only where they also begin a character.
    if (!text.empty() && i % 2 == 0) {
      // A piece of the text itself, so that matches and near misses are frequent.
      std::uniform_int_distribution<std::size_t> at(0, text.size() - 1);
      const std::size_t from = at(rng);
      find = text.substr(from, 1 + at(rng) % 6);
    }
    const std::string& replacement = replacements[static_cast<std::size_t>(i) % replacements.size()];
    std::size_t expected_count = 0;
    const std::string expected = ModelReplace(text, find, replacement, &expected_count);
    std::size_t count = 0;
    ASSERT_EQ(ReplaceAll(text, find, replacement, &count), expected)
        << testing::PrintToString(text) << " find " << testing::PrintToString(find);
    ASSERT_EQ(count, expected_count);
    std::string in_place = text;
    ASSERT_EQ(ReplaceAllInPlace(in_place, 0, find, replacement, CharWalk::kGbk), expected_count);
    ASSERT_EQ(in_place, expected);
  }
}

// An ad that occurs over and over from second bytes (here inside runs of 0xB0 0xA1) makes
// every cheap candidate a false one; past a point the search switches to its linear scan,
// which must find exactly the same matches.
TEST(ReplaceAll, ManySecondByteCandidatesStillMatchTheReference) {
  // Runs of B0 A1 pairs hold the finds at every trail position, so nearly every cheap candidate is
  // false. After a lone A1 (the default case), that byte takes the run's first B0 as its trail.
  // The run is then read as A1 B0 pairs, so real matches occur there as well.
  std::mt19937 rng(5);
  for (const std::string& find : {B({0xA1, 0xB0, 0xA1}), B({0xA1, 0xB0}), B({0xA1, 0xB0, 0xA1, 0xB0, 0x41})}) {
    std::string text;
    while (text.size() < 300000) {
      // The run may be empty, so the inserted pieces can also sit right next to each other.
      for (std::uint32_t i = rng() % 2000; i > 0; --i) text += B({0xB0, 0xA1});
      switch (rng() % 3) {
        case 0:
          text += find;  // at a character start
          break;
        case 1:
          text += "x";  // shifts the pairs by one byte
          break;
        default:
          text += B({0xA1});
      }
    }
    std::size_t expected_count = 0;
    const std::string expected = ModelReplace(text, find, "=====", &expected_count);
    std::size_t count = 0;
    EXPECT_EQ(ReplaceAll(text, find, "=====", &count), expected);
    EXPECT_EQ(count, expected_count);
    // More than ten matches per text shows the texts do exercise real matches, not only rejected
    // candidates.
    EXPECT_GT(count, 10u);
    std::string in_place = text;
    EXPECT_EQ(ReplaceAllInPlace(in_place, 0, find, "", CharWalk::kGbk), expected_count);
    EXPECT_EQ(in_place, ModelReplace(text, find, "", &expected_count));
  }
}

// Bytes before start are neither searched nor changed. In "ABAB-AB" from offset 2, only "AB-AB" is
// cleaned, giving "AB-".
TEST(ReplaceAll, InPlaceKeepsTheBytesBeforeStart) {
  std::string text = "ABAB-AB";
  EXPECT_EQ(ReplaceAllInPlace(text, 2, "AB", "", CharWalk::kGbk), 2u);
  EXPECT_EQ(text, "AB-");
  // In a walk from 0, B0 would take the 'A' as its trail. From offset 1, the 'A' begins a
  // character.
  text =
      "\xB0"
      "AB";
  EXPECT_EQ(ReplaceAllInPlace(text, 1, "AB", "=====", CharWalk::kGbk), 1u) << "start counts as a character start";
  EXPECT_EQ(text, "\xB0=====");
  text = "xABAB";
  EXPECT_EQ(ReplaceAllInPlace(text, 1, "AB", "=====", CharWalk::kGbk), 2u);
  EXPECT_EQ(text, "x==========");
}

// ---- UTF-8 ----

TEST(Utf8WidthConversion, NamedCodePoints) {
  struct Row {
    const char* name;
    std::string in, half, full;
  };
  // The full-width column of the "ASCII" row shows '$' widening to U+FFE5 and '~' to U+FF5E, the
  // same choices the GBK table makes (A3 A4, A1 AB). Space widens to U+3000.
  const std::vector<Row> rows = {
      {"full-width A", "\xEF\xBC\xA1", "A", "\xEF\xBC\xA1"},
      {"full-width exclamation", "\xEF\xBC\x81", "!", "\xEF\xBC\x81"},
      {"U+FF04 is not in GBK and stays", "\xEF\xBC\x84", "\xEF\xBC\x84", "\xEF\xBC\x84"},
      {"U+FFE5 gives the dollar", "\xEF\xBF\xA5", "$", "\xEF\xBF\xA5"},
      {"U+FF5D", "\xEF\xBD\x9D", "}", "\xEF\xBD\x9D"},
      {"U+FF5E gives the tilde", "\xEF\xBD\x9E", "~", "\xEF\xBD\x9E"},
      {"U+FFE3 gives the tilde", "\xEF\xBF\xA3", "~", "\xEF\xBF\xA3"},
      {"U+3000", "\xE3\x80\x80", " ", "\xE3\x80\x80"},
      {"U+2605 and U+2606", "\xE2\x98\x85\xE2\x98\x86", "**", "\xE2\x98\x85\xE2\x98\x86"},
      {"U+3002 kept", "\xE3\x80\x82", "\xE3\x80\x82", "\xE3\x80\x82"},
      {"ASCII", "a $~\r\n", "a $~\r\n", "\xEF\xBD\x81\xE3\x80\x80\xEF\xBF\xA5\xEF\xBD\x9E\r\n"},
      {"cut sequence at the end kept", "a\xEF\xBC", "a\xEF\xBC", "\xEF\xBD\x81\xEF\xBC"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ToHalfWidthUtf8(row.in), row.half);
    EXPECT_EQ(ToFullWidthUtf8(row.in), row.full);
  }
}

// ReplaceAllUtf8 resets the count on each call. The second call searches for the last two bytes of
// 广, which sit inside that character and so are never matched.
TEST(Utf8ReplaceAll, MatchesOnlyAtCodePointStarts) {
  std::size_t count = 0;
  EXPECT_EQ(ReplaceAllUtf8("\xE5\xB9\xBF\xE5\x91\x8A!", "\xE5\xB9\xBF\xE5\x91\x8A", "=====", &count), "=====!");
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(ReplaceAllUtf8("\xE5\xB9\xBF", "\xB9\xBF", "", &count), "\xE5\xB9\xBF");
  EXPECT_EQ(count, 0u);
}

// NextUtf8Unit reads one unit from the front. A sequence cut by the end, by ASCII or by a new lead
// covers the bytes read so far (2 or 3). A byte that no valid sequence can continue from is one
// byte: a stray continuation byte, C0, F5, or the overlong, surrogate and above-U+10FFFF starts.
TEST(Utf8Units, Cases) {
  struct Row {
    const char* name;
    std::string text;
    Utf8UnitKind kind;
    std::size_t length;
  };
  const std::vector<Row> rows = {
      {"ASCII", "a\xE4", Utf8UnitKind::kAscii, 1},
      {"two bytes", "\xC3\xA9!", Utf8UnitKind::kSequence, 2},
      {"three bytes", "\xE4\xB8\xAD\xE6", Utf8UnitKind::kSequence, 3},
      {"four bytes", "\xF0\x9F\x98\x80", Utf8UnitKind::kSequence, 4},
      {"cut at the end", "\xE4\xB8", Utf8UnitKind::kIllFormed, 2},
      {"cut by ASCII",
       "\xE4\xB8"
       "a",
       Utf8UnitKind::kIllFormed, 2},
      {"cut by a lead byte", "\xF0\x9F\x98\xE4\xB8\xAD", Utf8UnitKind::kIllFormed, 3},
      {"stray continuation byte", "\x80\x80", Utf8UnitKind::kIllFormed, 1},
      {"never a lead: C0", "\xC0\xAF", Utf8UnitKind::kIllFormed, 1},
      {"never a lead: F5", "\xF5\x80\x80\x80", Utf8UnitKind::kIllFormed, 1},
      {"overlong three-byte form", "\xE0\x80\xAF", Utf8UnitKind::kIllFormed, 1},
      {"surrogate", "\xED\xA0\x80", Utf8UnitKind::kIllFormed, 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", Utf8UnitKind::kIllFormed, 1},
      {"GBK lead and trail", "\xB5\xDA", Utf8UnitKind::kIllFormed, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The helper takes byte pointers to the start and the end, so the text is handed over as
    // uint8_t.
    const auto* p = reinterpret_cast<const std::uint8_t*>(row.text.data());
    const Utf8Unit unit = NextUtf8Unit(p, p + row.text.size());
    EXPECT_EQ(unit.kind, row.kind);
    EXPECT_EQ(unit.length, row.length);
  }
  // The empty string counts as well-formed.
  for (const std::string_view text : {"", "a\xC3\xA9!", "\xE4\xB8\xAD\xF0\x9F\x98\x80"}) {
    EXPECT_TRUE(IsWellFormedUtf8(text)) << testing::PrintToString(text);
  }
  for (const std::string_view text : {"a\xE4", "\xE4\xB8", "\x80", "\xE4\xB8\xAD\xC0\xAF", "\xB5\xDA"}) {
    EXPECT_FALSE(IsWellFormedUtf8(text)) << testing::PrintToString(text);
  }
}

// Damaged bytes in UTF-8 text are kept exactly as they are, next to converted characters and
// removed ads: "Ａ" (EF BC A1) beside a stray byte, a cut character at either end, a GBK
// character.
TEST(Utf8WidthConversion, IllFormedBytesAreKeptAndNeverConverted) {
  struct Row {
    const char* name;
    std::string in, half, full;
  };
  // Ill-formed bytes never convert, and they never stop their neighbours from converting. For
  // example, in "\xEF\xBC" "A", the cut pair stays while the 'A' widens in full mode. The bytes BC
  // A1 alone stay too, although behind EF they would be 'Ａ'.
  const std::vector<Row> rows = {
      {"stray byte at the start", "\x80\xEF\xBC\xA1",
       "\x80"
       "A",
       "\x80\xEF\xBC\xA1"},
      {"stray byte in the middle", "a\xFF\xEF\xBC\xA1",
       "a\xFF"
       "A",
       "\xEF\xBD\x81\xFF\xEF\xBC\xA1"},
      {"a full-width form cut at the end", "\xEF\xBC\xA1\xEF\xBC", "A\xEF\xBC", "\xEF\xBC\xA1\xEF\xBC"},
      {"a lead whose sequence is cut by ASCII",
       "\xEF\xBC"
       "A",
       "\xEF\xBC"
       "A",
       "\xEF\xBC\xEF\xBC\xA1"},
      {"a lead whose sequence is cut by a full-width form", "\xEF\xEF\xBC\xA1",
       "\xEF"
       "A",
       "\xEF\xEF\xBC\xA1"},
      {"continuation bytes that would complete a form", "\xBC\xA1 ", "\xBC\xA1 ", "\xBC\xA1\xE3\x80\x80"},
      {"GBK ideographic space and full-width A", "\xA1\xA1\xA3\xC1", "\xA1\xA1\xA3\xC1", "\xA1\xA1\xA3\xC1"},
      {"GBK lead byte last", "x\xB5", "x\xB5", "\xEF\xBD\x98\xB5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ToHalfWidthUtf8(row.in), row.half);
    EXPECT_EQ(ToFullWidthUtf8(row.in), row.full);
  }
}

TEST(Utf8ReplaceAll, NeverMatchesAcrossOrInsideAnIllFormedByte) {
  const std::string ad = "\xE5\xB9\xBF\xE5\x91\x8A";  // 广告
  struct Row {
    const char* name;
    std::string text, find, expected;
    std::size_t count;
  };
  // A match may sit right next to damaged bytes, but never includes one. A find that is ill-formed
  // itself, or is a cut character, matches nothing.
  const std::vector<Row> rows = {
      {"ad right after a stray byte", "\x80" + ad, ad, "\x80=====", 1},
      {"ad right before a cut character", ad + "\xE5\xB9", ad, "=====\xE5\xB9", 1},
      {"ad split by a stray byte", "\xE5\xB9\xBF\x80\xE5\x91\x8A", ad, "\xE5\xB9\xBF\x80\xE5\x91\x8A", 0},
      {"the tail of a cut character and a character", "\xE5\xB9\xE5\x91\x8A", "\xB9\xE5\x91\x8A",
       "\xE5\xB9\xE5\x91\x8A", 0},
      {"an ad holding an ill-formed byte", ad + "\x80", ad + "\x80", ad + "\x80", 0},
      {"an ad that is a cut character", "\xE5\xB9\xE5\xB9\xBF", "\xE5\xB9", "\xE5\xB9\xE5\xB9\xBF", 0},
      {"ASCII ad between damaged bytes",
       "\xFF"
       "ab\xE5",
       "ab", "\xFF=====\xE5", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::size_t count = 99;
    EXPECT_EQ(ReplaceAllUtf8(row.text, row.find, "=====", &count), row.expected);
    EXPECT_EQ(count, row.count);
    std::string in_place = row.text;
    EXPECT_EQ(ReplaceAllInPlace(in_place, 0, row.find, "", CharWalk::kUtf8), row.count);
  }
}

// Reference model of the UTF-8 walk, unit by unit: a printable ASCII byte or a three-byte
// sequence of the table converts, everything else is kept; a match starts at a unit.
std::string ModelUtf8(std::string_view text, bool full) {
  std::string out;
  const auto* const begin = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Unit unit = NextUtf8Unit(begin + i, begin + text.size());
    const std::string_view piece = text.substr(i, unit.length);
    // The one-unit conversions of the named rows above serve as the table.
    std::string converted(piece);
    // Only printable ASCII 0x20-0x7E widens, and only a well-formed sequence narrows. Each unit is
    // converted alone, which relies on the single-unit results checked in NamedCodePoints.
    if (unit.kind == Utf8UnitKind::kAscii && full && piece[0] >= 0x20 && piece[0] <= 0x7E) {
      converted = ToFullWidthUtf8(piece);
    } else if (unit.kind == Utf8UnitKind::kSequence && !full) {
      converted = ToHalfWidthUtf8(piece);
    }
    out += converted;
    i += unit.length;
  }
  return out;
}

// Reference for ReplaceAllUtf8. It tries a match at each unit start and otherwise skips a whole
// unit, ill-formed ones included.
std::string ModelReplaceUtf8(std::string_view text, std::string_view find, std::string_view replacement,
                             std::size_t& count) {
  std::string out;
  count = 0;
  const auto* const begin = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    // A find that is empty or not well-formed never matches. For example, with text E5 B9 E5 91 8A
    // and find B9 E5 91 8A, the first unit E5 B9 is two bytes long, so offset 1 is never tried and
    // the count stays 0.
    if (!find.empty() && IsWellFormedUtf8(find) && text.substr(i).starts_with(find)) {
      out += replacement;
      i += find.size();
      ++count;
      continue;
    }
    const Utf8Unit unit = NextUtf8Unit(begin + i, begin + text.size());
    out += text.substr(i, unit.length);
    i += unit.length;
  }
  return out;
}

// Texts of UTF-8 characters the table converts, ASCII, and bytes that break them up.
std::string RandomDamagedUtf8(std::mt19937& rng, std::size_t length) {
  // Whole characters and ASCII are mixed with fragments: lone leads, continuation bytes, cut pairs
  // and a GBK pair. Fragments placed side by side can also join into new well-formed sequences.
  static const std::vector<std::string> kPieces = {
      "\xEF\xBC\xA1", "\xE3\x80\x80", "\xE2\x98\x85", "\xE5\xB9\xBF", "\xE5\x91\x8A", "a",    " ",    "\r\n",
      "\x80",         "\xBC",         "\xEF",         "\xEF\xBC",     "\xE5\xB9",     "\xFF", "\xC3", "\xA3\xC1"};
  std::string text;
  while (text.size() < length) text += kPieces[rng() % kPieces.size()];
  return text;
}

TEST(Utf8WidthConversion, DamagedTextsMatchTheUnitModel) {
  std::mt19937 rng(909);
  // The last two finds are not well-formed. The model lets them match nothing, so the real search
  // must find nothing for them as well.
  const std::vector<std::string> finds = {"\xE5\xB9\xBF\xE5\x91\x8A", "\xEF\xBC\xA1", "a\xE5\xB9\xBF", "\xBC",
                                          "\xE5\xB9"};
  for (int i = 0; i < 2000; ++i) {
    // Long texts go through the block loops, short ones through the byte loop.
    const std::string text = RandomDamagedUtf8(rng, i % 10 == 0 ? 3000 : 40);
    ASSERT_EQ(ToHalfWidthUtf8(text), ModelUtf8(text, false)) << testing::PrintToString(text);
    ASSERT_EQ(ToFullWidthUtf8(text), ModelUtf8(text, true)) << testing::PrintToString(text);
    const std::string& find = finds[static_cast<std::size_t>(i) % finds.size()];
    std::size_t count = 0;
    std::size_t expected_count = 0;
    ASSERT_EQ(ReplaceAllUtf8(text, find, "=====", &count), ModelReplaceUtf8(text, find, "=====", expected_count))
        << testing::PrintToString(text);
    ASSERT_EQ(count, expected_count);
  }
}

// Random texts of characters GBK can hold, built as UTF-16.
std::u16string RandomGbkText(std::mt19937& rng, std::size_t max_length) {
  // The special characters are the ones the width tables map, plus others that must stay
  // unchanged. Together with the ranges below, each unit is a single BMP code unit, so no
  // surrogates occur.
  static const std::vector<char16_t> kSpecial = {0x3000, 0xFF5E, 0xFFE5, 0xFFE3, 0x2605, 0x2606, 0x3001,
                                                 0x3002, 0x201C, 0x201D, 0x00B7, 0x2014, u'\r',  u'\n',
                                                 u' ',   u'~',   u'$',   u'\t',  0x00E9, 0x0101};
  std::uniform_int_distribution<std::size_t> length(0, max_length);
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_int_distribution<int> ascii(0x20, 0x7E);
  std::uniform_int_distribution<int> full(0xFF01, 0xFF5E);
  std::uniform_int_distribution<int> hanzi(0x4E00, 0x9FA5);
  std::uniform_int_distribution<std::size_t> special(0, kSpecial.size() - 1);
  std::u16string text;
  // Case 1 sometimes adds nothing, so the length is drawn once and checked against the text's
  // size.
  for (std::size_t n = length(rng); text.size() < n;) {
    switch (kind(rng)) {
      case 0:
        text.push_back(static_cast<char16_t>(ascii(rng)));
        break;
      case 1:
        if (const int c = full(rng); c != 0xFF04) text.push_back(static_cast<char16_t>(c));
        break;
      case 2:
        text.push_back(static_cast<char16_t>(hanzi(rng)));
        break;
      default:
        text.push_back(kSpecial[special(rng)]);
    }
  }
  return text;
}

// Converting a UTF-8 chapter gives the UTF-8 form of what the GBK path gives.
TEST(Utf8WidthConversion, AgreesWithTheGbkPath) {
  std::mt19937 rng(4242);
  for (int i = 0; i < 1500; ++i) {
    const std::u16string units = RandomGbkText(rng, i % 10 == 0 ? 2000 : 60);
    const std::string utf8 = *platform::EncodeCodePage(units, platform::kCodePageUtf8);
    const std::optional<std::string> gbk = platform::EncodeCodePageExact(units, platform::kCodePageGbk);
    ASSERT_TRUE(gbk.has_value()) << "the generator draws from characters GBK holds";
    // Each GBK result is brought back to UTF-8 so both paths can be compared byte for byte.
    ASSERT_EQ(ToHalfWidthUtf8(utf8), platform::GbkToUtf8(ToHalfWidth(*gbk))) << utf8;
    ASSERT_EQ(ToFullWidthUtf8(utf8), platform::GbkToUtf8(ToFullWidth(*gbk))) << utf8;

    // The find is 1 to 4 units taken from a third of the way in. An empty text gives an empty
    // find, and both paths must then return a copy with a count of zero.
    const std::u16string find_units = units.substr(units.size() / 3, i % 4 + 1);
    const std::string find_utf8 = *platform::EncodeCodePage(find_units, platform::kCodePageUtf8);
    const std::string find_gbk = *platform::EncodeCodePageExact(find_units, platform::kCodePageGbk);
    std::size_t utf8_count = 0, gbk_count = 0;
    ASSERT_EQ(ReplaceAllUtf8(utf8, find_utf8, "=====", &utf8_count),
              platform::GbkToUtf8(ReplaceAll(*gbk, find_gbk, "=====", &gbk_count)))
        << utf8 << " find " << find_utf8;
    // Equal counts show that the GBK pair walk and the UTF-8 unit walk accept the same
    // character-aligned matches.
    ASSERT_EQ(utf8_count, gbk_count);
  }
}

}  // namespace
}  // namespace velmora::text
