// SPDX-License-Identifier: MIT
// velmora-batch on whole libraries, end to end: several novels with -r and --include, ads
// from a file, the width hint, the preview and the diff, backup and undo, suggestions, and
// output a script can trust (paths, encodings, a full disk, a dumb terminal).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "encoding/characters.h"
#include "tests/app/cli_runner.h"
#include "tests/support/generated_novel.h"
#include "tests/support/temp_dir.h"
#include "text/text_transforms.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// GBK forms of the texts the chapters below hold.
constexpr std::string_view kAdGbk = "\xB9\xE3\xB8\xE6";                          // 广告
constexpr std::string_view kBeforeGbk = "\xC7\xB0\xCE\xC4";                      // 前文
constexpr std::string_view kAfterGbk = "\xBA\xF3\xCE\xC4";                       // 后文
constexpr std::string_view kUnfinishedGbk = "\xB1\xBE\xD5\xC2\xCE\xB4\xCD\xEA";  // 本章未完
constexpr std::string_view kVisitGbk = "\xC7\xEB\xB7\xC3\xCE\xCA";               // 请访问
constexpr std::string_view kFullWidthA = "\xA3\xC1";                             // Ａ

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out.append(part);
  return out;
}

// Every file under a folder: its bytes, mode and file number, by path relative to it.
struct FileLook {
  std::string bytes;
  unsigned mode = 0;
  std::uint64_t inode = 0;
  std::int64_t modified_ns = 0;
  friend bool operator==(const FileLook&, const FileLook&) = default;
};
using Tree = std::map<std::string, FileLook>;

#ifdef _WIN32
// On Windows: the permissions the read-only attribute gives, the file index (what the file
// system knows a file by, shared by its hard links) and the time of the last write.
FileLook LookAt(const fs::path& path, bool& is_folder) {
  is_folder = fs::is_directory(fs::symlink_status(path));
  const unsigned mode = static_cast<unsigned>(fs::symlink_status(path).permissions()) & 07777u;
  if (is_folder) return {"", mode, 0, 0};
  HANDLE file =
      ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  BY_HANDLE_FILE_INFORMATION information{};
  if (file != INVALID_HANDLE_VALUE) {
    ::GetFileInformationByHandle(file, &information);
    ::CloseHandle(file);
  }
  const auto index = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  const auto written =
      (std::int64_t{information.ftLastWriteTime.dwHighDateTime} << 32) | information.ftLastWriteTime.dwLowDateTime;
  return {ReadFileBytes(path), mode, index, written * 100};
}
#else
FileLook LookAt(const fs::path& path, bool& is_folder) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  is_folder = S_ISDIR(st.st_mode);
  if (is_folder) return {"", st.st_mode & 07777u, 0, 0};
  return {ReadFileBytes(path), st.st_mode & 07777u, st.st_ino,
          st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
}
#endif

Tree LookAtTree(const fs::path& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string relative = entry.path().generic_string().substr(root.generic_string().size() + 1);
    bool is_folder = false;
    FileLook look = LookAt(entry.path(), is_folder);
    tree[is_folder ? relative + "/" : relative] = std::move(look);
  }
  return tree;
}

// Makes `link` a symbolic link to `target`; false where the system makes none (Windows
// without the privilege, Wine).
bool MadeLink(const fs::path& target, const fs::path& link, bool folder) {
  std::error_code error;
  if (folder) {
    fs::create_directory_symlink(target, link, error);
  } else {
    fs::create_symlink(target, link, error);
  }
  return !error;
}

#ifdef _WIN32
// A file the tool wrote, read back as UTF-8: on Windows a file or a pipe gets the tool's text
// in the code page of the system (the console's, or the ANSI one).
std::string AsUtf8(const std::string& bytes) {
  const int length = static_cast<int>(bytes.size());
  std::wstring wide(static_cast<std::size_t>(::MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0)),
                    L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, wide.data(), static_cast<int>(wide.size()));
  const int wide_length = static_cast<int>(wide.size());
  std::string utf8(static_cast<std::size_t>(
                       ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr)),
                   '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, utf8.data(), static_cast<int>(utf8.size()), nullptr,
                        nullptr);
  return utf8;
}
#else
std::string AsUtf8(const std::string& bytes) { return bytes; }
#endif

// A path relative to the test's folder as the tool prints it: with backslashes on Windows.
std::string Shown(std::string path) {
#ifdef _WIN32
  std::replace(path.begin(), path.end(), '/', '\\');
#endif
  return path;
}

std::string Describe(const Tree& tree) {
  std::string out;
  for (const auto& [path, look] : tree) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", look.mode);
    out += "  " + path + " " + mode + " " + std::to_string(look.bytes.size()) + " bytes\n";
  }
  return out;
}

class VelmoraBatchLibraryTest : public ::testing::Test {
 protected:
  CliRun Run(std::vector<std::string> arguments, CliLaunch launch = {}) {
    if (launch.working_directory.empty()) launch.working_directory = dir_.native();
    run_ = RunCli(arguments, launch);
    return run_;
  }
  std::string Context() const { return run_.Describe() + "files:\n" + Describe(LookAtTree(dir_.path())); }
  std::string Read(std::string_view name) const { return dir_.Read(name); }

  TempDir dir_;
  CliRun run_;
};

