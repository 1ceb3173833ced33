// SPDX-License-Identifier: MIT
#include "chapters/chapter_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wine.h"

namespace velmora::chapters {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Reduces a listing to its native paths, in listing order, so whole listings compare as string
// vectors.
std::vector<std::string> Natives(const std::vector<ListedChapter>& chapters) {
  std::vector<std::string> natives;
  for (const auto& chapter : chapters) natives.push_back(chapter.native);
  return natives;
}

// The names in the order the file system delivers them, the order a listing must keep.
std::vector<std::string> FileSystemOrder(const fs::path& directory) {
  std::vector<std::string> names;
  // directory_iterator's order is unspecified, so the expectation is taken from the iterator
  // itself rather than sorted.
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    names.push_back(testing::NativeOfPath(entry.path().filename()));
  }
  return names;
}

// The directory's native path followed by the separator, as every listed item starts.
std::string Prefix(const TempDir& dir) { return dir.native() + platform::kPathSeparator; }

// The file system's own order is filtered down to the two files, which drops "sub". The listing
// must match that order exactly, with no sorting.
TEST(ListChapterFiles, ListsFilesNotSubdirectoriesInFileSystemOrder) {
  TempDir dir;
  dir.Write("b.txt", "b");
  dir.Write("a.txt", "a");
  fs::create_directory(dir.path() / "sub");

  std::vector<std::string> expected;
  for (const std::string& name : FileSystemOrder(dir.path())) {
    if (name == "a.txt" || name == "b.txt") expected.push_back(Prefix(dir) + name);
  }
  EXPECT_EQ(Natives(ListChapterFiles(dir.native())), expected);
}

TEST(ListChapterFiles, ListsEveryKindOfFileName) {
  TempDir dir;
  // Hidden, extensionless, other-extension, upper-case and space-containing names; none of them is
  // filtered out.
  for (const char* name : {".hidden", "README", "chapter.md", "001.TXT", "a b.txt"}) dir.Write(name, "x");
  auto natives = Natives(ListChapterFiles(dir.native()));
  // Sorted because only membership is checked. Byte order gives ".hidden" < "001.TXT" < "README" <
  // "a b.txt" < "chapter.md", since '.' < '0' < 'R' < 'a' < 'c'.
  std::sort(natives.begin(), natives.end());
  const std::string base = Prefix(dir);
  EXPECT_EQ(natives, (std::vector<std::string>{base + ".hidden", base + "001.TXT", base + "README", base + "a b.txt",
                                               base + "chapter.md"}));
}

// What a run keeps beside the chapters while it writes (left behind when it was killed) is
// never a chapter; a hidden file of the user's that only looks similar is.
TEST(ListChapterFiles, LeavesOutTheFilesOfARunThatWasKilled) {
  TempDir dir;
  // The three hex-named files ending .tmp, .copy and .pending are left out. ".velmora-notes.txt"
  // shares only the prefix, so it is listed.
  for (const char* name : {"001.txt", ".velmora-0123456789abcdef.tmp", ".velmora-0123456789abcdef.copy",
                           ".velmora-0123456789abcdef.pending", ".velmora-notes.txt"}) {
    dir.Write(name, "x");
  }
  auto natives = Natives(ListChapterFiles(dir.native()));
  std::sort(natives.begin(), natives.end());
  const std::string base = Prefix(dir);
  EXPECT_EQ(natives, (std::vector<std::string>{base + ".velmora-notes.txt", base + "001.txt"}));
}

#ifndef _WIN32

// A link to a file and a dangling link are listed. A link to a folder and a FIFO are not.
TEST(ListChapterFiles, FollowsLinksToFilesButNotToDirectoriesAndSkipsSpecialFiles) {
  TempDir dir;
  TempDir elsewhere;
  elsewhere.Write("target.txt", "t");
  fs::create_directory(elsewhere.path() / "folder");
  fs::create_symlink(elsewhere.path() / "target.txt", dir.path() / "to-file");
  fs::create_symlink(elsewhere.path() / "folder", dir.path() / "to-folder");
  fs::create_symlink(elsewhere.path() / "gone", dir.path() / "dangling");
  // mkfifo returns 0 on success; ASSERT stops the test if the pipe cannot be made.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0644), 0);

  auto natives = Natives(ListChapterFiles(dir.native()));
  std::sort(natives.begin(), natives.end());
  const std::string base = Prefix(dir);
  EXPECT_EQ(natives, (std::vector<std::string>{base + "dangling", base + "to-file"}));
}
#endif

// Prefix already ends in a separator and the listing appends another. The expected path therefore
// has two separators in a row: the directory is not normalised.
TEST(ListChapterFiles, UsesTheDirectoryBytesExactlyAsGiven) {
  TempDir dir;
  dir.Write("a.txt", "a");
  const std::string with_separator = Prefix(dir);
  EXPECT_EQ(Natives(ListChapterFiles(with_separator)),
            std::vector<std::string>{with_separator + platform::kPathSeparator + "a.txt"});
}

