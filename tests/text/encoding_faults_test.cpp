// SPDX-License-Identifier: MIT
// Where the encodings and the options cross: the marker written in a UTF-16 chapter's own
// units, GBK and Big5 lines with bytes that lead nothing (0x80, 0xFF) and a lone last lead
// byte, ads and patterns holding GB18030's characters, and Big5 chapters of Hong Kong text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/characters.h"
#include "platform/code_page.h"
#include "tests/support/encoding_cases.h"
#include "text/chapter_cleaner.h"

namespace velmora::text {
namespace {

using encoding::ChapterEncoding;
using encoding::TextEncoding;
using velmora::testing::In;

std::string Gb18030(std::string_view utf8) {
  // Each character in GBK where code page 936 has it, else in GB18030's four bytes.
  return In(TextEncoding::kGbk, utf8);
}

TEST(EncodingFaults, TheMarkerIsWrittenInTheChaptersUnits) {
  const std::string text = "第一章\r\n他说广告词在这里。\r\n";
  const std::string marked = "第一章\r\n他说=====在这里。\r\n";
  const struct {
    TextEncoding encoding;
    std::string mark;
  } encodings[] = {{TextEncoding::kUtf16Le, "\xFF\xFE"}, {TextEncoding::kUtf16Be, "\xFE\xFF"}};
  for (const auto& e : encodings) {
    for (const AdKind kind : {AdKind::kText, AdKind::kPattern}) {
      SCOPED_TRACE(static_cast<int>(e.encoding) * 10 + static_cast<int>(kind));
      const ChapterCleaner cleaner({Width::kHalf, /*mark=*/true, {"广告词"}, {kind}});
      const CleanResult result = cleaner.Clean(e.mark + In(e.encoding, text));
      EXPECT_EQ(result.replacements, 1u);
      EXPECT_EQ(result.text, e.mark + In(e.encoding, marked));
    }
  }
}

TEST(EncodingFaults, BytesThatLeadNothingKeepTheWalkInStep) {
  // "　　这本书售价１００" 0x80 "，太贵了。”于是他放下了书。": 0x80 is how code page 936 saves
  // the euro sign, and 0xFF is no character; the pairs after either read as they are.
  const std::string before = In(TextEncoding::kGbk, "　　这本书售价１００");
  const std::string after = In(TextEncoding::kGbk, "，太贵了。”于是他放下了书。\r\n");
  const std::string after_half = In(TextEncoding::kGbk, ",太贵了。”于是他放下了书。\r\n");
  for (const char stray : {'\x80', '\xFF'}) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(stray)));
    const std::string chapter = before + stray + after;
    ASSERT_EQ(encoding::DetectEncoding(chapter), ChapterEncoding::kGbk);
    const CleanResult result = ChapterCleaner({Width::kHalf, false, {"放下"}}).Clean(chapter);
    EXPECT_EQ(result.text,
              In(TextEncoding::kGbk, "  这本书售价100") + stray + In(TextEncoding::kGbk, ",太贵了。”于是他了书。\r\n"));
    EXPECT_EQ(result.replacements, 1u);
  }
  // Big5 with --full-width: the ASCII after a stray byte is converted, the pairs are kept.
  std::string big5;
  for (int i = 0; i < 4; ++i)
    big5 += In(TextEncoding::kBig5, "他說：「這本書售價") + "\xFF" + "100" + In(TextEncoding::kBig5, "，太貴了。」\n");
  ASSERT_EQ(encoding::DetectEncoding(big5), ChapterEncoding::kBig5);
  std::string big5_full;
  for (int i = 0; i < 4; ++i)
    big5_full +=
        In(TextEncoding::kBig5, "他說：「這本書售價") + "\xFF" + In(TextEncoding::kBig5, "１００，太貴了。」\n");
  EXPECT_EQ(ChapterCleaner({Width::kFull, false, {"太貴"}}).Clean(big5).text, [&] {
    std::string s = big5_full;
    const std::string ad = In(TextEncoding::kBig5, "太貴");
    for (std::size_t at = s.find(ad); at != std::string::npos; at = s.find(ad, at)) s.erase(at, ad.size());
    return s;
  }());
  // A lone lead byte at the end of a GBK chapter stays, in every width.
  const std::string cut = In(TextEncoding::kGbk, "他说：“这是广告。”\r\n") + "\xB9";
  for (const Width width : {Width::kHalf, Width::kFull, Width::kKeep}) {
    const CleanResult result = ChapterCleaner({width, false, {"广告"}}).Clean(cut);
    EXPECT_EQ(result.text.back(), '\xB9');
    EXPECT_EQ(result.replacements, 1u);
  }
}