TEST_F(VelmoraBatchLibraryTest, ALibraryOfThreeNovelsWithRecursionAndInclude) {
  const std::string chapter = Cat({kFullWidthA, kBeforeGbk, kAdGbk, kAfterGbk, "\r\n"});
  const std::string cleaned = Cat({"A", kBeforeGbk, kAfterGbk, "\r\n"});
  const std::string picture("\x89PNG\0\0", 6);
  dir_.Write("lib/one/01.txt", chapter);
  dir_.Write("lib/one/02.txt", chapter);
  dir_.Write("lib/one/cover.jpg", picture);
  dir_.Write("lib/two/01.txt", chapter);
  dir_.Write("lib/two/notes.md", chapter);
  dir_.Write("lib/series/three/01.txt", chapter);
  dir_.Write("lib/series/three/Thumbs.db", picture);
  // A link to a novel is not followed (where the system makes links).
  MadeLink(dir_.path() / "lib" / "one", dir_.path() / "lib" / "link-to-one", true);

  Run({"-r", "--include", "*.txt", "--ad", "广告", "lib"});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  for (const char* name : {"lib/one/01.txt", "lib/one/02.txt", "lib/two/01.txt", "lib/series/three/01.txt"}) {
    EXPECT_EQ(Read(name), cleaned) << name << "\n" << Context();
  }
  EXPECT_EQ(Read("lib/one/cover.jpg"), picture) << Context();
  EXPECT_EQ(Read("lib/two/notes.md"), chapter) << Context();
  EXPECT_EQ(Read("lib/series/three/Thumbs.db"), picture) << Context();
  EXPECT_EQ(run_.err, "") << Context();
  EXPECT_THAT(run_.LastLine(),
              StartsWith("3 novels, 4 files rewritten, 4 occurrences replaced, 0 skipped (not text), 0 failed in "))
      << Context();

  // Without --include the pictures are met, named and counted apart; they fail nothing.
  Run({"-r", "--ad", "广告", "lib"});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_THAT(run_.err, HasSubstr("skipped " + Shown("lib/one/cover.jpg") + ": holds a NUL byte, not a text"))
      << Context();
  EXPECT_THAT(run_.LastLine(), StartsWith("3 novels, 1 file rewritten, 4 unchanged, 1 occurrence replaced, 2 skipped "
                                          "(not text), 0 failed in "))
      << Context();
}

TEST_F(VelmoraBatchLibraryTest, AFolderOfNovelsWithoutRecursionGetsAHint) {
  dir_.Write("lib/one/01.txt", "x");
  const Tree before = LookAtTree(dir_.path());
  Run({"--ad", "x", "lib"});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(run_.err, "velmora-batch: lib: no chapters here; use -r for the novels inside\n") << Context();
  EXPECT_THAT(run_.LastLine(), StartsWith("0 novels, 0 files rewritten")) << Context();
  EXPECT_EQ(LookAtTree(dir_.path()), before) << Context();
}

// A GBK ad file with CR LF line ends: a plain ad and a two-line one, in order with --ad.
TEST_F(VelmoraBatchLibraryTest, AnAdFileInGbkWithCrLfAndATwoLineAd) {
  dir_.Write("ads.txt", Cat({kAdGbk, "\r\n\r\n", kUnfinishedGbk, "\\n", kVisitGbk, "\r\n"}));
  const std::string chapter =
      Cat({kBeforeGbk, "X\r\n", kUnfinishedGbk, "\r\n", kVisitGbk, "\r\n", kAfterGbk, kAdGbk, "\r\n"});
  dir_.Write("novel/01.txt", chapter);
  dir_.Write("novel/02.txt", Cat({kUnfinishedGbk, "\n", kVisitGbk, "\n", kAdGbk, "X\n"}));
  Run({"--ad", "X", "-f", "ads.txt", "novel"});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(Read("novel/01.txt"), Cat({kBeforeGbk, "\r\n\r\n", kAfterGbk, "\r\n"})) << Context();
  EXPECT_EQ(Read("novel/02.txt"), "\n\n") << Context();
  EXPECT_THAT(run_.LastLine(), HasSubstr("2 files rewritten, 6 occurrences replaced")) << Context();

  // A line the file cannot mean is named with its line, and nothing is written.
  dir_.Write("bad-ads.txt", Cat({kAdGbk, "\r\n", "www\\t\r\n"}));
  dir_.Write("novel/03.txt", chapter);
  const Tree before = LookAtTree(dir_.path());
  Run({"-f", "bad-ads.txt", "novel"});
  EXPECT_EQ(run_.exit_code, 2) << Context();
  EXPECT_THAT(run_.err, HasSubstr("velmora-batch: bad-ads.txt:2: \\t is not an escape")) << Context();
  EXPECT_EQ(LookAtTree(dir_.path()), before) << Context();
}

// The ad of the README's first example holds a full-width comma, which no chapter holds after
// the half-width conversion: it is looked for in its converted form, and the user is told.
TEST_F(VelmoraBatchLibraryTest, AnAdTheConversionChangesIsLookedForConverted) {
  const std::string copied = "本章未完，请访问 example.com";
  dir_.Write("novel/01.txt", "前文" + copied + "后文\n");
  Run({"--ad", copied, "novel"});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_THAT(run_.err, HasSubstr("velmora-batch: looking for the ad \"" + copied +
                                  "\" as \"本章未完,请访问 example.com\": every chapter is converted to half-width "
                                  "before the ads are looked for"))
      << Context();
  EXPECT_THAT(run_.err, Not(HasSubstr("found in no chapter"))) << Context();
  EXPECT_EQ(Read("novel/01.txt"), "前文后文\n") << Context();

  // The option that asked for this once is still taken.
  dir_.Write("novel/01.txt", "前文" + copied + "后文\n");
  Run({"--match-converted", "--ad", copied, "novel"});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(Read("novel/01.txt"), "前文后文\n") << Context();
  EXPECT_THAT(run_.err, HasSubstr("looking for the ad")) << Context();
  EXPECT_THAT(run_.err, Not(HasSubstr("found in no chapter"))) << Context();
}

