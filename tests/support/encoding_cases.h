// SPDX-License-Identifier: MIT
// Chapters in every encoding a novel folder holds, damaged or spliced, with what a run
// leaves of each: cleaned in its own encoding with every damaged byte kept, or left
// untouched when two encodings meet in it. Shared by the batch engine and command-line tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/characters.h"

namespace velmora::testing {

// A text typed in UTF-8, in the bytes of `encoding` (which must hold every character of it).
inline std::string In(encoding::TextEncoding encoding, std::string_view utf8) {
  const std::optional<std::string> bytes = encoding::EncodeExact(utf8, encoding);
  EXPECT_TRUE(bytes.has_value()) << utf8;
  return bytes.value_or(std::string());
}

// The run's ads: "广告" and "谢谢", as typed.
inline const std::vector<std::string> kEncodingAds = {"广告", "谢谢"};

struct EncodingCase {
  const char* file;
  std::string chapter;
  std::string half_delete;  // after a half-width run deleting the ads
  std::string full_mark;    // after a full-width run putting "=====" in their place
  std::size_t replaced;     // occurrences of the ads in either run
  bool left_alone;          // mixed encodings: untouched and reported
};

inline std::vector<EncodingCase> EncodingCases() {
  const std::string bom = "\xEF\xBB\xBF";
  // 第一章　Ａ广告。 with CR LF, in GBK.
  const std::string gbk = "\xB5\xDA\xD2\xBB\xD5\xC2\xA1\xA1\xA3\xC1\xB9\xE3\xB8\xE6\xA1\xA3\r\n";
  const std::string gbk_half = "\xB5\xDA\xD2\xBB\xD5\xC2 A\xA1\xA3\r\n";
  const std::string gbk_full = "\xB5\xDA\xD2\xBB\xD5\xC2\xA1\xA1\xA3\xC1=====\xA1\xA3\r\n";
  const std::string utf8 = "第一章　Ａ广告。\r\n";
  const std::string utf8_half = "第一章 A。\r\n";
  const std::string utf8_full = "第一章　Ａ=====。\r\n";
  const std::string gbk_line = "\xC1\xD6\xD6\xDB\xD0\xA6\xC1\xCB\xA1\xA3\r\n";  // 林舟笑了。
  return {
      {"01-gbk.txt", gbk, gbk_half, gbk_full, 1, false},
      // 谢谢 OK: GBK that is also well-formed UTF-8 of two-byte sequences.
      {"02-gbk-like-utf8.txt", "\xD0\xBB\xD0\xBB OK", " OK", "=====\xA1\xA1\xA3\xCF\xA3\xCB", 1, false},
      {"03-utf8.txt", utf8, utf8_half, utf8_full, 1, false},
      {"04-utf8-cut.txt", utf8 + "灯塔\xE4\xBA", utf8_half + "灯塔\xE4\xBA", utf8_full + "灯塔\xE4\xBA", 1, false},
      {"05-utf8-stray-byte.txt", "第一章\x80广告。Ａ\r\n", "第一章\x80。A\r\n", "第一章\x80=====。Ａ\r\n", 1, false},
      // A stray byte inside the ad: no match across it.
      {"06-utf8-ad-split.txt", "第一章广\x80告。Ａ\r\n", "第一章广\x80告。A\r\n", "第一章广\x80告。Ａ\r\n", 0, false},
      {"07-gbk-line-in-utf8.txt", utf8 + gbk_line + utf8, "", "", 0, true},
      {"08-utf8-line-in-gbk.txt", gbk + utf8 + gbk, "", "", 0, true},
      {"09-bom-gbk.txt", bom + gbk, "", "", 0, true},
      {"10-bom-utf8.txt", bom + utf8, bom + utf8_half, bom + utf8_full, 1, false},
      {"11-ascii.txt", "OK 1\r\n", "OK 1\r\n", "\xA3\xCF\xA3\xCB\xA1\xA1\xA3\xB1\r\n", 0, false},
      {"12-empty.txt", "", "", "", 0, false},
  };
}

}  // namespace velmora::testing
