// SPDX-License-Identifier: MIT
#include "cli/locale_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora::cli {
namespace {

// GBK bytes for 广告, shared by the tests below.
constexpr std::string_view kGuangGaoGbk = "\xB9\xE3\xB8\xE6";  // 广告

// The test expects any GBK-family name, in either letter case, to map to kGbk, and the UTF-8
// spellings, the ASCII name and an empty name to map to kUtf8. Every other encoding maps to
// kOther, which leaves the work to the system converter.
TEST(LocaleEncodingOf, GbkAndItsKinUtf8AndAsciiAndTheRestBySystem) {
  for (const char* name : {"GBK", "gbk", "GB2312", "GB18030", "CP936", "EUC-CN", "eucCN"}) {
    EXPECT_EQ(LocaleEncodingOf(name), LocaleEncoding::kGbk) << name;
  }
  for (const char* name : {"UTF-8", "utf8", "ANSI_X3.4-1968", ""}) {
    EXPECT_EQ(LocaleEncodingOf(name), LocaleEncoding::kUtf8) << name;
  }
  for (const char* name : {"BIG5", "BIG5-HKSCS", "EUC-TW", "ISO-8859-1"}) {
    EXPECT_EQ(LocaleEncodingOf(name), LocaleEncoding::kOther) << name;
  }
}

#ifndef _WIN32
// An encoding the program keeps no table of goes through the system's converter, both ways.
TEST(TypedToUtf8, AnyOtherEncodingByTheSystemsConverter) {
  // Big5 bytes for 廣告, an encoding with no table of its own here, so the third argument names it
  // for the converter.
  constexpr std::string_view kGuangGaoBig5 = "\xBC\x73\xA7\x69";  // 廣告
  EXPECT_EQ(TypedToUtf8(kGuangGaoBig5, LocaleEncoding::kOther, "BIG5"), "廣告");
  // A lone Big5 lead byte cannot be converted, so TypedToUtf8 gives nullopt rather than partial
  // text.
  EXPECT_EQ(TypedToUtf8("\xBC", LocaleEncoding::kOther, "BIG5"), std::nullopt);
  EXPECT_EQ(Utf8ForLocale("廣告 x", LocaleEncoding::kOther, "BIG5"), std::string(kGuangGaoBig5) + " x");
  // The emoji has no Big5 form. It becomes a single '?', and the characters around it still
  // convert.
  EXPECT_EQ(Utf8ForLocale("a😀b廣", LocaleEncoding::kOther, "BIG5"), "a?b\xBC\x73");
  // The invalid UTF-8 byte 0xFF also becomes one '?' in the output.
  EXPECT_EQ(Utf8ForLocale("a\xFF"
                          "b",
                          LocaleEncoding::kOther, "BIG5"),
            "a?b");
  // A LocaleText built from kOther and a name keeps that name, returns it from EncodingName, and
  // converts typed text through it.
  const LocaleText big5(LocaleEncoding::kOther, false, "BIG5");
  EXPECT_EQ(big5.TypedText(kGuangGaoBig5), "廣告");
  EXPECT_EQ(big5.EncodingName(), "BIG5");
}
#endif

// TypedToUtf8 converts only from the locale's own encoding. GBK bytes typed in a UTF-8 locale give
// nullopt instead of being guessed at, while ASCII passes in either locale.
TEST(TypedToUtf8, TakesTheLocalesEncodingOnly) {
  struct Row {
    const char* name;
    std::string typed;
    LocaleEncoding encoding;
    std::optional<std::string> utf8;
  };
  const std::vector<Row> rows = {
      {"ASCII in either", "www.x.com", LocaleEncoding::kGbk, "www.x.com"},
      {"GBK in a GBK locale", std::string(kGuangGaoGbk), LocaleEncoding::kGbk, "广告"},
      {"GBK in a UTF-8 locale", std::string(kGuangGaoGbk), LocaleEncoding::kUtf8, std::nullopt},
      {"UTF-8 in a UTF-8 locale", "广告", LocaleEncoding::kUtf8, "广告"},
      {"a GBK lead byte without its second byte", "\xB9", LocaleEncoding::kGbk, std::nullopt},
  };
  for (const Row& row : rows) {
    // Comparing the optionals directly checks both the refusals (nullopt) and the converted text.
    EXPECT_EQ(TypedToUtf8(row.typed, row.encoding), row.utf8) << row.name;
  }
}

TEST(Utf8ForLocale, ConvertsForAGbkLocaleAndMarksWhatItLacks) {
  // UTF-8 text is converted to GBK bytes for a GBK locale and passes unchanged for a UTF-8 locale.
  // Anything GBK cannot hold, whether a character or an ill-formed byte, becomes '?'.
  EXPECT_EQ(Utf8ForLocale("广告 x", LocaleEncoding::kGbk), std::string(kGuangGaoGbk) + " x");
  EXPECT_EQ(Utf8ForLocale("广告 x", LocaleEncoding::kUtf8), "广告 x");
  EXPECT_EQ(Utf8ForLocale("a😀b", LocaleEncoding::kGbk), "a?b");
  EXPECT_EQ(Utf8ForLocale("a\xFF"
                          "b",
                          LocaleEncoding::kGbk),
            "a?b");
}

// Whatever a name decodes to, its bytes are what names the file on POSIX: printed as they
// are, control characters written out.
TEST(PathForOutput, NamesTheFileThatExists) {
  // native_utf8 marks a native path held as UTF-8. In those rows the text is converted to the
  // locale's encoding where it can be, and slashes turn into backslashes. Without it, the bytes
  // are printed as they are.
  struct Row {
    const char* name;
    std::string native;
    LocaleEncoding encoding;
    bool native_utf8;
    std::string shown;
  };
  const std::vector<Row> rows = {
      {"GBK name in a GBK locale", "novel/" + std::string(kGuangGaoGbk) + ".txt", LocaleEncoding::kGbk, false,
       "novel/" + std::string(kGuangGaoGbk) + ".txt"},
      {"GBK name with a backslash second byte", "novel/\x81\x5C.txt", LocaleEncoding::kGbk, false,
       "novel/\x81\x5C.txt"},
      {"UTF-8 name in a UTF-8 locale", "novel/广告.txt", LocaleEncoding::kUtf8, false, "novel/广告.txt"},
      {"UTF-8 name in a GBK locale stays its bytes", "novel/广告.txt", LocaleEncoding::kGbk, false, "novel/广告.txt"},
      {"escape in a GBK locale", "a\x1b[2J", LocaleEncoding::kGbk, false, "a\\x1b[2J"},
      {"newline in a UTF-8 locale", "a\nb", LocaleEncoding::kUtf8, false, "a\\nb"},
      {"UTF-8 native path in a GBK locale", "novel\\广告.txt", LocaleEncoding::kGbk, true,
       "novel\\" + std::string(kGuangGaoGbk) + ".txt"},
      {"UTF-8 native path GBK cannot hold", "novel\\😀.txt", LocaleEncoding::kGbk, true, "novel\\😀.txt"},
      {"a Windows path typed with slashes is printed with backslashes", "C:/小说/某书\\广告.txt", LocaleEncoding::kUtf8,
       true, "C:\\小说\\某书\\广告.txt"},
      {"and in GBK", "C:/novel\\广告.txt", LocaleEncoding::kGbk, true,
       "C:\\novel\\" + std::string(kGuangGaoGbk) + ".txt"},
      {"a Windows path keeps its separators", "C:\\小说\\广告.txt", LocaleEncoding::kUtf8, true, "C:\\小说\\广告.txt"},
      {"a Windows path keeps its separators in GBK", "C:\\广告.txt", LocaleEncoding::kGbk, true,
       "C:\\" + std::string(kGuangGaoGbk) + ".txt"},
      {"and still writes out DEL and C1 controls", "C:\\a\x7f\xC2\x9B.txt", LocaleEncoding::kUtf8, true,
       "C:\\a\\x7f\\u009b.txt"},
      {"a backslash in a POSIX name is written out", "novel/a\\b", LocaleEncoding::kUtf8, false, "novel/a\\\\b"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(PathForOutput(row.native, row.encoding, row.native_utf8), row.shown) << row.name;
  }
}

TEST(LocaleText, QuotedTextIsEscapedThenConverted) {
  // Quoted escapes control characters in the UTF-8 text and then converts the result to GBK. Typed
  // takes text already in the locale's encoding and only escapes it.
  const LocaleText gbk(LocaleEncoding::kGbk);
  EXPECT_EQ(gbk.Quoted("广告\n\x1b"), std::string(kGuangGaoGbk) + "\\n\\x1b");
  EXPECT_EQ(gbk.Typed(std::string(kGuangGaoGbk) + "\t"), std::string(kGuangGaoGbk) + "\\t");
  // The default-built LocaleText serves as the UTF-8 case here: its Typed escapes the tab and
  // leaves the Chinese bytes alone.
  const LocaleText utf8;
  EXPECT_EQ(utf8.Typed("广告\t"), "广告\\t");
}

}  // namespace
}  // namespace velmora::cli