TEST_F(VelmoraBatchLibraryTest, PreviewOfATwoOccurrenceChapter) {
  dir_.Write("novel/01.txt", Cat({"\xB5\xDA\xD2\xBB\xD5\xC2\r\n", kBeforeGbk, kAdGbk, kAfterGbk, "\r\n",
                                  std::string(30, 'x'), kAdGbk, "\r\n"}));
  dir_.Write("novel/02.txt", "plain\n");
  const Tree before = LookAtTree(dir_.path());
  // Named with a trailing separator: the paths printed hold no doubled one.
  Run({"-n", "--ad", "广告", "novel/"});
  EXPECT_EQ(LookAtTree(dir_.path()), before) << Context();
  EXPECT_EQ(run_.exit_code, 0) << Context();
  const std::string x20(20, 'x');
  EXPECT_EQ(run_.out.substr(0, run_.out.rfind('\n', run_.out.size() - 2) + 1),
            Shown("novel/01.txt") + ":2: 前文>>广告<<后文\n" + Shown("novel/01.txt") + ":3: …" + x20 + ">>广告<<\n")
      << Context();
  EXPECT_THAT(run_.LastLine(), StartsWith("1 novel, 1 file would be rewritten, 1 would stay unchanged, 2 "
                                          "occurrences would be replaced"))
      << Context();

  Run({"--diff", "--ad", "广告", "novel"});
  EXPECT_EQ(LookAtTree(dir_.path()), before) << Context();
#ifdef _WIN32
  // Into a file on Windows the readable form, which the console code page would mangle otherwise.
  EXPECT_THAT(run_.out, HasSubstr("--- " + Shown("novel/01.txt") + "\t(original)\n+++ " + Shown("novel/01.txt") +
                                  "\t(cleaned)\n@@ -1,3 +1,3 @@\n"
                                  " 第一章\r\n-前文广告后文\r\n-" +
                                  std::string(30, 'x') + "广告\r\n+前文后文\r\n+" + std::string(30, 'x') + "\r\n"))
#else
  // Into a file the chapter's own bytes, for patch.
  EXPECT_THAT(run_.out,
              HasSubstr("--- novel/01.txt\t(original)\n+++ novel/01.txt\t(cleaned)\n@@ -1,3 +1,3 @@\n"
                        " \xB5\xDA\xD2\xBB\xD5\xC2\r\n-" +
                        Cat({kBeforeGbk, kAdGbk, kAfterGbk}) + "\r\n-" + std::string(30, 'x') + std::string(kAdGbk) +
                        "\r\n+" + Cat({kBeforeGbk, kAfterGbk}) + "\r\n+" + std::string(30, 'x') + "\r\n"))
#endif
      << Context();
  // Standard output is the diff alone; the summary goes to stderr.
  EXPECT_THAT(run_.out, Not(HasSubstr("would be rewritten"))) << Context();
  EXPECT_THAT(run_.err, HasSubstr("1 novel, 1 file would be rewritten, 1 would stay unchanged")) << Context();
}

#ifndef _WIN32
// A saved diff applies as it is with patch: a UTF-16 chapter's lines in UTF-16 (either byte
// order), a name holding a tab or a line break quoted, and patch leaves no .orig or .rej.
TEST_F(VelmoraBatchLibraryTest, ASavedDiffAppliesToEveryEncodingAndName) {
  auto utf16 = [](std::string_view utf8, bool little_endian) {
    std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
    out += *encoding::EncodeExact(utf8,
                                  little_endian ? encoding::TextEncoding::kUtf16Le : encoding::TextEncoding::kUtf16Be);
    return out;
  };
  const std::vector<std::pair<std::string, std::string>> chapters = {
      {"novel/1.txt", utf16("第一章\r\n他说广告词在这里。\r\nＡＢＣ\r\n", true)},
      {"novel/2.txt", utf16("第二章\n他说广告词在这里。\n最后", false)},
      {"novel/a\tb.txt", "第三章\n他说广告词在这里。\n"},
      {"novel/c\nd.txt", Cat({kBeforeGbk, "\xB9\xE3\xB8\xE6\xB4\xCA", kAfterGbk, "\r\n"})},
  };
  for (const auto& [name, bytes] : chapters) {
    dir_.Write(name, bytes);
    dir_.Write("expected/" + name, bytes);
  }
  Run({"--ad", "广告词", "expected/novel"});
  ASSERT_EQ(run_.exit_code, 0) << Context();
  Run({"--diff", "--ad", "广告词", "novel"});
  ASSERT_EQ(run_.exit_code, 0) << Context();
  dir_.Write("fix.patch", run_.out);
  CliLaunch patch;
  patch.executable = "/usr/bin/patch";
  Run({"-p0", "-i", "fix.patch"}, patch);
  EXPECT_EQ(run_.exit_code, 0) << Context();
  for (const auto& [name, bytes] : chapters) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Read(name), Read("expected/" + name)) << Context();
    EXPECT_NE(Read(name), bytes);
  }
  EXPECT_EQ(LookAtTree(dir_.path() / "novel").size(), chapters.size()) << Context();
}
#endif

