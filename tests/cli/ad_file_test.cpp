// SPDX-License-Identifier: MIT
#include "cli/ad_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// GBK byte forms of the characters used below.
constexpr std::string_view kGuangGaoGbk = "\xB9\xE3\xB8\xE6";  // 广告
// Its second byte has the same value as an ASCII backslash, so a byte-wise parser would take it
// and the following n for an escape; the file must be read pair by pair.
constexpr std::string_view kChengGbk = "\x81\x5C";             // 乗: its second byte is a backslash
// A line holding only these two bytes counts as blank and is skipped, just like a line of ASCII
// spaces or tabs.
constexpr std::string_view kIdeographicSpaceGbk = "\xA1\xA1";

// Joins byte pieces into one string. Keeping each GBK constant as its own part stops a hex escape
// from running into a following letter that is a hex digit, and a part built with an explicit
// length can carry a NUL byte.
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out.append(part);
  return out;
}

// Each row gives raw file bytes, the ads they must yield in order, and the encoding the parser
// must report; every row must parse without a single error.
TEST(ParseAdFile, Ads) {
  struct Row {
    const char* name;
    std::string bytes;
    std::vector<std::string> ads;
    // The encoding comes from the bytes alone. An empty file or plain ASCII reports kGbk, and a
    // leading byte-order mark gives kUtf8WithBom rather than kUtf8.
    encoding::ChapterEncoding encoding;
  };
  const std::vector<Row> rows = {
      {"empty file", "", {}, encoding::ChapterEncoding::kGbk},
      {"UTF-8, LF", "广告一\n广告二\n", {"广告一", "广告二"}, encoding::ChapterEncoding::kUtf8},
      {"UTF-8 with byte-order mark, CR LF, no final line break",
       "\xEF\xBB\xBF广告一\r\n广告二",
       {"广告一", "广告二"},
       encoding::ChapterEncoding::kUtf8WithBom},
      {"GBK, CR LF, a two-line ad",
       Cat({kGuangGaoGbk, "\\n", kGuangGaoGbk, "\r\n", kGuangGaoGbk, "\r\n"}),
       {"广告\n广告", "广告"},
       encoding::ChapterEncoding::kGbk},
      {"GBK second byte 0x5C is no escape", Cat({kChengGbk, "n\r\n"}), {"乗n"}, encoding::ChapterEncoding::kGbk},
      {"blank and whitespace-only lines skipped",
       "\n  \n\t\n　　\n广告\n\n",
       {"广告"},
       encoding::ChapterEncoding::kUtf8},
      {"GBK ideographic-space line skipped",
       Cat({kIdeographicSpaceGbk, "\r\n", kGuangGaoGbk, "\r\n"}),
       {"广告"},
       encoding::ChapterEncoding::kGbk},
      {"a CR as the last byte ends the last line",
       "ad one\r\nad two\r",
       {"ad one", "ad two"},
       encoding::ChapterEncoding::kGbk},
      {"nothing trimmed", " 广告 \n", {" 广告 "}, encoding::ChapterEncoding::kUtf8},
      {"escaped backslash before n", "a\\\\nb\n", {"a\\nb"}, encoding::ChapterEncoding::kGbk},
      {"line break at the end of an ad", "广告\\n\n", {"广告\n"}, encoding::ChapterEncoding::kUtf8},
      {"the euro sign of the Windows table", "\x80 5\n", {"€ 5"}, encoding::ChapterEncoding::kGbk},
      // Regression: a file of well-formed UTF-8 lines was read as UTF-8, this one as "л»л»".
      {"GBK that happens to be well-formed UTF-8", "\xD0\xBB\xD0\xBB\r\n", {"谢谢"}, encoding::ChapterEncoding::kGbk},
      // A comment holds a folder's path in the bytes that name it, whatever the file's encoding.
      {"UTF-8 with a GBK path in a comment",
       Cat({"# /书库/", kGuangGaoGbk, "\n广告一\n"}),
       {"广告一"},
       encoding::ChapterEncoding::kUtf8},
      {"GBK with a UTF-8 path in a comment",
       Cat({"# /书库/广告\r\n", kGuangGaoGbk, "\r\n"}),
       {"广告"},
       encoding::ChapterEncoding::kGbk},
      {"characters by their numbers",
       "天晴\\u200b小说网\n\\u00A0广告\n",
       {"天晴\u200b小说网", "\u00a0广告"},
       encoding::ChapterEncoding::kUtf8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const AdFile file = ParseAdFile(row.bytes);
    EXPECT_EQ(file.ads, row.ads);
    // The streamed message is evaluated only when the expectation fails, which is when errors is
    // non-empty, so front() then has an element to read.
    EXPECT_TRUE(file.errors.empty()) << file.errors.front().message;
    // Lines that start with # are not counted for detection: a comment holding the other
    // encoding's bytes leaves the reported encoding unchanged.
    EXPECT_EQ(file.encoding, row.encoding);
  }
}

TEST(ParseAdFile, ErrorsNameTheLine) {
  struct Row {
    const char* name;
    std::string bytes;
    std::size_t line;
    std::string message_part;
  };
  // Pattern positions count characters from 1, not bytes: 笔趣阁(abc has 7 characters, so character 8
  // is just past its end, where the unclosed group is noticed.
  const std::vector<Row> rows = {
      {"a lead byte with a second byte no pair has", Cat({kGuangGaoGbk, "\r\n", "ab\x81\x7F", "c\r\n"}), 2,
       "81 7F are not GBK text"},
      {"a GBK lead byte without its second byte", Cat({kGuangGaoGbk, "\r\n\r\n\xB9\r\n"}), 3, "B9 are not GBK text"},
      {"not UTF-8 after a byte-order mark", "\xEF\xBB\xBF广告\nok\nab\xC3(\n", 3, "C3 are not UTF-8 text"},
      {"UTF-8 with one broken line is not taken for GBK", "广告一\n广告\xE4二\n广告三\n", 2, "E4 are not UTF-8 text"},
      {"a NUL byte", Cat({kGuangGaoGbk, "\n", std::string_view("a\0b", 3)}), 2, "NUL"},
      {"a CR inside a line", "one\rtwo\n", 1, "carriage return"},
      {"an unknown escape", "ok\nwww\\tab\n", 2, "\\t is not an escape"},
      {"a backslash at the end", "ad\\\n", 1, "backslash ends the line"},
      {"\\u with too few digits", "ok\nad\\u20b\n", 2, "four hexadecimal digits"},
      {"\\u of no hexadecimal digits", "ad\\uwxyz\n", 1, "four hexadecimal digits"},
      {"\\u of a surrogate", "ad\\ud800\n", 1, "no character"},
      {"an ad of line breaks only", "ad\n\\n\n", 2, "only line breaks and whitespace"},
      {"an ad of an escaped break and spaces", "  \\n  \n", 1, "only line breaks and whitespace"},
      {"a pattern line without its closing slash", "ok\n/www\\.\\w+\n", 2, "ends with / too"},
      {"a pattern line with nothing between the slashes", "//\n", 1, "ends with / too"},
      {"an invalid pattern, with its position", "/笔趣阁(abc/\n", 1, "invalid pattern at character 8"},
      {"a pattern that matches the empty string", "ok\n\n/(广告)*/\n", 3, "matches the empty string"},
      {"a GBK pattern line that is no GBK", "/\xB9\xE3\x81\x7F/\r\n", 1, "81 7F are not GBK text"},
      {"UTF-16", std::string("\xFF\xFEh\0i\0", 6), 1, "UTF-16"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const AdFile file = ParseAdFile(row.bytes);
    // ASSERT rather than EXPECT, because errors[0] is read below and needs exactly one error to
    // exist.
    ASSERT_EQ(file.errors.size(), 1u);
    EXPECT_EQ(file.errors[0].line, row.line);
    EXPECT_THAT(file.errors[0].message, HasSubstr(row.message_part));
  }
}

TEST(ParseAdFile, ByteOrderMarkBeforeLinesOfTwoEncodingsIsNoPartOfAnAd) {
  const AdFile file = ParseAdFile(Cat({"\xEF\xBB\xBF广告一\n", kGuangGaoGbk, "\n"}));
  EXPECT_EQ(file.encoding, encoding::ChapterEncoding::kMixed);
  EXPECT_THAT(file.ads, ElementsAre("广告一"));
  ASSERT_EQ(file.errors.size(), 1u);
  EXPECT_EQ(file.errors[0].line, 2u);
}

TEST(ParseAdFile, EveryBadLineIsReportedUpToTheLimit) {
  const AdFile two = ParseAdFile("a\\x\nok\nb\\\n");
  ASSERT_EQ(two.errors.size(), 2u);
  EXPECT_EQ(two.errors[0].line, 1u);
  EXPECT_EQ(two.errors[1].line, 3u);

  std::string many;
  // Each of the 30 lines holds a two-byte sequence that fails decoding. The reported count must
  // equal the cap, so it only passes when kMaxAdFileErrors is at most 30.
  for (int i = 0; i < 30; ++i) many += "\x81\x20\n";
  EXPECT_EQ(ParseAdFile(many).errors.size(), kMaxAdFileErrors);
}

TEST(AdFileLine, ParsesBackToTheAd) {
  struct Row {
    const char* name;
    std::string ad;
    std::string line;
    std::string parsed;  // line breaks as LF
  };
  const std::vector<Row> rows = {
      {"plain", "【天晴小说网】", "【天晴小说网】", "【天晴小说网】"},
      {"two lines, LF", "广告\n　　www", "广告\\n　　www", "广告\n　　www"},
      {"two lines, CR LF", "广告\r\nwww", "广告\\nwww", "广告\nwww"},
      {"a literal backslash-n", "a\\nb", "a\\\\nb", "a\\nb"},
      {"an ad that starts with the comment mark", "#书友群", "\\#书友群", "#书友群"},
      {"an ad that starts and ends with a slash", "/本站/", "\\/本站/", "/本站/"},
      {"a comment mark later in the ad stays", "广告#1", "广告#1", "广告#1"},
      {"a zero-width space", "天晴\u200b小说网", "天晴\\u200b小说网", "天晴\u200b小说网"},
      {"a no-break space", "天晴\u00a0小说网", "天晴\\u00a0小说网", "天晴\u00a0小说网"},
      {"a control character",
       "a\x1b"
       "b",
       "a\\u001bb",
       "a\x1b"
       "b"},
      {"a written-out number stays as it was", "a\\u200b", "a\\\\u200b", "a\\u200b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(AdFileLine(row.ad), row.line);
    // The escaped line plus a break, parsed as a file, must give back exactly one ad; a CR LF in
    // the ad comes back as LF.
    EXPECT_THAT(ParseAdFile(AdFileLine(row.ad) + "\n").ads, ElementsAre(row.parsed));
  }
}

// Comments, pattern lines and text lines, each ad with its kind, in file order.
TEST(ParseAdFile, CommentsAndPatternLines) {
  // A # in the first column starts a comment, while a line wrapped in slashes is a pattern whose
  // inner text is kept with its backslashes. A backslash before a leading # or / makes the line
  // text, and the last line's CR is dropped with its LF.
  const AdFile file = ParseAdFile(
      "# velmora-batch --suggest\n"
      "# 22 of 30 chapters\n"
      "/笔趣阁 www\\.bqg\\d+\\.com 最快更新/\n"
      "\\#书友群\n"
      "  # not a comment: the mark is not first\n"
      "\\/本站/\n"
      "/今天第\\d+更/\r\n");
  EXPECT_TRUE(file.errors.empty()) << file.errors.front().message;
  EXPECT_THAT(file.ads, ElementsAre("笔趣阁 www\\.bqg\\d+\\.com 最快更新", "#书友群",
                                    "  # not a comment: the mark is not first", "/本站/", "今天第\\d+更"));
  // kinds runs parallel to ads index by index; the two comment lines add to neither.
  EXPECT_THAT(file.kinds, ElementsAre(text::AdKind::kPattern, text::AdKind::kText, text::AdKind::kText,
                                      text::AdKind::kText, text::AdKind::kPattern));
  // The inverse for a pattern: the text is wrapped in slashes and its backslashes stay as written.
  EXPECT_EQ(PatternAdFileLine("今天第\\d+更"), "/今天第\\d+更/");
  // A lone # is still a comment, so this file yields no ad at all.
  EXPECT_TRUE(ParseAdFile("# only comments\n#\n").ads.empty());
}

}  // namespace
}  // namespace velmora::cli
