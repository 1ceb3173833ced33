// SPDX-License-Identifier: MIT
// Fuzz target over a chapter's whole cleaning in every encoding: no crash, no read out of
// bounds, and what every result must keep whatever the bytes.
//
// Input layout: byte 0 picks the encoding's byte-order mark (low 2 bits: none, UTF-8's,
// UTF-16LE's, UTF-16BE's), the width (bits 2-3) and delete, mark or --delete-lines (bits 4-5);
// byte 1 the length of a typed ad (low 4 bits); the ad follows, then the chapter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/detection.h"
#include "encoding/utf8.h"
#include "text/chapter_cleaner.h"

namespace {

using namespace velmora::text;
using velmora::encoding::ChapterEncoding;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static constexpr std::string_view kMarks[] = {"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
  const std::string_view mark = kMarks[data[0] & 3u];
  const auto width = static_cast<Width>(((data[0] >> 2) & 3u) % 3);
  const unsigned action = ((data[0] >> 4) & 3u) % 3;
  const std::size_t ad_size = std::min<std::size_t>(data[1] & 15u, size - 2);
  const std::string ad(reinterpret_cast<const char*>(data) + 2, ad_size);
  std::string chapter(mark);
  chapter.append(reinterpret_cast<const char*>(data) + 2 + ad_size, size - 2 - ad_size);
  // A NUL ends what is a text; such a chapter is never cleaned.
  if (chapter.find('\0') != std::string::npos && mark.size() != 2) return 0;

  // Every kind of ad: the typed one, two lines, a pattern, one holding a GB18030-only character.
  std::vector<std::string> ads = {"广告", "下一章\n上一章", "第\\d+章", "免费\u200B阅读", "€"};
  std::vector<AdKind> kinds = {AdKind::kText, AdKind::kText, AdKind::kPattern, AdKind::kText, AdKind::kText};
  if (!ad.empty() && velmora::encoding::IsWellFormedUtf8(ad) && ad.find('\0') == std::string::npos) {
    ads.push_back(ad);
    kinds.push_back(AdKind::kText);
  }
  const ChapterCleaner cleaner({width, action == 1, ads, kinds, action == 2});

  const ChapterEncoding detected = velmora::encoding::DetectEncoding(chapter);
  const CleanResult result = cleaner.Clean(chapter);
  // One that may be Big5 or GBK is cleaned as GBK when both readings give the same bytes.
  const bool unclear_alike = detected == ChapterEncoding::kUnclear && result.encoding == ChapterEncoding::kGbk;
  Check(result.encoding == detected || unclear_alike);
  if (velmora::encoding::IsLeftAlone(result.encoding)) Check(result.text == chapter);
  // The byte-order mark stays, and a UTF-16 chapter stays whole units: the marker and every ad
  // are written in them.
  const std::string_view bom = velmora::encoding::ByteOrderMark(result.encoding);
  Check(std::string_view(result.text).substr(0, bom.size()) == bom);
  if (detected == ChapterEncoding::kUtf16Le || detected == ChapterEncoding::kUtf16Be) {
    Check((result.text.size() - chapter.size()) % 2 == 0);
  }
  std::size_t total = 0;
  for (const std::size_t count : result.per_ad) total += count;
  Check(total == result.replacements);
  if (result.replacements == 0 && width == Width::kKeep) Check(result.text == chapter);

  // The three ways in give the same result, and every ad found lies in the converted text.
  const CleanDetails details = cleaner.CleanWithDetails(chapter);
  Check(details.result.text == result.text);
  Check(details.result.replacements == result.replacements);
  for (const FoundAd& found : details.found) {
    Check(found.offset + found.length <= details.converted.size());
    Check(found.ad < ads.size());
  }
  Check(cleaner.CleanOwned(std::string(chapter)).text == result.text);
  return 0;
}