TEST_F(VelmoraBatchLibraryTest, BackupThenUndoRestoresEveryByteAndMode) {
  dir_.Write("lib/one/01.txt", Cat({kBeforeGbk, kAdGbk, "\r\n"}));
  dir_.Write("lib/one/02.txt", Cat({kFullWidthA, "\r\n"}));
  dir_.Write("lib/two/01.txt", "广告 in UTF-8\n");
  dir_.Write("lib/two/twin-a.txt", Cat({kAdGbk, kAfterGbk}));
  fs::create_hard_link(dir_.path() / "lib/two/twin-a.txt", dir_.path() / "lib/two/twin-b.txt");
  fs::permissions(dir_.path() / "lib/one/01.txt", fs::perms(0640));
  fs::permissions(dir_.path() / "lib/one/02.txt", fs::perms(0604));
  const Tree before = LookAtTree(dir_.path());

  Run({"-r", "--backup", "--ad", "广告", "lib"});
  ASSERT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(Read("lib/one/01.txt"), Cat({kBeforeGbk, "\r\n"})) << Context();
  EXPECT_EQ(Read("lib/two/twin-b.txt"), kAfterGbk) << Context();
  EXPECT_THAT(run_.err, HasSubstr(".velmora-backup")) << Context();
  ASSERT_TRUE(fs::is_directory(dir_.path() / "lib/one/.velmora-backup")) << Context();

  // The backup is never a novel nor a chapter.
  Run({"-r", "-n", "--ad", "广告", "lib"});
  EXPECT_THAT(run_.LastLine(), StartsWith("2 novels, 0 files would be rewritten, 5 would stay unchanged")) << Context();

  // Named twice, each folder is put back once.
  Run({"-r", "--undo", "lib", "lib/one/"});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  // The twins are one file, put back once.
  EXPECT_THAT(run_.LastLine(), StartsWith("4 chapters put back in 2 novels in ")) << Context();
  const Tree after = LookAtTree(dir_.path());
  EXPECT_EQ(after, before) << "before:\n" << Describe(before) << Context();

  Run({"-r", "--undo", "lib"});
  EXPECT_EQ(run_.exit_code, 1) << Context();
  EXPECT_THAT(run_.err, HasSubstr("nothing to put back")) << Context();
  EXPECT_EQ(LookAtTree(dir_.path()), before) << Context();
}

TEST_F(VelmoraBatchLibraryTest, UndoRefusesAfterALaterChangeAndChangesNothing) {
  dir_.Write("novel/01.txt", Cat({kBeforeGbk, kAdGbk, "\r\n"}));
  dir_.Write("novel/02.txt", Cat({kAfterGbk, kAdGbk, "\r\n"}));
  Run({"--backup", "--ad", "广告", "novel"});
  ASSERT_EQ(run_.exit_code, 0) << Context();
  dir_.Write("novel/02.txt", "edited by hand\n");
  const Tree before = LookAtTree(dir_.path());
  Run({"--undo", "novel"});
  EXPECT_EQ(run_.exit_code, 1) << Context();
  EXPECT_THAT(run_.err,
              HasSubstr("velmora-batch: cannot put back " + Shown("novel/02.txt") + ": changed after the run"))
      << Context();
  EXPECT_THAT(run_.err, HasSubstr("nothing was put back")) << Context();
  EXPECT_EQ(LookAtTree(dir_.path()), before) << Context();
}

// An undo of a whole library holds a folder open only while it is in hand: 300 novels put
// back under a limit of 64 open files (an undo that kept every novel's folders open needs
// three descriptors a novel).
TEST_F(VelmoraBatchLibraryTest, AnUndoOfALibraryFitsInAFewDescriptors) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no limit of open files per process to lower";
#else
  if (::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "needs prlimit (util-linux) to lower the limit";
#endif
  constexpr int kNovels = 300;
  const std::string old_bytes = Cat({kBeforeGbk, kAdGbk, "\r\n"});
  for (int i = 0; i < kNovels; ++i) dir_.Write("lib/n" + std::to_string(i) + "/01.txt", old_bytes);
  Run({"-q", "-r", "--backup", "--ad", "广告", "lib"});
  ASSERT_EQ(run_.exit_code, 0) << Context();
  CliLaunch limited;
  limited.prefix = {"/usr/bin/prlimit", "--nofile=64:64", "--"};
  Run({"-q", "-r", "--undo", "lib"}, limited);
  EXPECT_EQ(run_.exit_code, 0) << run_.Describe();
  EXPECT_THAT(run_.LastLine(), StartsWith("300 chapters put back in 300 novels")) << run_.Describe();
  for (int i = 0; i < kNovels; ++i) {
    EXPECT_EQ(Read("lib/n" + std::to_string(i) + "/01.txt"), old_bytes) << i;
    EXPECT_FALSE(fs::exists(dir_.path() / ("lib/n" + std::to_string(i)) / ".velmora-backup")) << i;
  }
}

