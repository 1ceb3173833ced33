// SPDX-License-Identifier: MIT
#include "cli/occurrence_preview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::cli {
namespace {

using text::CharWalk;

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The occurrence of `match` at its first place at or after `from`.
Occurrence Find(std::string_view text, std::string_view match, std::size_t from = 0) {
  // The tests search only for text that is present. A miss would give npos as the offset.
  return {text.find(match, from), match.size()};
}

TEST(PreviewOccurrences, ContextIsCutOnCharactersAndStopsAtLineBreaks) {
  const std::string text = "第一行\n" + Repeat("甲", 30) + "【广告】" + Repeat("乙", 30) + "\n第三行【广告】结束\n";
  const std::vector<Occurrence> occurrences = {Find(text, "【广告】"),
                                               Find(text, "【广告】", Find(text, "【广告】").offset + 1)};
  const std::vector<OccurrencePreview> previews = PreviewOccurrences(text, CharWalk::kUtf8, occurrences);
  ASSERT_EQ(previews.size(), 2u);
  EXPECT_EQ(previews[0].line, 2u);
  EXPECT_EQ(Snippet(previews[0]), "…" + Repeat("甲", 20) + "【广告】" + Repeat("乙", 20) + "…");
  EXPECT_EQ(previews[0].match, "【广告】");
  EXPECT_EQ(previews[1].line, 3u);
  EXPECT_EQ(Snippet(previews[1]), "第三行【广告】结束");
  EXPECT_FALSE(previews[1].cut_before);
  EXPECT_FALSE(previews[1].cut_after);
}

TEST(PreviewOccurrences, Cases) {
  struct Row {
    const char* name;
    std::string text;
    CharWalk walk;
    Occurrence occurrence;
    std::size_t line;
    std::string snippet;
  };
  // Twenty three-byte characters, or 60 bytes, which is exactly the default context.
  const std::string twenty = Repeat("字", 20);
  const std::string gbk_ad = "\xB9\xE3\xB8\xE6";  // 广告
  const std::string gbk_cheng = "\x81\x5C";       // 乗, whose second byte is a backslash
  // Offsets in the rows: twenty + "AD" puts AD at byte 60, and the extra "x" moves it to 61 and
  // brings in the ellipses. In the GBK row, 25 pairs are 50 bytes, so the ad starts at 50 with
  // length 4 and is shown converted to UTF-8. CR LF counts as one line break, while a lone CR ends
  // the context without starting a line. Controls are shown as symbols, a tab as a space, and a
  // UTF-8 C1 control as U+FFFD. The byte-order mark at offset 0 is skipped. Offset 100 is past the
  // 7-byte text and lands on the last line.
  const std::vector<Row> rows = {
      {"exactly the context on each side: no ellipsis",
       twenty + "AD" + twenty,
       CharWalk::kUtf8,
       {60, 2},
       1,
       twenty + "AD" + twenty},
      {"one more on each side: ellipses",
       "x" + twenty + "AD" + twenty + "y",
       CharWalk::kUtf8,
       {61, 2},
       1,
       "…" + twenty + "AD" + twenty + "…"},
      {"GBK converted, cut on pairs whose second byte is ASCII",
       Repeat(gbk_cheng, 25) + gbk_ad + Repeat(gbk_cheng, 25),
       CharWalk::kGbk,
       {50, 4},
       1,
       "…" + Repeat("乗", 20) + "广告" + Repeat("乗", 20) + "…"},
      {"GBK with ASCII and CR LF lines", "ab\r\ncd" + gbk_ad + "ef\r\ngh", CharWalk::kGbk, {6, 4}, 2, "cd广告ef"},
      {"the ad alone on its line", "前文\r\n广告\r\n后文", CharWalk::kUtf8, {8, 6}, 2, "广告"},
      {"a line break inside the occurrence", "前文甲\r\n乙后文", CharWalk::kUtf8, {6, 8}, 1, "前文甲↵乙后文"},
      {"a lone CR stops the context but starts no line", "前\r甲乙\n广告", CharWalk::kUtf8, {4, 6}, 1, "甲乙"},
      {"control characters are shown, not obeyed",
       "a\x1B[31m\tb\x7F"
       "AD",
       CharWalk::kUtf8,
       {9, 2},
       1,
       "a␛[31m b␡AD"},
      {"a C1 control in UTF-8",
       "a\xC2\x9B"
       "AD",
       CharWalk::kUtf8,
       {3, 2},
       1,
       "a\xEF\xBF\xBD"
       "AD"},
      {"the byte-order mark is not context", "\xEF\xBB\xBF广告后", CharWalk::kUtf8, {3, 6}, 1, "广告后"},
      {"a lead byte before a line break is a character of its own",
       "a\xB9\nb" + gbk_ad,
       CharWalk::kGbk,
       {4, 4},
       2,
       "b广告"},
      {"an occurrence beyond the text", "甲\n乙", CharWalk::kUtf8, {100, 4}, 2, "乙"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row is previewed on its own, so line numbers and cuts depend only on that occurrence.
    const std::vector<OccurrencePreview> previews =
        PreviewOccurrences(row.text, row.walk, std::vector<Occurrence>{row.occurrence});
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].line, row.line);
    EXPECT_EQ(Snippet(previews[0]), row.snippet);
  }
}

TEST(PreviewOccurrences, AnyOrderAndOverlaps) {
  const std::string text = "第一行\n甲乙丙丁\n第三行AD\n";
  const std::vector<Occurrence> occurrences = {Find(text, "AD"), Find(text, "乙丙"), Find(text, "丙丁"), {0, 0}};
  const std::vector<OccurrencePreview> previews = PreviewOccurrences(text, CharWalk::kUtf8, occurrences);
  ASSERT_EQ(previews.size(), 4u);
  EXPECT_EQ(previews[0].line, 3u);
  EXPECT_EQ(Snippet(previews[0]), "第三行AD");
  EXPECT_EQ(previews[1].line, 2u);
  EXPECT_EQ(previews[1].before, "甲");
  EXPECT_EQ(previews[1].after, "丁");
  EXPECT_EQ(previews[2].before, "甲乙");
  EXPECT_EQ(previews[2].after, "");
  EXPECT_EQ(previews[3].line, 1u);
  EXPECT_EQ(previews[3].after, "第一行");
}

TEST(PreviewOccurrences, NoContext) {
  const std::vector<OccurrencePreview> previews =
      PreviewOccurrences("甲广告乙", CharWalk::kUtf8, std::vector<Occurrence>{{3, 6}}, 0);
  ASSERT_EQ(previews.size(), 1u);
  EXPECT_EQ(Snippet(previews[0]), "…广告…");
}

}  // namespace
}  // namespace velmora::cli
