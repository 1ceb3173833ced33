// SPDX-License-Identifier: MIT
#include "cli/batch_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(SummaryLine, CountsEveryKindOfOutcome) {
  struct Row {
    const char* name;
    RunCounts counts;
    bool dry_run;
    const char* stopped_by;
    std::string line;
  };
  const std::vector<Row> rows = {
      {"one of each",
       {1, 1, 0, 1, 1, 1, 0},
       false,
       "",
       "1 novel, 1 file rewritten, 1 occurrence replaced, 1 skipped (not text), 1 failed in 0.25 s\n"},
      {"several",
       {3, 2000, 0, 3412, 2, 0, 0},
       false,
       "",
       "3 novels, 2000 files rewritten, 3412 occurrences replaced, 2 skipped (not text), 0 failed in 0.25 s\n"},
      {"nothing",
       {},
       false,
       "",
       "0 novels, 0 files rewritten, 0 occurrences replaced, 0 skipped (not text), 0 failed in 0.25 s\n"},
      {"a clean library run again",
       {3, 1, 0, 0, 0, 0, 0, 1999},
       false,
       "",
       "3 novels, 1 file rewritten, 1999 unchanged, 0 occurrences replaced, 0 skipped (not text), 0 failed in 0.25 "
       "s\n"},
      {"dry run, with chapters it would leave as they are",
       {2, 3, 3, 5, 0, 1, 0, 17},
       true,
       "",
       "2 novels, 3 files would be rewritten, 17 would stay unchanged, 5 occurrences would be replaced, 0 skipped "
       "(not text), 1 would fail in 0.25 s (dry run: nothing written)\n"},
      {"dry run, one change",
       {1, 1, 1, 1, 0, 0, 0},
       true,
       "",
       "1 novel, 1 file would be rewritten, 1 occurrence would be replaced, 0 skipped (not text), 0 would fail in "
       "0.25 s (dry run: nothing written)\n"},
      {"stopped",
       {1, 4, 0, 4, 0, 0, 6},
       false,
       "SIGTERM",
       "1 novel, 4 files rewritten, 4 occurrences replaced, 0 skipped (not text), 0 failed, 6 not reached (stopped "
       "by SIGTERM) in 0.25 s\n"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SummaryLine(row.counts, row.dry_run, 0.25, row.stopped_by), row.line) << row.name;
  }
}

TEST(ProblemLine, AddsTheDetailOnlyWhenItSaysMore) {
  const LocaleText locale;
  EXPECT_EQ(ProblemLine("n/a.txt", "read-only", "read-only", false, locale),
            "velmora-batch: skipped n/a.txt: read-only\n");
  EXPECT_EQ(ProblemLine("n/a.txt", "cannot be read", "cannot open: No such file or directory", true, locale),
            "velmora-batch: would skip n/a.txt: cannot be read (cannot open: No such file or directory)\n");
  EXPECT_EQ(ProblemLine("n/a.txt", "links outside the folder", "to /x\x1b[2J", false, locale),
            "velmora-batch: skipped n/a.txt: links outside the folder (to /x\\x1b[2J)\n");
}

text::CleanDetails Cleaned(std::string_view chapter, std::vector<std::string> ads,
                           text::Width width = text::Width::kHalf) {
  const text::ChapterCleaner cleaner({width, false, std::move(ads)});
  return cleaner.CleanWithDetails(chapter);
}