// What an undo cannot put back is named, and the undo exits 1, while the rest is put back: a
// chapter whose old content was deleted from the backup by hand, and a chapter that is a link
// into a sub-folder, whose old content that folder's backup keeps.
TEST_F(VelmoraBatchLibraryTest, AnUndoNamesEveryChapterItCouldNotPutBack) {
  const std::string old_bytes = Cat({kBeforeGbk, kAdGbk, "\r\n"});
  dir_.Write("novel/01.txt", old_bytes);
  dir_.Write("novel/02.txt", old_bytes);
  dir_.Write("novel/sub/x.txt", old_bytes);
  if (!MadeLink("sub/x.txt", dir_.path() / "novel/03.txt", false)) {
    GTEST_SKIP() << "this system makes no symbolic links here (Windows without the privilege)";
  }
  Run({"-q", "--backup", "--ad", "广告", "novel"});
  ASSERT_EQ(run_.exit_code, 0) << Context();
  for (const auto& entry : fs::directory_iterator(dir_.path() / "novel/.velmora-backup")) {
    if (entry.is_directory()) fs::remove(entry.path() / "02.txt");
  }
  Run({"--undo", "novel"});
  EXPECT_EQ(run_.exit_code, 1) << Context();
  EXPECT_THAT(run_.err, HasSubstr("could not put back novel/02.txt: its old content is not in .velmora-backup"))
      << Context();
  EXPECT_THAT(run_.err, HasSubstr("could not put back novel/03.txt: it is a link into ")) << Context();
  EXPECT_THAT(run_.LastLine(), StartsWith("1 chapter put back in 1 novel")) << Context();
  EXPECT_EQ(Read("novel/01.txt"), old_bytes) << Context();

  // The sub-folder's own undo puts the link's target back; then nothing is left to put back,
  // which exits 1.
  Run({"--undo", "novel/sub"});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(Read("novel/03.txt"), old_bytes) << Context();
  Run({"--undo", "novel"});
  EXPECT_EQ(run_.exit_code, 1) << Context();
}

TEST_F(VelmoraBatchLibraryTest, SuggestRanksThePlantedAdFirst) {
  const GeneratedNovel novel = GenerateNovel(50, 2000);
  for (std::size_t i = 0; i < novel.chapters.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "novel/%03zu.txt", i + 1);
    dir_.Write(name, novel.chapters[i]);
  }
  const Tree before = LookAtTree(dir_.path());
  Run({"--suggest", "novel"});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(LookAtTree(dir_.path()), before) << Context();
  // An ad file: comments, then the most frequent ad first, its count as a comment before it.
  EXPECT_THAT(run_.out, StartsWith("# velmora-batch --suggest: "));
  EXPECT_THAT(run_.out, HasSubstr("# novel\n# " + std::to_string(novel.planted_ad_chapters) + " of 50 chapters\n" +
                                  std::string(kPlantedAd) + "\n"))
      << Context();
  EXPECT_THAT(run_.out, Not(HasSubstr("第"))) << Context();  // no heading is suggested
}

// Natural prose: Debian's Chinese fortunes (fortunes-zh), without their colour codes, one
// fortune a piece.
std::vector<std::string> Fortunes(std::size_t count) {
  std::string all = ReadFileBytes("/usr/share/games/fortunes/chinese");
  std::string plain;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '\x1b') {
      while (i < all.size() && all[i] != 'm') ++i;
      continue;
    }
    plain.push_back(all[i]);
  }
  std::vector<std::string> pieces;
  for (std::size_t start = 0; start < plain.size() && pieces.size() < count;) {
    std::size_t end = plain.find("\n%\n", start);
    if (end == std::string::npos) end = plain.size();
    pieces.push_back(plain.substr(start, end - start));
    start = end + 3;
  }
  // Lines that recur from one fortune to the next (the attribution, a "注意" heading) would be
  // suggested like the ads planted below: only the ads recur.
  auto lines_of = [](const std::string& piece) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= piece.size();) {
      std::size_t end = piece.find('\n', start);
      if (end == std::string::npos) end = piece.size();
      lines.push_back(piece.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  };
  std::map<std::string, int> seen;
  for (const std::string& piece : pieces) {
    for (const std::string& line : lines_of(piece)) ++seen[line];
  }
  for (std::string& piece : pieces) {
    std::string kept;
    for (const std::string& line : lines_of(piece)) {
      if (seen[line] > 1 && line.find_first_not_of(" \t") != std::string::npos) continue;
      kept += (kept.empty() ? "" : "\n") + line;
    }
    piece = kept;
  }
  return pieces;
}

