// SPDX-License-Identifier: MIT
#include "encoding/display_path.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "encoding/utf8.h"

#ifndef _WIN32
#include <iconv.h>
#endif

namespace velmora::encoding {
namespace {

struct DisplayCase {
  const char* name;
  std::string native;
  std::string shown;
};

// A part that does not decode at all, such as a lead byte with nothing after it: ICU gives
// nothing, and the part is marked; Windows gives its default character.
#ifdef _WIN32
const std::string kUndecodableShown = "?";
#else
const std::string kUndecodableShown = "\xEF\xBF\xBD";
#endif

TEST(DisplayPath, ShowsEachPartOfThePathInItsOwnEncoding) {
  const std::string gbk_first = "\xB5\xDA\xD2\xBB";   // 第一
  const std::string gbk_second = "\xB5\xDA\xB6\xFE";  // 第二
  const DisplayCase cases[] = {
      {"utf8_throughout", "/home/小说/a.txt", "/home/小说/a.txt"},
      {"gbk_file_name", "/n/" + gbk_first + "\xD5\xC2.txt", "/n/第一章.txt"},
      {"gbk_file_in_utf8_folder", "/书/小说一/gbk_" + gbk_second + ".txt", "/书/小说一/gbk_第二.txt"},
      {"utf8_file_in_gbk_folder", "/n/" + gbk_first + "/第二.txt", "/n/第一/第二.txt"},
      {"gbk_and_utf8_folders_alternating", "/" + gbk_first + "/小说/" + gbk_second + "/c.txt", "/第一/小说/第二/c.txt"},
      {"undecodable_part_marked", "/n/\xB5/小说/\xB5\xDA.txt", "/n/" + kUndecodableShown + "/小说/第.txt"},
      {"separators_kept_as_they_are", "//" + gbk_first + "//", "//第一//"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayPath(c.native), c.shown) << c.name;
}

#ifndef _WIN32
// GBK names that happen to be well-formed UTF-8 of two-byte characters are shown as GBK,
// as a chapter of them would be read; UTF-8 of three-byte characters stays UTF-8.
TEST(DisplayPath, TellsEachPartAsAChapterIsTold) {
  const std::string gbk_novel = "\xD0\xA1\xCB\xB5";     // 小说
  const std::string gbk_contents = "\xC4\xBF\xC2\xBC";  // 目录
  const DisplayCase cases[] = {
      {"gbk_novel_folder", "/home/reader/" + gbk_novel, "/home/reader/小说"},
      {"gbk_contents_under_gbk_novel", "/" + gbk_novel + "/" + gbk_contents + "/001.txt", "/小说/目录/001.txt"},
      {"gbk_beside_utf8", "/小说/" + gbk_novel + "/目录", "/小说/小说/目录"},
      {"utf8_with_a_byte_order_mark_kept",
       "/\xEF\xBB\xBF"
       "a",
       "/\xEF\xBB\xBF"
       "a"},
      {"ascii_kept", "/home/reader/novel-1", "/home/reader/novel-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayPath(c.native), c.shown) << c.name;
}

// What glibc's iconv, which the program does not use, makes of GBK bytes.
std::string GbkByIconv(const std::string& gbk) {
  iconv_t converter = ::iconv_open("UTF-8", "GBK");
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
  std::string in = gbk;
  std::string out(in.size() * 3, '\0');
  char* in_at = in.data();
  char* out_at = out.data();
  std::size_t in_left = in.size();
  std::size_t out_left = out.size();
  const std::size_t converted = ::iconv(converter, &in_at, &in_left, &out_at, &out_left);
  ::iconv_close(converter);
  EXPECT_NE(converted, static_cast<std::size_t>(-1)) << gbk;
  out.resize(out.size() - out_left);
  return out;
}

// Names of one to four GB2312 hanzi, every pair of bytes of the ranges where GBK overlaps
// two-byte UTF-8 (lead C2-D7, trail A1-BF), each shown as its GBK reading; its UTF-8 form,
// which has three-byte characters only, is shown as it is.
TEST(DisplayPath, GbkNamesThatAreWellFormedUtf8AreShownAsGbk) {
  std::mt19937 random(20261214);
  std::uniform_int_distribution<int> lead(0xC2, 0xD7);
  std::uniform_int_distribution<int> trail(0xA1, 0xBF);
  std::uniform_int_distribution<int> length(1, 4);
  for (int round = 0; round < 2000; ++round) {
    std::string gbk;
    for (int n = length(random); n > 0; --n) {
      gbk += static_cast<char>(lead(random));
      gbk += static_cast<char>(trail(random));
    }
    ASSERT_TRUE(IsWellFormedUtf8(gbk));
    const std::string utf8 = GbkByIconv(gbk);
    EXPECT_EQ(DisplayPath("/books/" + gbk + "/a.txt"), "/books/" + utf8 + "/a.txt") << utf8;
    EXPECT_EQ(DisplayPath("/books/" + utf8), "/books/" + utf8);
  }
}
#endif  // _WIN32

}  // namespace
}  // namespace velmora::encoding
