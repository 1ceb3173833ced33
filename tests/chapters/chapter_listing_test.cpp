#include "chapters/chapter_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace velmora::chapters {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::vector<std::string> Natives(const std::vector<ListedChapter>& chapters) {
  std::vector<std::string> natives;
  for (const auto& chapter : chapters) natives.push_back(chapter.native);
  return natives;
}

// The names in the order readdir delivers them, the order a listing must keep.
std::vector<std::string> ReaddirOrder(const std::string& directory) {
  std::vector<std::string> names;
  DIR* folder = opendir(directory.c_str());
  while (const dirent* entry = readdir(folder)) names.emplace_back(entry->d_name);
  closedir(folder);
  return names;
}

void Touch(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0) << path;
  ::close(fd);
}

TEST(ListChapterFiles, ListsFilesNotSubdirectoriesInFileSystemOrder) {
  TempDir dir;
  dir.Write("b.txt", "b");
  dir.Write("a.txt", "a");
  fs::create_directory(dir.path() / "sub");
  const std::string base = dir.path().string();

  std::vector<std::string> expected;
  for (const std::string& name : ReaddirOrder(base)) {
    if (name == "a.txt" || name == "b.txt") expected.push_back(base + "/" + name);
  }
  EXPECT_EQ(Natives(ListChapterFiles(base)), expected);
}

TEST(ListChapterFiles, ListsEveryKindOfFileName) {
  TempDir dir;
  for (const char* name : {".hidden", "README", "chapter.md", "001.TXT", "a b.txt"}) dir.Write(name, "x");
  auto natives = Natives(ListChapterFiles(dir.path().string()));
  std::sort(natives.begin(), natives.end());
  const std::string base = dir.path().string() + "/";
  EXPECT_EQ(natives, (std::vector<std::string>{base + ".hidden", base + "001.TXT", base + "README", base + "a b.txt",
                                               base + "chapter.md"}));
}

// What a run keeps beside the chapters while it writes (left behind when it was killed) is
// never a chapter; a hidden file of the user's that only looks similar is.
TEST(ListChapterFiles, LeavesOutTheFilesOfARunThatWasKilled) {
  TempDir dir;
  for (const char* name : {"001.txt", ".velmora-0123456789abcdef.tmp", ".velmora-0123456789abcdef.copy",
                           ".velmora-0123456789abcdef.pending", ".velmora-notes.txt"}) {
    dir.Write(name, "x");
  }
  auto natives = Natives(ListChapterFiles(dir.path().string()));
  std::sort(natives.begin(), natives.end());
  const std::string base = dir.path().string() + "/";
  EXPECT_EQ(natives, (std::vector<std::string>{base + ".velmora-notes.txt", base + "001.txt"}));
}

TEST(ListChapterFiles, FollowsLinksToFilesButNotToDirectoriesAndSkipsSpecialFiles) {
  TempDir dir;
  TempDir elsewhere;
  elsewhere.Write("target.txt", "t");
  fs::create_directory(elsewhere.path() / "folder");
  fs::create_symlink(elsewhere.path() / "target.txt", dir.path() / "to-file");
  fs::create_symlink(elsewhere.path() / "folder", dir.path() / "to-folder");
  fs::create_symlink(elsewhere.path() / "gone", dir.path() / "dangling");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0644), 0);

  auto natives = Natives(ListChapterFiles(dir.path().string()));
  std::sort(natives.begin(), natives.end());
  const std::string base = dir.path().string() + "/";
  EXPECT_EQ(natives, (std::vector<std::string>{base + "dangling", base + "to-file"}));
}

TEST(ListChapterFiles, UsesTheDirectoryBytesExactlyAsGiven) {
  TempDir dir;
  dir.Write("a.txt", "a");
  const std::string with_separator = dir.path().string() + "/";
  EXPECT_EQ(Natives(ListChapterFiles(with_separator)), std::vector<std::string>{with_separator + "/a.txt"});
}

TEST(ListChapterFiles, MissingEmptyOrUnreadableDirectoryGivesNothing) {
  TempDir dir;
  fs::create_directory(dir.path() / "empty");
  fs::create_directory(dir.path() / "only-folders");
  fs::create_directory(dir.path() / "only-folders" / "sub");
  const auto file = dir.Write("plain.txt", "x");
  EXPECT_TRUE(ListChapterFiles(dir.Native("missing")).empty());
  EXPECT_TRUE(ListChapterFiles(dir.Native("empty")).empty());
  EXPECT_TRUE(ListChapterFiles(dir.Native("only-folders")).empty());
  EXPECT_TRUE(ListChapterFiles(file.string()).empty());
  EXPECT_TRUE(ListChapterFiles("").empty());

  if (::geteuid() != 0) {  // root reads any folder
    fs::create_directory(dir.path() / "locked");
    dir.Write("locked/inside.txt", "x");
    fs::permissions(dir.path() / "locked", fs::perms::none);
    EXPECT_TRUE(ListChapterFiles(dir.Native("locked")).empty());
  }
}

TEST(ListChapterFiles, KeepsNonUtf8NamesAsTheirBytes) {
  TempDir dir;
  const std::string gbk_name = "\xB5\xDA\xD2\xBB\xD5\xC2.txt";  // 第一章.txt in GBK
  dir.Write(gbk_name, "x");
  const auto chapters = ListChapterFiles(dir.path().string());
  ASSERT_EQ(chapters.size(), 1u);
  EXPECT_EQ(chapters[0].native, dir.path().string() + "/" + gbk_name);
  EXPECT_EQ(chapters[0].display, dir.path().string() + "/第一章.txt");
  EXPECT_EQ(testing::ReadFileBytes(chapters[0].native), "x");
}

TEST(ListChapterFiles, StopsAtTheLimitInFileSystemOrder) {
  TempDir dir;
  for (int i = 0; i < 5; ++i) dir.Write("f" + std::to_string(i), "x");
  const auto all = Natives(ListChapterFiles(dir.path().string()));
  ASSERT_EQ(all.size(), 5u);
  const auto first_three = Natives(ListChapterFiles(dir.path().string(), 3));
  EXPECT_EQ(first_three, std::vector<std::string>(all.begin(), all.begin() + 3));
  EXPECT_TRUE(ListChapterFiles(dir.path().string(), 0).empty());
}

// The real limit on a real directory: all of 88,889 files, and still 88,889 of one more.
TEST(ListChapterFiles, ListsAtMost88889Files) {
  TempDir dir;
  for (std::size_t i = 0; i < kMaxChapters; ++i) Touch(dir.path() / std::to_string(i));
  EXPECT_EQ(ListChapterFiles(dir.path().string()).size(), kMaxChapters);
  Touch(dir.path() / "one-more");
  EXPECT_EQ(ListChapterFiles(dir.path().string()).size(), kMaxChapters);
}

}  // namespace
}  // namespace velmora::chapters