// The round trip a user makes: --suggest into an ad file, then that file and a pattern for
// the ad that varies, over a library of a novel in chapters and a novel kept as one file.
// What was suggested goes, and nothing else: each chapter comes out as its prose alone,
// converted to half-width.
TEST_F(VelmoraBatchLibraryTest, SuggestionsGoIntoAnAdFileThatRemovesExactlyThem) {
  const std::vector<std::string> prose = Fortunes(12);
  ASSERT_EQ(prose.size(), 12u);
  std::string whole;
  std::string whole_expected;
  for (std::size_t i = 0; i < prose.size(); ++i) {
    const std::string heading = "第" + std::to_string(i + 1) + "章 " + prose[i].substr(0, prose[i].find('\n'));
    // A site's line copied in full-width form, a two-line ad, and an ad that varies.
    const std::string chapter = heading + "\nｗｗｗ．ｔｉａｎｑｉｎｇ．ｃｏｍ 天晴小说网\n" + prose[i] +
                                "\n本章未完，请访问\n　　更多精彩内容\n" + "笔趣阁 www.bqg" +
                                std::to_string(400 + i * 7) + ".com 最快更新\n";
    const std::string expected = text::ToHalfWidthUtf8(heading + "\n" + prose[i] + "\n");
    char name[48];
    std::snprintf(name, sizeof name, "lib/novel/%03zu.txt", i + 1);
    dir_.Write(name, chapter);
    whole += chapter;
    whole_expected += expected;
  }
  dir_.Write("lib/whole/novel.txt", whole);

  CliLaunch to_file;
  to_file.stdout_path = (dir_.path() / "ads.txt").string();
  Run({"-r", "--suggest", "lib"}, to_file);
  ASSERT_EQ(run_.exit_code, 0) << Context();
  const std::string ads = AsUtf8(Read("ads.txt"));
  // Both novels, the one kept as one file counted in its twelve chapters (its ads given once,
  // for the first novel, and named in a comment for the second); the full-width ad
  // in the form that is found, the two-line ad with its line break written out.
  EXPECT_THAT(ads, HasSubstr("# " + Shown("lib/whole") + "\n# 12 of 12 chapters: ")) << ads;
  EXPECT_THAT(ads, HasSubstr("\nwww.tianqing.com 天晴小说网\n")) << ads;
  EXPECT_THAT(ads, HasSubstr("\n本章未完,请访问\\n  更多精彩内容\n")) << ads;
  EXPECT_THAT(ads, Not(HasSubstr("笔趣阁"))) << ads;

  Run({"-r", "--delete-lines", "-f", "ads.txt", "--ad-regex", "笔趣阁 www\\.bqg\\d+\\.com 最快更新", "lib"});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  for (std::size_t i = 0; i < prose.size(); ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "lib/novel/%03zu.txt", i + 1);
    EXPECT_EQ(Read(name), text::ToHalfWidthUtf8(Read(name)));
    const std::string heading = "第" + std::to_string(i + 1) + "章 " + prose[i].substr(0, prose[i].find('\n'));
    EXPECT_EQ(Read(name), text::ToHalfWidthUtf8(heading + "\n" + prose[i] + "\n")) << name << "\n" << Context();
  }
  EXPECT_EQ(Read("lib/whole/novel.txt"), whole_expected) << Context();
  EXPECT_THAT(run_.err, Not(HasSubstr("was found in no chapter\n"))) << Context();
}

// A pattern that takes too long on one chapter leaves that chapter as it is, named, and the
// run goes on: the other chapters are cleaned, the exit status says something was left.
TEST_F(VelmoraBatchLibraryTest, APatternThatExplodesOnOneChapterLeavesItAlone) {
  const std::string exploding = "广告" + std::string(6000, 'x') + "\n";
  dir_.Write("novel/01.txt", "广告xxy\n");
  dir_.Write("novel/02.txt", exploding);
  Run({"-a", "广告", "--ad-regex", "(x+x+)+[yz]", "novel"});
  EXPECT_EQ(run_.exit_code, 1) << Context();
  EXPECT_EQ(Read("novel/01.txt"), "\n") << Context();
  EXPECT_EQ(Read("novel/02.txt"), exploding) << Context();
  EXPECT_THAT(run_.err, HasSubstr(Shown("novel/02.txt") + ": an ad pattern takes too long on it (/(x+x+)+[yz]/)"))
      << Context();
}

// Bad ads stop the run before anything is written, each named with what is wrong.
TEST_F(VelmoraBatchLibraryTest, BadPatternsAndAdFileLinesWriteNothing) {
  dir_.Write("novel/01.txt", "广告\n");
  dir_.Write("bad.txt", "# fine\n/第(\\d+/\n");             // an open group
  dir_.Write("bad-gbk.txt", "ok\r\n\xB9\xE3\x81\x20\r\n");  // 广, then a lead byte without its pair
  const Tree before = LookAtTree(dir_.path());
  Run({"-f", "bad.txt", "--ad-regex", "a*", "-f", "bad-gbk.txt", "novel"});
  EXPECT_EQ(run_.exit_code, 2) << Context();
  EXPECT_THAT(run_.err, HasSubstr("bad.txt:2: invalid pattern at character 6: missing closing parenthesis"))
      << Context();
  EXPECT_THAT(run_.err, HasSubstr("bad-gbk.txt:2: bytes 81 20 are not GBK text")) << Context();
  EXPECT_THAT(run_.err, HasSubstr("--ad-regex 'a*': the pattern matches the empty string")) << Context();
  EXPECT_THAT(run_.err, HasSubstr("nothing was written")) << Context();
  EXPECT_EQ(LookAtTree(dir_.path()), before) << Context();
}

