// SPDX-License-Identifier: MIT
#include "text/byte_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace velmora::text {
namespace {

// Every occurrence, overlapping ones included, as a plain search finds them.
std::vector<std::size_t> Expected(std::string_view text, std::string_view find) {
  std::vector<std::size_t> at;
  for (std::size_t i = text.find(find); i != std::string_view::npos; i = text.find(find, i + 1)) at.push_back(i);
  return at;
}

// Every occurrence as one ByteSearch finds them, asked again from the byte after each.
std::vector<std::size_t> Found(std::string_view text, std::string_view find) {
  ByteSearch search(find);
  std::vector<std::size_t> at;
  for (std::size_t i = search.Next(text, 0); i != std::string_view::npos; i = search.Next(text, i + 1)) at.push_back(i);
  return at;
}

std::string Repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ByteSearch, FindsWhatAPlainSearchFinds) {
  struct Row {
    const char* name;
    std::string text;
    std::string find;
  };
  const std::string gbk_ad = "\xB1\xBE\xD5\xC2\xCE\xB4\xCD\xEA";  // 本章未完
  const std::vector<Row> rows = {
      {"empty text", "", "ab"},
      {"one byte", "abcabc", "c"},
      {"one byte absent", "abc", "x"},
      {"longer than the text", "ab", "abc"},
      {"whole text", "abc", "abc"},
      {"at both ends", "abxxab", "ab"},
      {"overlapping", "aaaa", "aa"},
      {"a GBK ad in GBK text", "\xB0\xA1" + gbk_ad + "\xB0\xA1" + gbk_ad, gbk_ad},
      {"at every second byte", Repeated("\xB0\xA1", 50), "\xA1\xB0\xA1"},
      {"bytes of 0x80 and above", "\xFF\xFE\xFF\xFF\xFE", "\xFF\xFE"},
      {"NUL bytes", std::string("a\0b\0b", 5), std::string("\0b", 2)},
      {"a pair that repeats inside the ad", "xabcabdabcabcabd", "abcabd"},
      {"longer than 255 bytes", Repeated("x", 300) + "y" + Repeated("x", 300), Repeated("x", 280) + "y"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Found(row.text, row.find), Expected(row.text, row.find));
  }
}

TEST(ByteSearch, EmptyFindAndStartsPastTheEndFindNothing) {
  ByteSearch empty("");
  EXPECT_EQ(empty.Next("abc", 0), std::string_view::npos);
  ByteSearch search("b");
  EXPECT_EQ(search.Next("abc", 3), std::string_view::npos);
  EXPECT_EQ(search.Next("abc", 4), std::string_view::npos);
}

// Texts made so that almost every window of the leaping search ends like the ad without
// being it: the linear scan takes over part way and must go on finding the same places.
TEST(ByteSearch, TextsMadeToDefeatTheLeapsStayCorrect) {
  const std::string ad = Repeated("A", 20) + "B" + Repeated("A", 19);
  std::string text = Repeated("A", 200000);
  text.replace(150000, ad.size(), ad);
  text += ad;
  EXPECT_EQ(Found(text, ad), Expected(text, ad));
  EXPECT_EQ(Found(Repeated("A", 100000) + "AB", "AB"), std::vector<std::size_t>{100000});
}

// Long texts in which the last byte of `find` is everywhere: the comparisons after memchr fail
// so often that the other ways take over part way, and must find the same places.
TEST(ByteSearch, LongTextsWhereTheLastByteIsEverywhere) {
  std::mt19937 random(11);
  std::string text(1 << 20, '\0');
  for (char& c : text) c = "abcx"[random() % 4];
  for (const std::string find : {"abcx", "xcbax", "aaax", "abcabcabx", "xxxxxxxx"}) {
    SCOPED_TRACE(find);
    EXPECT_EQ(Found(text, find), Expected(text, find));
  }
}

TEST(ByteSearch, RandomTextsOverASmallAlphabet) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::string text(random() % 200, '\0');
    for (char& c : text) c = "ab\xA1\xB0"[random() % 4];
    std::string find(1 + random() % 6, '\0');
    for (char& c : find) c = "ab\xA1\xB0"[random() % 4];
    SCOPED_TRACE(round);
    EXPECT_EQ(Found(text, find), Expected(text, find));
  }
}

}  // namespace
}  // namespace velmora::text
