/*
 * Checks the basic conversions of platform/code_page.h: UTF-8 made into GBK exactly or refused,
 * UTF-16 put into GBK with '?' for what GBK lacks, GBK made back into UTF-8, and code pages the
 * program does not handle refused.
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

TEST(CodePage, Utf8ToGbkKnownCharacters) {
  EXPECT_EQ(Utf8ToGbkExact("\xE4\xB8\xAD\xE6\x96\x87"), std::optional<std::string>("\xD6\xD0\xCE\xC4"));
  EXPECT_EQ(Utf8ToGbkExact("abc"), std::optional<std::string>("abc"));
  // An empty input gives an empty result, not a refusal.
  EXPECT_EQ(Utf8ToGbkExact(""), std::optional<std::string>(""));
}

TEST(CodePage, ExactEncodingRefusesWhatGbkLacks) {
  // U+1F600 (an emoji) has no GBK form.
  EXPECT_EQ(Utf8ToGbkExact("a\xF0\x9F\x98\x80"), std::nullopt);
}

TEST(CodePage, SubstitutingEncodingUsesQuestionMark) {
  // The emoji is two UTF-16 units, yet it becomes a single '?'.
  EXPECT_EQ(EncodeCodePage(u"a\U0001F600b", kCodePageGbk), std::optional<std::string>("a?b"));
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
