// SPDX-License-Identifier: MIT
#include "text/ad_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::text {
namespace {

// kept is true when the ad counts as real text, false when it is empty or blank.
struct Case {
  const char* name;
  std::string ad;
  bool kept;
};

// Covers ASCII and Unicode whitespace, the line breaks an ad box can produce, text padded with
// blanks, and bytes that are not UTF-8.
const Case kCases[] = {
    {"empty", "", false},
    {"one space", " ", false},
    {"tab", "\t", false},
    {"ideographic space", "\xE3\x80\x80", false},
    {"no-break space", "\xC2\xA0", false},
    {"LF", "\n", false},
    {"CR LF, as the window's ad box gives a line break", "\r\n", false},
    {"CR alone", "\r", false},
    {"lines of spaces", " \r\n\t\r\n\xE3\x80\x80", false},
    {"a letter", "a", true},
    {"an ad among spaces", "  广告  ", true},
    {"an ad after a line break", "\r\nwww.biqu.com", true},
    {"a full-width letter", "\xEF\xBC\xA1", true},
    {"an equals sign", "=", true},
    // Not UTF-8: not blank either (the command line refuses it for its encoding).
    {"a GBK byte pair", "\xB9\xE3", true},
};

TEST(CheckAdTest, RefusesEmptyAndBlankAdsInBothLanguages) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // IsBlankAd must agree with CheckAd for every case.
    EXPECT_EQ(IsBlankAd(c.ad), !c.kept);
    const platform::Result<void> english = CheckAd(c.ad, Language::kEnglish);
    const platform::Result<void> chinese = CheckAd(c.ad, Language::kChinese);
    EXPECT_EQ(english.ok(), c.kept);
    EXPECT_EQ(chinese.ok(), c.kept);
    // Accepted ads carry no error, so only refused ones are inspected further.
    if (c.kept) continue;
    // The code is 0 in both languages, and the text depends only on emptiness: "" gets the empty
    // message, every other blank case the whitespace one.
    EXPECT_EQ(english.error().code, 0);
    EXPECT_EQ(chinese.error().code, 0);
    EXPECT_EQ(english.error().text, c.ad.empty() ? "is empty, which is no ad" : "is only whitespace, which is no ad");
    EXPECT_EQ(chinese.error().text, c.ad.empty() ? "广告文本不能为空，请输入小说中要去除的广告文字。"
                                                 : "广告文本只有空格或换行：用它去除会删掉每一章里所有的空格和换行。"
                                                   "请输入小说中要去除的广告文字。");
  }
}

}  // namespace
}  // namespace velmora::text
