// SPDX-License-Identifier: MIT
#include "text/ad_width.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/chapter_cleaner.h"

namespace velmora::text {
namespace {

// never_matches is set when the width conversion changes the ad, so its typed form cannot occur in
// the converted chapter; converted is that changed form.
TEST(CheckAdWidth, Cases) {
  struct Row {
    const char* name;
    std::string ad;
    Width width;
    bool never_matches;
    std::string converted;
  };
  // Half-width mode maps full-width letters, the ideographic space and the stars to ASCII, and
  // full-width mode maps ASCII the other way; Chinese, the brackets and line breaks pass through,
  // and an ad left unchanged is not flagged.
  const std::vector<Row> rows = {
      {"full-width letters in half-width mode", "ｗｗｗ．ｔｉａｎｑｉｎｇ．ｃｏｍ", Width::kHalf, true,
       "www.tianqing.com"},
      {"ASCII in full-width mode", "www.tq.com", Width::kFull, true, "ｗｗｗ．ｔｑ．ｃｏｍ"},
      {"Chinese only, half-width", "天晴小说网首发", Width::kHalf, false, "天晴小说网首发"},
      {"Chinese only, full-width", "天晴小说网首发", Width::kFull, false, "天晴小说网首发"},
      {"ASCII in half-width mode", "www.tq.com", Width::kHalf, false, "www.tq.com"},
      {"brackets neither conversion touches", "【天晴】", Width::kFull, false, "【天晴】"},
      {"ideographic space in half-width mode", "天晴　首发", Width::kHalf, true, "天晴 首发"},
      {"stars in half-width mode", "★天晴☆", Width::kHalf, true, "*天晴*"},
      {"tilde in full-width mode", "~", Width::kFull, true, "～"},
      {"line breaks are kept", "天晴\nｗｗｗ", Width::kHalf, true, "天晴\nwww"},
      {"line breaks alone change nothing", "天晴\r\n首发", Width::kFull, false, "天晴\r\n首发"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const AdWidthCheck check = CheckAdWidth(row.ad, row.width);
    EXPECT_EQ(check.never_matches, row.never_matches);
    EXPECT_EQ(check.converted, row.converted);
  }
}

// What the check promises, on the cleaner itself: the cleaner looks for the converted form,
// so the ad as given and as converted find the same.
TEST(CheckAdWidth, TheConvertedFormIsWhatTheCleanerFinds) {
  struct Row {
    const char* name;
    std::string chapter;  // GBK or UTF-8
    std::string ad;
    Width width;
  };
  const std::vector<Row> rows = {
      {"GBK chapter, full-width ad, half-width mode", "\xB5\xDA\xA3\xF7\xA3\xF7\xA3\xF7\xA3\xAE\xA1\xA3", "ｗｗｗ．",
       Width::kHalf},
      {"UTF-8 chapter, full-width ad, half-width mode", "第ｗｗｗ．。", "ｗｗｗ．", Width::kHalf},
      {"UTF-8 chapter, ASCII ad, full-width mode", "第www.。", "www.", Width::kFull},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const AdWidthCheck check = CheckAdWidth(row.ad, row.width);
    // The comparison below only means something for ads the check flags.
    ASSERT_TRUE(check.never_matches);
    // Settings are width, mark off (so the match is deleted) and the single ad.
    const text::CleanResult as_given = text::ChapterCleaner({row.width, false, {row.ad}}).Clean(row.chapter);
    const text::CleanResult converted = text::ChapterCleaner({row.width, false, {check.converted}}).Clean(row.chapter);
    // Each form must find exactly one occurrence, which shows the cleaner searches with the
    // converted ad.
    EXPECT_EQ(as_given.replacements, 1u);
    EXPECT_EQ(converted.replacements, 1u);
    // With both searches hitting the same place, the cleaned texts are identical.
    EXPECT_EQ(as_given.text, converted.text);
  }
}

}  // namespace
}  // namespace velmora::text