// A two-occurrence chapter: each occurrence on its own line, with its line number and context,
// in the order of the text.
TEST(ChapterPreview, EachOccurrenceWithItsLineAndContext) {
  const std::string chapter =
      "第一章\n　　前文广告后文。\n" + std::string(30, 'x') + "广告" + std::string(30, 'y') + "\n";
  const text::CleanDetails details = Cleaned(chapter, {"广告"});
  const std::string x20(20, 'x');
  const std::string y20(20, 'y');
  EXPECT_EQ(ChapterPreview("n/1.txt", chapter, details, LocaleText()),
            "n/1.txt:2:   前文广告后文。\n"
            "n/1.txt:3: …" +
                x20 + "广告" + y20 + "…\n");
  // On a terminal the match stands out.
  EXPECT_THAT(ChapterPreview("n/1.txt", chapter, details, LocaleText(), Highlight::kTerminal),
              HasSubstr("前文\x1b[1;31m广告\x1b[0m后文"));
  // Without colour it is marked, with no escape byte.
  const std::string marked = ChapterPreview("n/1.txt", chapter, details, LocaleText(), Highlight::kMarks);
  EXPECT_EQ(marked, "n/1.txt:2:   前文>>广告<<后文。\nn/1.txt:3: …" + x20 + ">>广告<<" + y20 + "…\n");
}

TEST(ProgressBarLine, FitsTheTerminalLeavingItsLastColumn) {
  struct Row {
    std::size_t done, total;
    int percent, columns;
    std::string line;
  };
  const std::vector<Row> rows = {
      // Unknown width: a bar of 30.
      {8, 20, 40, 0, "\r[############..................]  40% 8/20"},
      {8, 20, 40, 80, "\r[############..................]  40% 8/20"},
      // Narrower: the bar shrinks to fit columns - 1.
      {8, 20, 40, 30, "\r[######...........]  40% 8/20"},
      {200, 200, 100, 30, "\r[##############] 100% 200/200"},
      {8, 20, 40, 25, "\r[####........]  40% 8/20"},
      // Too narrow for a bar of ten: the counts, then the percentage alone.
      {8, 20, 40, 20, "\r 40% 8/20"},
      {1500, 2000, 75, 12, "\r 75%"},
      {1, 2, 50, 1, "\r"},
  };
  for (const Row& row : rows) {
    const std::string line = ProgressBarLine(row.done, row.total, row.percent, row.columns);
    EXPECT_EQ(line, row.line) << row.columns;
    if (row.columns > 0) {
      EXPECT_LT(line.size() - 1, static_cast<std::size_t>(row.columns)) << line;
    }
  }
}

TEST(ChapterPreview, AGbkChapterIsShownInTheLocalesEncoding) {
  // "广告在前，后文" in GBK: the occurrence at the start of the line.
  const std::string chapter = "\xB9\xE3\xB8\xE6\xD4\xDA\xC7\xB0\xA3\xAC\xBA\xF3\xCE\xC4\r\n";
  const text::CleanDetails details = Cleaned(chapter, {"广告"});
  EXPECT_EQ(ChapterPreview("1.txt", chapter, details, LocaleText()), "1.txt:1: 广告在前,后文\n");
  EXPECT_EQ(ChapterPreview("1.txt", chapter, details, LocaleText(LocaleEncoding::kGbk)),
            "1.txt:1: \xB9\xE3\xB8\xE6\xD4\xDA\xC7\xB0,\xBA\xF3\xCE\xC4\n");
}

TEST(ChapterPreview, OnlyChaptersThatChange) {
  const std::string width_only = "Ａ\n";
  EXPECT_EQ(ChapterPreview("1.txt", width_only, Cleaned(width_only, {"广告"}), LocaleText()),
            "1.txt: width conversion only\n");
  const std::string unchanged = "abc\n";
  EXPECT_EQ(ChapterPreview("1.txt", unchanged, Cleaned(unchanged, {"广告"}), LocaleText()), "");
}

TEST(ChapterDiff, TheChapterAsItIsAndAsItWouldBe) {
  const std::string chapter = "第一章\n前文广告后文\n第三行\n";
  EXPECT_EQ(ChapterDiff("n/1.txt", chapter, Cleaned(chapter, {"广告"}), LocaleText()),
            "--- n/1.txt\t(original)\n"
            "+++ n/1.txt\t(cleaned)\n"
            "@@ -1,3 +1,3 @@\n"
            " 第一章\n"
            "-前文广告后文\n"
            "+前文后文\n"
            " 第三行\n");
  EXPECT_EQ(ChapterDiff("n/1.txt", "abc\n", Cleaned("abc\n", {"x"}), LocaleText()), "");
}

