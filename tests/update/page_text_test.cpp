// SPDX-License-Identifier: MIT
#include "update/page_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "encoding/nul.h"
#include "platform/code_page.h"

namespace velmora::update {
namespace {

using namespace std::string_literals;

struct PageCase {
  const char* name;
  std::string body;
  std::string expected_gbk;
};

const PageCase kPageCases[] = {
    {"Ascii", "abc", "abc"},
    {"Chinese", "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
    {"CutAtZeroByte", "ab\0\xE4\xB8\xAD"s, "ab"},
    {"ZeroByteFirst", "\0abc"s, ""},
    {"Empty", "", ""},
    // Thai U+0E01 (E0 B8 81) is not in GBK.
    {"CharacterGbkLacks", "a\xE0\xB8\x81!", "a?!"},
    // U+1F600 (a UTF-8 four-byte sequence, a surrogate pair in UTF-16) is not in GBK either.
    {"OutsideBasicPlane", "a\xF0\x9F\x98\x80z", "a?z"},
    {"FullWidthPunctuation", "\xEF\xBC\x9A\xEF\xBC\x81", "\xA3\xBA\xA3\xA1"},
    {"EuroSignInWindowsTable", "\xE2\x82\xAC", "\x80"},
    // A lone continuation byte is not UTF-8; the letters around it survive.
    {"InvalidUtf8KeepsAscii", "a\x80z", "a?z"},
    {"TruncatedSequenceKeepsNextAscii", "Velmora \xE4\xB8 v1", "Velmora ? v1"},
    {"LineBreaksKept", "a\r\nb", "a\r\nb"},
    {"MarkerAndVersion", "Velmora v1.04 \xE5\x8F\x91\xE5\xB8\x83", "Velmora v1.04 \xB7\xA2\xB2\xBC"},
};

class PageBytesToTextTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageBytesToTextTest, GivesGbkText) {
  const PageCase& c = GetParam();
  EXPECT_EQ(PageBytesToText(c.body), c.expected_gbk);
}

INSTANTIATE_TEST_SUITE_P(Cases, PageBytesToTextTest, ::testing::ValuesIn(kPageCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(PageBytesToTextTest, KeepsEveryGbkCharacterOfARow) {
  // Every two-byte GBK character of the row B0A1..B0FE, written in UTF-8, comes back as itself.
  std::string row;
  for (int trail = 0xA1; trail <= 0xFE; ++trail) {
    row.push_back(static_cast<char>(0xB0));
    row.push_back(static_cast<char>(trail));
  }
  const auto units = platform::DecodeCodePage(row, platform::kCodePageGbk);
  ASSERT_TRUE(units.has_value());
  const auto utf8 = platform::EncodeCodePage(*units, platform::kCodePageUtf8);
  ASSERT_TRUE(utf8.has_value());
  EXPECT_EQ(PageBytesToText(*utf8), row);
}

// The page's text as the update check used to make it: the UTF-8 read into a block of UTF-16
// bytes (two a unit, low byte first, ending in a zero unit), the block read back unit by unit
// up to its zero unit and written in GBK. The direct conversion must give the same bytes.
std::string ByWayOfUtf16Block(std::string_view body) {
  const auto units = platform::DecodeCodePage(encoding::UpToFirstNul(body), platform::kCodePageUtf8);
  if (!units) return {};
  std::string block;
  for (const char16_t unit : *units) {
    block.push_back(static_cast<char>(unit & 0xFF));
    block.push_back(static_cast<char>(unit >> 8));
  }
  block.append(2, '\0');
  std::u16string read_back;
  for (std::size_t i = 0; i + 1 < block.size(); i += 2) {
    const auto unit =
        static_cast<char16_t>(static_cast<unsigned char>(block[i]) | (static_cast<unsigned char>(block[i + 1]) << 8));
    if (unit == 0) break;
    read_back.push_back(unit);
  }
  return platform::EncodeCodePage(read_back, platform::kCodePageGbk).value_or(std::string());
}

// Real prose in UTF-8 (Debian's Chinese fortunes, terminal colours and all), cut into pages
// at random bytes, so that pages begin and end inside characters, each in an HTML frame.
TEST(PageBytesToTextTest, GivesWhatTheUtf16DetourGaveOnRealPages) {
  std::ifstream file("/usr/share/games/fortunes/chinese", std::ios::binary);
  if (!file) GTEST_SKIP() << "needs Debian's fortunes-zh";
  const std::string prose((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_GT(prose.size(), 100000u);
  std::mt19937 random(20);
  std::size_t pages = 0;
  for (std::size_t at = 0; at < prose.size(); ++pages) {
    const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 8192)(random);
    const std::string page = "<html><head><meta charset=\"utf-8\"><title>Velmora v1.04 </title></head><body>" +
                             prose.substr(at, length) + "</body></html>\n";
    at += length;
    const std::string text = PageBytesToText(page);
    ASSERT_EQ(text, ByWayOfUtf16Block(page)) << "page " << pages;
  }
  EXPECT_GT(pages, 200u);
}

// Bytes of every kind: ASCII, lead and continuation bytes, zeros, in random runs.
TEST(PageBytesToTextTest, GivesWhatTheUtf16DetourGaveOnRandomBytes) {
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::string page(std::uniform_int_distribution<std::size_t>(0, 64)(random), '\0');
    for (char& byte : page) {
      const unsigned value = std::uniform_int_distribution<unsigned>(0, 255)(random);
      // Mostly bytes of UTF-8 sequences, so that whole characters occur too; a zero rarely.
      byte = static_cast<char>(value < 4     ? 0
                               : value < 96  ? 0x80 | (value & 0x3F)
                               : value < 160 ? 0xE0 | (value & 0x0F)
                                             : value);
    }
    ASSERT_EQ(PageBytesToText(page), ByWayOfUtf16Block(page)) << "round " << round;
  }
}

}  // namespace
}  // namespace velmora::update
