// velmora-batch on folders whose chapters come in every encoding, damaged or spliced, and
// with ads holding characters GBK lacks: the real executable, a fresh temp directory each.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/cli_runner.h"
#include "tests/support/batch_fixture.h"
#include "tests/support/encoding_cases.h"
#include "tests/support/temp_dir.h"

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
    std::size_t replaced = 0;
    for (const EncodingCase& c : cases) {
      replaced += c.replaced;
      const std::string& expected = c.left_alone ? c.chapter : full_width_mark ? c.full_mark : c.half_delete;
      EXPECT_EQ(dir_.Read(c.file), expected) << c.file << "\n" << Context();
      if (c.left_alone) {
        ++left_alone;
        EXPECT_THAT(run_.err, HasSubstr(std::string(c.file) + ": mixed encodings")) << Context();
      } else {
        EXPECT_THAT(run_.err, Not(HasSubstr(c.file))) << Context();
      }
    }
    EXPECT_THAT(run_.LastLine(),
                HasSubstr(std::to_string(cases.size() - left_alone) + " files rewritten, " + std::to_string(replaced) +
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
    EXPECT_THAT(run_.LastLine(), HasSubstr("2 files rewritten, 0 occurrences replaced")) << Context();
  }
}

// A UTF-8 ad needs no three-byte character to be taken as UTF-8: "café" is found in a
// UTF-8 chapter and, converted, in a GBK one.
TEST_F(EncodingCliTest, AdOfTwoByteCharactersIsAccepted) {
  dir_.Write("utf8.txt", "第一章 café\r\n");
  dir_.Write("gbk.txt", "caf\xA8\xA6!");
  Run({"--ad", "café", Dir()});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(dir_.Read("utf8.txt"), "第一章 \r\n") << Context();
  EXPECT_EQ(dir_.Read("gbk.txt"), "!") << Context();
}

}  // namespace
}  // namespace velmora::testing