// --include that takes none of a folder's files says so and fails the run; brace and
// case-free forms take what the plain glob missed.
TEST_F(VelmoraBatchLibraryTest, AnIncludeThatTakesNothingIsAProblem) {
  dir_.Write("novel/001.TXT", "广告\n");
  dir_.Write("novel/002.Txt", "广告\n");
  Run({"--include", "*.txt", "-a", "广告", "novel"});
  EXPECT_EQ(run_.exit_code, 1) << Context();
  EXPECT_THAT(run_.err, HasSubstr("velmora-batch: novel: --include takes none of its files")) << Context();
  EXPECT_EQ(Read("novel/001.TXT"), "广告\n") << Context();
  Run({"--suggest", "--include", "*.txt", "novel"});
  EXPECT_EQ(run_.exit_code, 1) << Context();

  Run({"--include", "*.{TXT,Txt}", "-a", "广告", "novel"});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(Read("novel/001.TXT"), "\n") << Context();
  dir_.Write("novel/001.TXT", "广告\n");
  dir_.Write("novel/002.Txt", "广告\n");
  Run({"--include-nocase", "*.txt", "-a", "广告", "novel"});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(Read("novel/001.TXT"), "\n") << Context();
  EXPECT_EQ(Read("novel/002.Txt"), "\n") << Context();
}

// The report is part of the job: a full disk is an error, the cleaning goes on all the same.
TEST_F(VelmoraBatchLibraryTest, AReportThatCannotBeWrittenExitsTwo) {
  dir_.Write("novel/01.txt", Cat({kBeforeGbk, kAdGbk}));
  CliLaunch launch;
  launch.stdout_path = "/dev/full";
  Run({"--ad", "广告", "novel"}, launch);
  EXPECT_EQ(run_.exit_code, 2) << Context();
  EXPECT_THAT(run_.err, HasSubstr("velmora-batch: cannot write the report: No space left on device")) << Context();
  EXPECT_EQ(Read("novel/01.txt"), kBeforeGbk) << Context();
}

// On a terminal the run draws its bar; on a dumb one it writes no escape codes at all.
TEST_F(VelmoraBatchLibraryTest, NoEscapeCodesWhenTheTerminalIsDumb) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows console is no terminal TERM describes (the tool asks the console itself)";
#endif
  for (int i = 0; i < 3; ++i) dir_.Write("novel/0" + std::to_string(i) + ".txt", Cat({kBeforeGbk, kAdGbk}));
  const std::string command = "'" + std::string(VELMORA_BATCH_EXECUTABLE) + "' -n --ad 广告 novel";
  for (const char* term : {"TERM=xterm", "TERM=dumb"}) {
    SCOPED_TRACE(term);
    CliLaunch launch;
    launch.environment = {term};
    // A terminal of its own (script runs the command on a new pseudo-terminal).
    launch.executable = "script";
    Run({"-qec", command, "/dev/null"}, launch);
    EXPECT_EQ(run_.exit_code, 0) << Context();
    EXPECT_THAT(run_.out, HasSubstr("novel/00.txt:1: ")) << Context();
    if (std::string_view(term) == "TERM=dumb") {
      EXPECT_EQ(run_.out.find('\x1b'), std::string::npos) << Context();
    } else {
      EXPECT_THAT(run_.out, HasSubstr("\x1b[K")) << Context();                 // the bar
      EXPECT_THAT(run_.out, HasSubstr("\x1b[1;31m广告\x1b[0m")) << Context();  // the match
    }
  }
}

// Under a GBK locale what is typed is GBK, and what is printed too: a path printed names the
// file, an ad is read in GBK.
TEST_F(VelmoraBatchLibraryTest, AGbkLocaleReadsAndPrintsGbk) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows programs take no locale from LC_ALL: the tool reads its arguments as UTF-16";
#endif
  const std::string locales = dir_.Native("locales");
  fs::create_directory(locales);
  const std::string make_locale = "localedef -i zh_CN -f GBK '" + locales + "/zh_CN.GBK' 2>&1";
  ASSERT_EQ(std::system(make_locale.c_str()), 0) << "the zh_CN.GBK locale cannot be made (scripts/setup.sh installs "
                                                    "the locales package): "
                                                 << make_locale;
  const std::string name = Cat({"novel/", kUnfinishedGbk, ".txt"});  // 本章未完.txt, a GBK name
  const std::string picture = Cat({"novel/", kAdGbk, ".jpg"});       // 广告.jpg
  dir_.Write(name, Cat({kBeforeGbk, kAdGbk, "\r\n"}));
  dir_.Write(picture, std::string("\0", 1));
  CliLaunch launch;
  // The messages in English, which the checks below name (their Chinese is tested on its own).
  launch.environment = {"LOCPATH=" + locales, "LC_ALL=zh_CN.GBK", "LANGUAGE=en"};
  Run({"-n", "--ad", std::string(kAdGbk), "novel"}, launch);
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_THAT(run_.out, HasSubstr(name + ":1: " + Cat({kBeforeGbk, ">>", kAdGbk, "<<"}) + "\n")) << Context();
  Run({"--ad", std::string(kAdGbk), "novel"}, launch);
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(Read(name), Cat({kBeforeGbk, "\r\n"})) << Context();
  // The name printed is the name on disk.
  const std::string prefix = "velmora-batch: skipped ";
  const std::size_t at = run_.err.find(prefix);
  ASSERT_NE(at, std::string::npos) << Context();
  const std::string printed =
      run_.err.substr(at + prefix.size(), run_.err.find(':', at + prefix.size()) - at - prefix.size());
  EXPECT_EQ(printed, picture) << Context();
  EXPECT_TRUE(fs::exists(dir_.path() / PathOfNative(printed))) << Context();
}