TEST(EncodingFaults, AdsAndPatternsHoldingGb18030Characters) {
  // Wine's code page 54936 writes no four-byte character; Windows' own does.
  if (!platform::EncodeCodePageExact(u"\u200b", platform::kCodePageGb18030)) {
    GTEST_SKIP() << "the platform writes no four-byte GB18030 character";
  }
  const std::string prose = "　　他翻开书，看见一行字：";
  struct Row {
    const char* name;
    std::string ad;
    AdKind kind;
    std::string chapter_ad;  // the ad's bytes in the chapter, GBK
  };
  const std::vector<Row> rows = {
      {"a zero-width space", "免费\u200B阅读", AdKind::kText, Gb18030("免费\u200B阅读")},
      {"a no-break space", "免费\u00A0阅读", AdKind::kText, Gb18030("免费\u00A0阅读")},
      {"beyond the BMP", "𪚥书网", AdKind::kText, Gb18030("𪚥书网")},
      {"the euro sign as A2E3", "售价€", AdKind::kText, In(TextEncoding::kGbk, "售价") + "\xA2\xE3"},
      {"the euro sign as 0x80", "售价€", AdKind::kText, In(TextEncoding::kGbk, "售价") + "\x80"},
      {"a pattern across a zero-width space", "免费.阅读", AdKind::kPattern, Gb18030("免费\u200B阅读")},
      {"a pattern holding one", "𪚥书网\\d+", AdKind::kPattern, Gb18030("𪚥书网") + "12"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string chapter = Gb18030(prose) + row.chapter_ad + Gb18030("请到这里。\r\n") + Gb18030(prose);
    ASSERT_EQ(encoding::DetectEncoding(chapter), ChapterEncoding::kGbk);
    const CleanResult result = ChapterCleaner({Width::kKeep, false, {row.ad}, {row.kind}}).Clean(chapter);
    EXPECT_EQ(result.replacements, 1u);
    EXPECT_EQ(result.text, Gb18030(prose) + Gb18030("请到这里。\r\n") + Gb18030(prose));
  }
}

TEST(EncodingFaults, HongKongCharactersInBig5) {
  const std::string line = "佢哋喺度食咗喇，我哋都唔知嘅㗎。他們說這本書很好看，大家都喜歡讀。\r\n";
  if (!platform::DecodeCodePage("a", platform::kCodePageBig5Hkscs)) {
    GTEST_SKIP() << "the platform has no table of the Hong Kong characters";
  }
  const std::optional<std::string> big5 = encoding::EncodeExact(line, TextEncoding::kBig5);
  ASSERT_TRUE(big5.has_value());
  // The reader gives the characters, not private-use stand-ins.
  std::string read;
  encoding::AppendAsUtf8(read, *big5, TextEncoding::kBig5);
  EXPECT_EQ(read, line);
  std::string chapter;
  for (int i = 0; i < 3; ++i) chapter += *big5;
  ASSERT_EQ(encoding::DetectEncoding(chapter), ChapterEncoding::kBig5);
  const CleanResult result = ChapterCleaner({Width::kKeep, false, {"食咗喇"}}).Clean(chapter);
  EXPECT_EQ(result.replacements, 3u);
  const CleanResult pattern = ChapterCleaner({Width::kKeep, false, {"我哋.{3}"}, {AdKind::kPattern}}).Clean(chapter);
  EXPECT_EQ(pattern.replacements, 3u);
}

}  // namespace
}  // namespace velmora::text
