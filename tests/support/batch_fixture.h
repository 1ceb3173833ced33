// SPDX-License-Identifier: MIT
// Chapters shared by the batch tests: small GBK texts with a known cleaned form in each of
// the four modes, and a novel directory that mixes chapters which cannot be rewritten.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"
#include "text/chapter_cleaner.h"

namespace velmora::testing {

// "广告" as the window and the command line take it (UTF-8), and as a GBK chapter holds it.
inline constexpr std::string_view kAdUtf8 = "广告";
inline constexpr std::string_view kAdGbk = "\xB9\xE3\xB8\xE6";

// "Ａb 广告\r\n" in GBK: a full-width letter, an ASCII letter, a space, the ad, CR LF.
inline constexpr std::string_view kChapterGbk =
    "\xA3\xC1"
    "b \xB9\xE3\xB8\xE6\r\n";

struct ModeCase {
  const char* name;
  text::Width width;
  bool mark;
  std::string_view expected;  // kChapterGbk cleaned with kAdGbk
};

// The four modes on kChapterGbk.
inline const ModeCase kModeCases[] = {
    {"HalfWidthDelete", text::Width::kHalf, false, "Ab \r\n"},
    {"HalfWidthMark", text::Width::kHalf, true, "Ab =====\r\n"},
    {"FullWidthDelete", text::Width::kFull, false, "\xA3\xC1\xA3\xE2\xA1\xA1\r\n"},
    {"FullWidthMark", text::Width::kFull, true, "\xA3\xC1\xA3\xE2\xA1\xA1=====\r\n"},
};

// A directory whose chapters cover every way a chapter can fail to be rewritten: a good
// one, one holding a NUL byte, one without any write permission bit, and one deleted after
// it was listed (its path is in `names` but the file is gone).
struct MixedNovel {
  explicit MixedNovel(const TempDir& dir);
  std::vector<std::string> names;  // in the order a run gets them
  std::vector<std::string> paths;  // native paths, same order
  static constexpr std::string_view kGood = "1-good.txt";
  static constexpr std::string_view kNul = "2-nul.txt";
  static constexpr std::string_view kReadOnly = "3-read-only.txt";
  static constexpr std::string_view kVanished = "4-vanished.txt";
  static constexpr std::string_view kNulContent{"\xB9\xE3\xB8\xE6\0tail", 9};
};

// File names and contents of a directory, sorted by name, for failure messages.
std::string DescribeDirectory(const TempDir& dir);

}  // namespace velmora::testing
