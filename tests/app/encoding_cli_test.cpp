// SPDX-License-Identifier: MIT
// velmora-batch on folders whose chapters come in every encoding, damaged or spliced, and
// with ads holding characters GBK lacks: the real executable, a fresh temp directory each.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "encoding/characters.h"
#include "tests/app/cli_runner.h"
#include "tests/support/batch_fixture.h"
#include "tests/support/encoding_cases.h"
#include "tests/support/temp_dir.h"
#include "text/chapter_cleaner.h"

namespace velmora::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class EncodingCliTest : public ::testing::Test {
 protected:
  CliRun Run(std::vector<std::string> arguments) {
    run_ = RunVelmoraBatch(arguments);
    return run_;
  }
  std::string Context() const { return run_.Describe() + DescribeDirectory(dir_); }
  std::string Dir() const { return dir_.path().string(); }

  TempDir dir_;
  CliRun run_;
};

TEST_F(EncodingCliTest, EachChapterInItsOwnEncodingOrLeftAloneAndNamed) {
  for (const bool full_width_mark : {false, true}) {
    SCOPED_TRACE(full_width_mark ? "full-width, mark" : "half-width, delete");
    const std::vector<EncodingCase> cases = EncodingCases();
    for (const EncodingCase& c : cases) dir_.Write(c.file, c.chapter);
    std::vector<std::string> arguments;
    for (const std::string& ad : kEncodingAds) arguments.insert(arguments.end(), {"--ad", ad});
    if (full_width_mark) arguments.insert(arguments.end(), {"--full-width", "--mark"});
    arguments.push_back(Dir());
    Run(arguments);

    EXPECT_EQ(run_.exit_code, 1) << Context();
    std::size_t left_alone = 0;
    std::size_t unchanged = 0;  // cleaned to their own bytes, not written
    std::size_t replaced = 0;
    for (const EncodingCase& c : cases) {
      replaced += c.replaced;
      const std::string& expected = c.left_alone ? c.chapter : full_width_mark ? c.full_mark : c.half_delete;
      if (!c.left_alone && expected == c.chapter) ++unchanged;
      EXPECT_EQ(dir_.Read(c.file), expected) << c.file << "\n" << Context();
      if (c.left_alone) {
        ++left_alone;
        EXPECT_THAT(run_.err, HasSubstr(std::string(c.file) + ": mixed encodings")) << Context();
      } else {
        EXPECT_THAT(run_.err, Not(HasSubstr(c.file))) << Context();
      }
    }
    EXPECT_THAT(run_.LastLine(),
                HasSubstr(std::to_string(cases.size() - left_alone - unchanged) + " files rewritten, " +
                          std::to_string(unchanged) + " unchanged, " + std::to_string(replaced) +
                          " occurrences replaced, 0 skipped (not text), " + std::to_string(left_alone) + " failed"))
        << Context();
  }
}

TEST_F(EncodingCliTest, DryRunNamesMixedChaptersAndWritesNothing) {
  const std::vector<EncodingCase> cases = EncodingCases();
  for (const EncodingCase& c : cases) dir_.Write(c.file, c.chapter);
  Run({"--dry-run", "--ad", kEncodingAds[0], Dir()});
  EXPECT_EQ(run_.exit_code, 1) << Context();
  for (const EncodingCase& c : cases) {
    EXPECT_EQ(dir_.Read(c.file), c.chapter) << c.file << "\n" << Context();
    if (c.left_alone) {
      EXPECT_THAT(run_.err, HasSubstr(std::string(c.file) + ": mixed encodings")) << Context();
    }
  }
}

// An invisible character GBK lacks is part of the ad: 广, a zero width space, 告 finds no
// 广告, in GBK chapters as in UTF-8 ones.
TEST_F(EncodingCliTest, AdWithACharacterGbkLacksRemovesNothing) {
  const std::string gbk = "\xB9\xE3\xB8\xE6\r\n";  // 广告
  for (const char* ad : {"广\u200B告", "广\u00AD告", "广\uFEFF告", "广\U0001F600告"}) {
    SCOPED_TRACE(ad);
    dir_.Write("gbk.txt", gbk);
    dir_.Write("utf8.txt", "广告\r\n");
    Run({"--ad", ad, Dir()});
    EXPECT_EQ(run_.exit_code, 0) << Context();
    EXPECT_EQ(dir_.Read("gbk.txt"), gbk) << Context();
    EXPECT_EQ(dir_.Read("utf8.txt"), "广告\r\n") << Context();
    EXPECT_THAT(run_.LastLine(), HasSubstr("0 files rewritten, 2 unchanged, 0 occurrences replaced")) << Context();
  }
}

