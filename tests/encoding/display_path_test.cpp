// SPDX-License-Identifier: MIT
#include "encoding/display_path.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace velmora::encoding