// Each of these yields an empty listing rather than an error: a missing path, an empty folder, a
// folder holding only folders, a regular file, and the empty string.
TEST(ListChapterFiles, MissingEmptyOrUnreadableDirectoryGivesNothing) {
  TempDir dir;
  fs::create_directory(dir.path() / "empty");
  fs::create_directory(dir.path() / "only-folders");
  fs::create_directory(dir.path() / "only-folders" / "sub");
  const auto file = dir.Write("plain.txt", "x");
  EXPECT_TRUE(ListChapterFiles(dir.Native("missing")).empty());
  EXPECT_TRUE(ListChapterFiles(dir.Native("empty")).empty());
  EXPECT_TRUE(ListChapterFiles(dir.Native("only-folders")).empty());
  EXPECT_TRUE(ListChapterFiles(testing::NativeOfPath(file)).empty());
  EXPECT_TRUE(ListChapterFiles("").empty());

#ifndef _WIN32
  if (::geteuid() != 0) {  // root reads any folder
    fs::create_directory(dir.path() / "locked");
    dir.Write("locked/inside.txt", "x");
    // perms::none removes read and search rights, so listing the folder fails for a non-root user.
    fs::permissions(dir.path() / "locked", fs::perms::none);
    EXPECT_TRUE(ListChapterFiles(dir.Native("locked")).empty());
  }
#endif
}

#ifdef _WIN32
// Windows names are UTF-16: a name outside the ANSI code page (GBK) comes as UTF-8, whole.
TEST(ListChapterFiles, KeepsNamesOutsideTheAnsiCodePageWhole) {
  TempDir dir;
  const std::string name = "\xED\x95\x9C\xEA\xB5\xAD \xE7\xAC\xAC\xE4\xB8\x80\xE7\xAB\xA0.txt";  // 한국 第一章.txt
  dir.Write(name, "x");
  const auto chapters = ListChapterFiles(dir.native());
  ASSERT_EQ(chapters.size(), 1u);
  // On Windows the native and display forms are the same UTF-8 string.
  EXPECT_EQ(chapters[0].native, Prefix(dir) + name);
  EXPECT_EQ(chapters[0].display, Prefix(dir) + name);
  // The native form must convert back to a path that opens the same file.
  EXPECT_EQ(testing::ReadFileBytes(testing::PathOfNative(chapters[0].native)), "x");
}
#else
TEST(ListChapterFiles, KeepsNonUtf8NamesAsTheirBytes) {
  TempDir dir;
  const std::string gbk_name = "\xB5\xDA\xD2\xBB\xD5\xC2.txt";  // 第一章.txt in GBK
  dir.Write(gbk_name, "x");
  const auto chapters = ListChapterFiles(dir.native());
  ASSERT_EQ(chapters.size(), 1u);
  // native keeps the raw GBK bytes so the file can still be opened, while display holds a UTF-8
  // rendering.
  EXPECT_EQ(chapters[0].native, Prefix(dir) + gbk_name);
  EXPECT_EQ(chapters[0].display, Prefix(dir) + "第一章.txt");
  EXPECT_EQ(testing::ReadFileBytes(chapters[0].native), "x");
}
#endif

// Files f0 to f4. A limit of 3 must return the first three of the unlimited listing, not any
// three; a limit of 0 returns nothing.
TEST(ListChapterFiles, StopsAtTheLimitInFileSystemOrder) {
  TempDir dir;
  for (int i = 0; i < 5; ++i) dir.Write("f" + std::to_string(i), "x");
  const auto all = Natives(ListChapterFiles(dir.native()));
  ASSERT_EQ(all.size(), 5u);
  const auto first_three = Natives(ListChapterFiles(dir.native(), 3));
  EXPECT_EQ(first_three, std::vector<std::string>(all.begin(), all.begin() + 3));
  EXPECT_TRUE(ListChapterFiles(dir.native(), 0).empty());
}

// The real limit on a real directory: all of 88,889 files, and still 88,889 of one more.
TEST(ListChapterFiles, ListsAtMost88889Files) {
  // Wine looks through the whole folder for every name it creates: hours, not seconds.
  if (testing::RunningUnderWine()) GTEST_SKIP() << "Wine creates 88,889 files in one folder too slowly";
  TempDir dir;
  // kMaxChapters empty files named "0", "1" and upward, each name unique.
  for (std::size_t i = 0; i < kMaxChapters; ++i) testing::WriteFileBytes(dir.path() / std::to_string(i), "");
  EXPECT_EQ(ListChapterFiles(dir.native()).size(), kMaxChapters);
  // One file beyond the limit. The listing stays capped at kMaxChapters instead of failing or
  // returning nothing.
  testing::WriteFileBytes(dir.path() / "one-more", "");
  EXPECT_EQ(ListChapterFiles(dir.native()).size(), kMaxChapters);
}

}  // namespace
}  // namespace velmora::chapters
