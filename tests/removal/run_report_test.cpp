// SPDX-License-Identifier: MIT
#include "removal/run_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace velmora::removal {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every status has one row, with a JSON name of its own and words in both languages.
TEST(StatusWordsTest, OneRowPerStatusWithNamesOfTheirOwn) {
  std::set<std::string_view> json, english, chinese;
  for (int value = 0; value <= static_cast<int>(FileStatus::kUnclearEncoding); ++value) {
    const auto status = static_cast<FileStatus>(value);
    const StatusWords& words = WordsOf(status);
    EXPECT_EQ(words.status, status);
    EXPECT_TRUE(json.insert(words.json).second) << words.json;
    EXPECT_TRUE(english.insert(words.english).second) << words.english;
    EXPECT_TRUE(chinese.insert(words.chinese).second) << words.chinese;
    // A reason the user can mend says how.
    if (words.group == StatusGroup::kFailed) {
      EXPECT_FALSE(words.advice.empty()) << words.json;
    }
  }
  EXPECT_EQ(AllStatusWords().size(), json.size());
  EXPECT_EQ(WordsOf(FileStatus::kHoldsNul).group, StatusGroup::kNotText);
  EXPECT_EQ(WordsOf(FileStatus::kNotReached).group, StatusGroup::kStopped);
  EXPECT_EQ(WordsOf(FileStatus::kUnchanged).group, StatusGroup::kDone);
}

#ifndef _WIN32  // the sources are read where they are, on the build machine
// The po file's msgstr of each msgid (single-line entries, which the statuses are).
std::map<std::string, std::string> Catalogue(const std::string& path) {
  std::ifstream in(path);
  std::map<std::string, std::string> entries;
  std::string line, id;
  while (std::getline(in, line)) {
    if (line.starts_with("msgid \"")) id = line.substr(7, line.size() - 8);
    if (line.starts_with("msgstr \"") && !id.empty()) entries[id] = line.substr(8, line.size() - 9);
  }
  return entries;
}

// velmora-batch in Chinese and the window say a status with the same words.
TEST(StatusWordsTest, TheCatalogueTranslatesEachStatusAsTheWindowSaysIt) {
  const char* source = std::getenv("VELMORA_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::map<std::string, std::string> catalogue = Catalogue(std::string(source) + "/po/zh_CN.po");
  ASSERT_FALSE(catalogue.empty());
  for (const StatusWords& words : AllStatusWords()) {
    const auto entry = catalogue.find(words.english);
    ASSERT_NE(entry, catalogue.end()) << words.english;
    EXPECT_EQ(entry->second, words.chinese) << words.english;
  }
}
#endif

TEST(ChineseSystemTextTest, SaysTheCommonCodesAndNeverTheSystemsEnglish) {
  EXPECT_EQ(ChineseSystemText(0), "");
  EXPECT_EQ(ChineseSystemText(EACCES), "没有权限");
  EXPECT_EQ(ChineseSystemText(ENOSPC), "磁盘已满");
  EXPECT_EQ(ChineseSystemText(ENOENT), "文件已不存在");
  EXPECT_EQ(ChineseSystemText(EINVAL), "文件系统不支持这个操作");
  for (int code = 1; code < 200; ++code) {
    const std::string text = ChineseSystemText(code);
    EXPECT_FALSE(text.empty()) << code;
    for (const char c : text) EXPECT_FALSE(std::isalpha(static_cast<unsigned char>(c))) << code << ": " << text;
  }
}

FileOutcome Outcome(FileStatus status, std::size_t replacements = 0) {
  FileOutcome outcome;
  outcome.status = status;
  outcome.replacements = replacements;
  return outcome;
}

TEST(SummarizeTest, CountsEachGroupAndNamesTheAdsFoundNowhere) {
  BatchReport report;
  report.outcomes = {Outcome(FileStatus::kRewritten, 3),   Outcome(FileStatus::kRewritten, 0),
                     Outcome(FileStatus::kUnchanged),      Outcome(FileStatus::kHoldsNul),
                     Outcome(FileStatus::kReadOnly),       Outcome(FileStatus::kWriteFailed),
                     Outcome(FileStatus::kUnclearEncoding)};
  report.found_per_ad = {3, 0, 1, 0};
  const RunSummary summary = Summarize(report);
  EXPECT_EQ(summary.rewritten, 2u);
  EXPECT_EQ(summary.occurrences, 3u);
  EXPECT_EQ(summary.unchanged, 1u);
  EXPECT_EQ(summary.not_text, 1u);
  EXPECT_EQ(summary.failed, 3u);
  EXPECT_EQ(summary.not_reached, 0u);
  EXPECT_THAT(summary.unmatched_ads, ElementsAre(1u, 3u));
}

// Found nowhere is known only of a run that looked at every chapter, and at one at least.
TEST(SummarizeTest, AStoppedRunOrOneWithoutChaptersNamesNoAd) {
  BatchReport stopped;
  stopped.stopped = true;
  stopped.outcomes = {Outcome(FileStatus::kRewritten), Outcome(FileStatus::kNotReached)};
  stopped.found_per_ad = {0};
  const RunSummary summary = Summarize(stopped);
  EXPECT_THAT(summary.unmatched_ads, IsEmpty());
  EXPECT_EQ(summary.not_reached, 1u);
  EXPECT_TRUE(summary.stopped);

  BatchReport empty;
  empty.found_per_ad = {0};
  EXPECT_THAT(Summarize(empty).unmatched_ads, IsEmpty());
}

}  // namespace
}  // namespace velmora::removal