// A UTF-8 ad needs no three-byte character to be taken as UTF-8: "café" is found in a
// UTF-8 chapter and, converted, in a GBK one.
TEST_F(EncodingCliTest, AdOfTwoByteCharactersIsAccepted) {
  dir_.Write("utf8.txt", "第一章 café\r\n");
  // 第一章 before it: "café!" alone is too short to tell GBK from Big5.
  dir_.Write("gbk.txt",
             "\xB5\xDA\xD2\xBB\xD5\xC2"
             "caf\xA8\xA6!");
  Run({"--ad", "café", Dir()});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(dir_.Read("utf8.txt"), "第一章 \r\n") << Context();
  EXPECT_EQ(dir_.Read("gbk.txt"), "\xB5\xDA\xD2\xBB\xD5\xC2!") << Context();
}

using encoding::TextEncoding;
using velmora::testing::In;

// Two chapters as users met them: a Big5 one walked as GBK lost its ∵ ∴ and bopomofo; a UTF-16 one
// (FF FE, as Notepad saves "Unicode") was taken for no text and kept its ads.
TEST_F(EncodingCliTest, BigFiveAndUtf16ChaptersAreCleanedInTheirOwnEncoding) {
  std::string big5, big5_half;
  for (int i = 0; i < 50; ++i) {
    big5 += In(TextEncoding::kBig5, "他說：「這是什麼？」因為∵所以∴，注音ㄐㄑㄒ。\n");
    big5_half += In(TextEncoding::kBig5, "他說:「這是什麼?」因為∵所以∴,注音ㄐㄑㄒ。\n");
  }
  dir_.Write("b5.txt", big5);
  const std::string le = "\xFF\xFE" + In(TextEncoding::kUtf16Le, "第一章　Ａ\r\n广告\r\n正文。\r\n");
  dir_.Write("utf16.txt", le);
  Run({"-a", "广告", Dir()});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(dir_.Read("b5.txt"), big5_half) << Context();
  EXPECT_EQ(dir_.Read("utf16.txt"), "\xFF\xFE" + In(TextEncoding::kUtf16Le, "第一章 A\r\n\r\n正文。\r\n")) << Context();
  EXPECT_THAT(run_.LastLine(), HasSubstr("2 files rewritten, 1 occurrence replaced, 0 skipped (not text), 0 failed"))
      << Context();
  // A NUL character is still no text, in UTF-16 as in any other encoding.
  dir_.Write("utf16.txt", "\xFF\xFE" + In(TextEncoding::kUtf16Le, std::string("a\0b", 3)));
  Run({"-a", "广告", Dir()});
  EXPECT_THAT(run_.err, HasSubstr("utf16.txt: holds a NUL byte")) << Context();
}

// Too few characters to tell Big5 from GBK, and a conversion that would differ between them:
// left untouched and named.
TEST_F(EncodingCliTest, ChapterOfUnclearEncodingIsLeftAloneAndNamed) {
  const std::string unclear = "\xD5\x40 \xD5\x40";  // a rare character in either reading
  dir_.Write("unclear.txt", unclear);
  dir_.Write("gbk.txt", In(TextEncoding::kGbk, "第一章，林舟说：“这是广告。” ok\r\n"));
  Run({"--full-width", "-a", "广告", Dir()});
  EXPECT_EQ(run_.exit_code, 1) << Context();
  EXPECT_EQ(dir_.Read("unclear.txt"), unclear) << Context();
  EXPECT_EQ(dir_.Read("gbk.txt"), In(TextEncoding::kGbk, "第一章，林舟说：“这是。”　ｏｋ\r\n")) << Context();
  EXPECT_THAT(run_.err, HasSubstr("unclear.txt: encoding unclear")) << Context();
}