// What --suggest writes, --ad-file reads back, in a UTF-8 and a GBK locale alike: a novel in
// a folder named in GBK, whose ad is written in three width forms (plain in 2 chapters,
// full-width with an ideographic space in 2, full-width with an ASCII space in 2 of 15). The
// cleaning looks for all three as one half-width line, and so the suggestion counts them.
TEST_F(VelmoraBatchLibraryTest, SuggestionsCountWidthFormsAndReadBackUnderEveryLocale) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows programs take no locale from LC_ALL, and name no folder in GBK";
#endif
  const std::string locales = dir_.Native("locales");
  fs::create_directory(locales);
  const std::string make_locale = "localedef -i zh_CN -f GBK '" + locales + "/zh_CN.GBK' 2>&1";
  ASSERT_EQ(std::system(make_locale.c_str()), 0) << make_locale;
  const std::string folder = Cat({"lib/", kUnfinishedGbk});  // lib/本章未完, a GBK name
  const std::vector<std::string> forms = {"笔趣阁 www.xs12.com", "笔趣阁　ｗｗｗ．ｘｓ１２．ｃｏｍ",
                                          "笔趣阁 ｗｗｗ．ｘｓ１２．ｃｏｍ"};
  for (int i = 0; i < 15; ++i) {
    std::string chapter = "第" + std::to_string(i + 1) + "章\n林舟第" + std::to_string(i) + "次回到镇上。\n";
    if (i < 6) chapter += forms[static_cast<std::size_t>(i / 2)] + "\n";
    char name[16];
    std::snprintf(name, sizeof name, "/%02d.txt", i + 1);
    dir_.Write(folder + name, chapter);
  }
  const struct {
    const char* locale;
    std::string suggestion;  // in the locale's encoding
  } rows[] = {
      {"LC_ALL=C.UTF-8", "# 6 of 15 chapters\n笔趣阁 www.xs12.com\n"},
      {"LC_ALL=zh_CN.GBK", "# 6 of 15 chapters\n\xB1\xCA\xC8\xA4\xB8\xF3 www.xs12.com\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.locale);
    CliLaunch launch;
    launch.environment = {"LOCPATH=" + locales, row.locale, "LANGUAGE=en"};
    Run({"--suggest", "-r", "lib"}, launch);
    ASSERT_EQ(run_.exit_code, 0) << Context();
    EXPECT_THAT(run_.out, HasSubstr(row.suggestion)) << Context();
    dir_.Write("ads.txt", run_.out);
    Run({"-n", "-q", "-r", "-f", "ads.txt", "lib"}, launch);
    EXPECT_EQ(run_.exit_code, 0) << Context();
    EXPECT_EQ(run_.err, "") << Context();
    EXPECT_THAT(run_.LastLine(), StartsWith("1 novel, 6 files would be rewritten, 9 would stay unchanged"))
        << Context();
  }
}

// A novel kept as one file is cut at its chapter headings also with a read-me beside it, and
// a site's line dressed as a heading ("第12章 最新章节 www.xs12.com") is an ad, not a cut.
TEST_F(VelmoraBatchLibraryTest, AOneFileNovelBesideAReadMeIsCutAtItsHeadings) {
  std::string novel = "书名：灯塔\n";
  for (int i = 1; i <= 10; ++i) {
    novel += "第" + std::to_string(i) + "章 回乡\n　　林舟第" + std::to_string(i) + "次回到镇上。\n";
    if (i % 2 == 0) novel += "第12章 最新章节 www.xs12.com\n";
  }
  dir_.Write("novel/灯塔.txt", novel);
  dir_.Write("novel/readme.txt", "从网上下载\n");
  Run({"--suggest", "novel"});
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_THAT(run_.out, HasSubstr("# 5 of 11 chapters\n第12章 最新章节 www.xs12.com\n")) << Context();
}

// Under a Big5 locale an ad is typed in Big5 and the messages come in traditional Chinese,
// in Big5: the system's converter serves an encoding the program keeps no table of.
TEST_F(VelmoraBatchLibraryTest, ABig5LocaleReadsAndPrintsBig5) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows programs take no locale from LC_ALL: the tool reads its arguments as UTF-16";
#endif
  const std::string locales = dir_.Native("locales");
  fs::create_directory(locales);
  const std::string make_locale = "localedef -i zh_TW -f BIG5 '" + locales + "/zh_TW.BIG5' 2>&1";
  ASSERT_EQ(std::system(make_locale.c_str()), 0) << make_locale;
  dir_.Write("novel/1.txt", "前文廣告後文\n");
  constexpr std::string_view kAdBig5 = "\xBC\x73\xA7\x69";  // 廣告
  CliLaunch launch;
  launch.environment = {"LOCPATH=" + locales, "LC_ALL=zh_TW.BIG5"};
  Run({"-n", "--ad", std::string(kAdBig5), "novel"}, launch);
  EXPECT_EQ(run_.exit_code, 0) << Context();
  // The occurrence shown in Big5, and the summary: "1 部小說，1 個檔案將被改寫，".
  EXPECT_THAT(run_.out, HasSubstr(":1: \xAB\x65\xA4\xE5>>\xBC\x73\xA7\x69<<\xAB\xE1\xA4\xE5\n")) << Context();
  EXPECT_THAT(run_.LastLine(), StartsWith("1 \xB3\xA1\xA4\x70\xBB\xA1")) << Context();
  Run({"--ad", std::string(kAdBig5), "novel"}, launch);
  EXPECT_EQ(run_.exit_code, 0) << Context();
  EXPECT_EQ(Read("novel/1.txt"), "前文後文\n") << Context();
}

}  // namespace
}  // namespace velmora::testing