// A GBK chapter is decoded, a control character shows as its picture, and bytes that are
// no text as U+FFFD; in a GBK locale the diff is GBK.
TEST(ChapterDiff, ShowsTextNeverDrivesTheTerminal) {
  const std::string chapter = "\xB9\xE3\xB8\xE6\x1b[2J\x81\n";
  const std::string diff = ChapterDiff("1.txt", chapter, Cleaned(chapter, {"广告"}), LocaleText());
  EXPECT_THAT(diff, HasSubstr("-广告␛[2J\xEF\xBF\xBD\n"));
  EXPECT_THAT(diff, HasSubstr("+␛[2J\xEF\xBF\xBD\n"));
  EXPECT_THAT(diff, Not(HasSubstr("\x1b")));
  const std::string gbk = ChapterDiff("1.txt", chapter, Cleaned(chapter, {"广告"}), LocaleText(LocaleEncoding::kGbk));
  EXPECT_THAT(gbk, HasSubstr("-\xB9\xE3\xB8\xE6"));
}

// The ad of the README's first example, with the full-width comma it was copied with.
TEST(NeverMatchesHint, OffersTheFormThatWouldBeFound) {
  const std::string ad = "本章未完，请访问 example.com";
  const text::AdWidthCheck check = text::CheckAdWidth(ad, text::Width::kHalf);
  ASSERT_TRUE(check.never_matches);
  EXPECT_EQ(NeverMatchesHint(ad, check, text::Width::kHalf, false, LocaleText()),
            "velmora-batch: the ad \"本章未完，请访问 example.com\" can never be found: every chapter is converted to "
            "half-width before the ads are looked for; it would be found as \"本章未完,请访问 example.com\" "
            "(--match-converted looks for that form)\n");
  EXPECT_EQ(
      NeverMatchesHint(ad, check, text::Width::kHalf, true, LocaleText()),
      "velmora-batch: looking for the ad \"本章未完，请访问 example.com\" as \"本章未完,请访问 example.com\": every "
      "chapter is converted to half-width before the ads are looked for\n");
  EXPECT_EQ(UnmatchedAdLine("a\nb", LocaleText()), "velmora-batch: the ad \"a\\nb\" was found in no chapter\n");
}

// Each suggestion is two lines of an ad file: its count as a comment, then the ad as
// --ad-file reads it back.
TEST(SuggestionLines, AnAdFileEntry) {
  struct Row {
    AdSuggestion suggestion;
    std::size_t chapters;
    std::string lines;
  };
  const std::vector<Row> rows = {
      {{"【天晴小说网首发】更多章节请到天晴小说网阅读", 1, 4},
       4,
       "# 4 of 4 chapters\n【天晴小说网首发】更多章节请到天晴小说网阅读\n"},
      {{"广告一\n广告二", 2, 1}, 1, "# 1 of 1 chapter\n广告一\\n广告二\n"},
      // An ad that starts with the comment mark or a slash is escaped, not taken as a comment or a pattern.
      {{"#书友群123", 1, 2}, 2, "# 2 of 2 chapters\n\\#书友群123\n"},
      {{"/本站/首发", 1, 2}, 2, "# 2 of 2 chapters\n\\/本站/首发\n"},
      // What cannot be seen, or would drive a terminal, is written by its number: two ads that
      // differ by a zero-width or a no-break space do not look alike.
      {{"a\x1b"
        "b",
        1, 2},
       3,
       "# 2 of 3 chapters\na\\u001bb\n"},
      {{"天晴\u200b小说网", 1, 2}, 3, "# 2 of 3 chapters\n天晴\\u200b小说网\n"},
      {{"天晴\u00a0小说网", 1, 2}, 3, "# 2 of 3 chapters\n天晴\\u00a0小说网\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lines);
    EXPECT_EQ(SuggestionLines(row.suggestion, row.chapters, LocaleText()), row.lines);
  }
}

}  // namespace
}  // namespace velmora::cli
