// SPDX-License-Identifier: MIT
#include "cli/batch_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::cli {
namespace {

TEST(JsonString, EscapesWhatJsonMustAndReplacesBytesThatAreNoText) {
  // The explicit length 13 keeps the embedded NUL; without it the string constructor would stop at
  // that byte.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"plain 广告", "\"plain 广告\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tnl\ncr\r", "\"tab\\tnl\\ncr\\r\""},
      {std::string("nul\0esc\x1b del\x7f", 13), "\"nul\\u0000esc\\u001b del\\u007f\""},
      {"gbk \xB9\xE3", "\"gbk \xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  // Streaming the input into the failure message shows which row failed.
  for (const auto& [text, json] : rows) EXPECT_EQ(JsonString(text), json) << text;
}

TEST(JsonChapterLine, EveryFieldAndNullsWhereThereIsNone) {
  // An empty reason is written as null rather than as an empty string, and every record ends in a
  // newline, so the output is one JSON object per line.
  EXPECT_EQ(JsonChapterLine({"novel/1.txt", encoding::ChapterEncoding::kGbk, "rewritten", 3, ""}),
            "{\"type\":\"chapter\",\"path\":\"novel/1.txt\",\"encoding\":\"gbk\",\"status\":\"rewritten\","
            "\"occurrences\":3,\"reason\":null}\n");
  // A missing encoding (nullopt) is written as null.
  EXPECT_EQ(JsonChapterLine({"novel/2.jpg", std::nullopt, "not-text", 0, "holds a NUL byte"}),
            "{\"type\":\"chapter\",\"path\":\"novel/2.jpg\",\"encoding\":null,\"status\":\"not-text\","
            "\"occurrences\":0,\"reason\":\"holds a NUL byte\"}\n");
  // A GBK name: shown with U+FFFD, given whole in base64 ("novel/\xB9\xE3.txt").
  EXPECT_EQ(
      JsonChapterLine({"novel/\xB9\xE3.txt", encoding::ChapterEncoding::kUtf8WithBom, "read-only", 0, "x"}),
      "{\"type\":\"chapter\",\"path\":\"novel/\xEF\xBF\xBD\xEF\xBF\xBD.txt\",\"path_base64\":\"bm92ZWwvueMudHh0\","
      "\"encoding\":\"utf-8-bom\",\"status\":\"read-only\",\"occurrences\":0,\"reason\":\"x\"}\n");
}

TEST(JsonSummaryLine, CountsOfTheRun) {
  RunCounts counts;
  counts.novels = 2;
  counts.rewritten = 10;
  counts.unchanged = 4;
  counts.changed = 7;
  counts.occurrences = 12;
  counts.not_text = 1;
  counts.failed = 2;
  counts.not_reached = 3;
  // Seconds are printed with three decimals, so 0.25 appears as 0.250.
  EXPECT_EQ(JsonSummaryLine(counts, true, 0.25, "SIGINT", 130),
            "{\"type\":\"summary\",\"dry_run\":true,\"novels\":2,\"rewritten\":10,\"unchanged\":4,\"changed\":7,"
            "\"occurrences\":12,"
            "\"not_text\":1,\"failed\":2,\"not_reached\":3,\"stopped_by\":\"SIGINT\",\"seconds\":0.250,"
            "\"exit_status\":130}\n");
  // Outside a dry run "changed" is null even though counts.changed is 7.
  EXPECT_THAT(
      JsonSummaryLine(counts, false, 1, "", 1),
      ::testing::HasSubstr("\"dry_run\":false,\"novels\":2,\"rewritten\":10,\"unchanged\":4,\"changed\":null,"));
  // An empty stopped_by is written as null.
  EXPECT_THAT(JsonSummaryLine(counts, false, 1, "", 1), ::testing::HasSubstr("\"stopped_by\":null,"));
}

TEST(JsonEncodingName, EveryEncoding) {
  using encoding::ChapterEncoding;
  const std::vector<std::pair<ChapterEncoding, std::string>> rows = {
      {ChapterEncoding::kGbk, "gbk"},
      {ChapterEncoding::kUtf8, "utf-8"},
      {ChapterEncoding::kUtf8WithBom, "utf-8-bom"},
      {ChapterEncoding::kMixed, "mixed"},
      {ChapterEncoding::kBig5, "big5"},
      {ChapterEncoding::kUtf16Le, "utf-16le"},
      {ChapterEncoding::kUtf16Be, "utf-16be"},
      {ChapterEncoding::kUnclear, "unclear"},
  };
  // The encoding is not streamed on failure, so a mismatch shows only the two names.
  for (const auto& [chapter_encoding, name] : rows) EXPECT_EQ(JsonEncodingName(chapter_encoding), name);
}

}  // namespace
}  // namespace velmora::cli