// A small library of natural prose in every encoding a chapter comes in: the sample novel
// (simplified) in GBK, UTF-8 with a mark and UTF-16 of both byte orders, and two of its
// chapters made traditional in Big5 and in GBK. Each chapter comes out as its UTF-8 form would,
// in its own encoding, with the ads of both forms gone; the preview reads each as it is.
TEST_F(EncodingCliTest, LibraryOfEveryEncodingIsCleanedAsItsUtf8FormWouldBe) {
  // The novels lie in folders of their own, which Context() does not describe.
  const std::filesystem::path source = VELMORA_SOURCE_DIR;
  std::vector<std::string> simplified, traditional;
  for (const char* name : {"第01章.txt", "第02章.txt", "第03章.txt"}) {
    std::string utf8;
    encoding::AppendAsUtf8(utf8, ReadFileBytes(source / "examples" / "sample-novel" / std::filesystem::u8path(name)),
                           TextEncoding::kGbk);
    simplified.push_back(utf8);
  }
  for (const char* name : {"第01章.txt", "第02章.txt"}) {
    traditional.push_back(
        ReadFileBytes(source / "tests" / "app" / "traditional-novel" / std::filesystem::u8path(name)));
  }
  const std::vector<std::string> ads = {"【天晴小说网首发】更多章节请到天晴小说网阅读",
                                        "【天晴小說網首發】更多章節請到天晴小說網閱讀"};
  struct Novel {
    const char* folder;
    const std::vector<std::string>* chapters;
    TextEncoding encoding;
    std::string mark;
  };
  const std::vector<Novel> novels = {
      {"gbk", &simplified, TextEncoding::kGbk, ""},
      {"utf8", &simplified, TextEncoding::kUtf8, "\xEF\xBB\xBF"},
      {"utf16le", &simplified, TextEncoding::kUtf16Le, "\xFF\xFE"},
      {"utf16be", &simplified, TextEncoding::kUtf16Be, "\xFE\xFF"},
      {"big5", &traditional, TextEncoding::kBig5, ""},
      {"gbk-traditional", &traditional, TextEncoding::kGbk, ""},
  };
  std::size_t files = 0;
  for (const Novel& novel : novels) {
    std::filesystem::create_directories(dir_.path() / "lib" / novel.folder);
    for (std::size_t i = 0; i < novel.chapters->size(); ++i) {
      dir_.Write(std::string("lib/") + novel.folder + "/" + std::to_string(i + 1) + ".txt",
                 novel.mark + In(novel.encoding, (*novel.chapters)[i]));
      ++files;
    }
  }
  std::vector<std::string> arguments = {"-n", "-r"};
  for (const std::string& ad : ads) arguments.insert(arguments.end(), {"--ad", ad});
  arguments.push_back(Dir() + "/lib");
  Run(arguments);
  EXPECT_EQ(run_.exit_code, 0) << run_.Describe();
  for (const char* folder : {"big5", "utf16le", "utf16be", "gbk-traditional"}) {
    // The ad's line; Windows names the chapter with a backslash.
    const bool named = run_.out.find(std::string(folder) + "/1.txt:5: ") != std::string::npos ||
                       run_.out.find(std::string(folder) + "\\1.txt:5: ") != std::string::npos;
    EXPECT_TRUE(named) << folder << "\n" << run_.Describe();
  }
  EXPECT_THAT(run_.out, HasSubstr("【天晴小說網首發】更多章節請到天晴小說網閱讀")) << run_.Describe();

  arguments.erase(arguments.begin());
  Run(arguments);
  EXPECT_EQ(run_.exit_code, 0) << run_.Describe();
  const text::ChapterCleaner reference({text::Width::kHalf, false, ads});
  std::size_t replaced = 0;
  for (const Novel& novel : novels) {
    for (const std::string& chapter : *novel.chapters) replaced += reference.Clean(chapter).replacements;
  }
  EXPECT_GE(replaced, files);
  EXPECT_THAT(run_.LastLine(), HasSubstr(std::to_string(files) + " files rewritten, " + std::to_string(replaced) +
                                         " occurrences replaced, 0 skipped (not text), 0 failed"))
      << run_.Describe();
  for (const Novel& novel : novels) {
    for (std::size_t i = 0; i < novel.chapters->size(); ++i) {
      const std::string file = std::string("lib/") + novel.folder + "/" + std::to_string(i + 1) + ".txt";
      EXPECT_EQ(dir_.Read(file), novel.mark + In(novel.encoding, reference.Clean((*novel.chapters)[i]).text))
          << file << "\n"
          << run_.Describe();
    }
  }
}

}  // namespace
}  // namespace velmora::testing
