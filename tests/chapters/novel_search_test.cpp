// SPDX-License-Identifier: MIT
#include "chapters/novel_search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace velmora::chapters {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TempDir;

// `path` written with "/" as the platform writes it.
std::string Native(std::string path) {
  std::replace(path.begin(), path.end(), '/', platform::kPathSeparator);
  return path;
}

template <typename... Lines>
auto LinesAre(const Lines&... lines) {
  return ElementsAre(Native(lines)...);
}

// Each novel as "folder: name name ..." (names sorted), folders relative to `root`.
std::vector<std::string> Describe(const NovelSearch& search, const std::string& root) {
  std::vector<std::string> out;
  for (const Novel& novel : search.novels) {
    std::string line = novel.folder.substr(root.size()) + ":";
    std::vector<std::string> names;
    for (const ListedChapter& chapter : novel.chapters) {
      EXPECT_EQ(chapter.native.rfind(novel.folder, 0), 0u) << chapter.native;
      names.push_back(chapter.native.substr(novel.folder.size()));
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) line += " " + name;
    out.push_back(line);
  }
  return out;
}

// A library: novels in folders, one nested a level deeper, an empty folder, a link to a
// novel, a run's backup, and files beside the novels.
class NovelSearchTest : public ::testing::Test {
 protected:
  NovelSearchTest() {
    dir_.Write("lib/readme.txt", "x");
    dir_.Write("lib/b-novel/1.txt", "x");
    dir_.Write("lib/a-novel/2.txt", "x");
    dir_.Write("lib/a-novel/1.txt", "x");
    dir_.Write("lib/a-novel/cover.jpg", "x");
    dir_.Write("lib/series/book/1.txt", "x");
    dir_.Write("lib/a-novel/.velmora-backup/20240501T073012Z/1.txt", "x");
    dir_.Write("lib/a-novel/.velmora-backup/20240501T073012Z.list", "x");
    fs::create_directory(dir_.path() / "lib" / "empty");
#ifndef _WIN32  // only an administrator makes symbolic links on Windows
    fs::create_directory_symlink(dir_.path() / "lib" / "a-novel", dir_.path() / "lib" / "link-to-a");
    fs::create_directory_symlink(dir_.path() / "lib", dir_.path() / "lib" / "series" / "loop");
#endif
    root_ = dir_.native();
  }
  TempDir dir_;
  std::string root_;
};

TEST_F(NovelSearchTest, RecursiveFindsEveryFolderThatHoldsChapters) {
  const std::vector<std::string> folders = {dir_.Native("lib")};
  const NovelSearch search = FindNovels(folders, /*recursive=*/true);
  EXPECT_THAT(Describe(search, root_), LinesAre("/lib: /readme.txt", "/lib/a-novel: /1.txt /2.txt /cover.jpg",
                                                "/lib/b-novel: /1.txt", "/lib/series/book: /1.txt"));
  EXPECT_THAT(search.only_folders_inside, IsEmpty());
}

TEST_F(NovelSearchTest, IncludeFilterDecidesWhichFilesAreChapters) {
  const std::vector<std::string> folders = {dir_.Native("lib")};
  const NovelSearch search =
      FindNovels(folders, /*recursive=*/true, [](std::string_view name) { return name.starts_with("1"); });
  // The folder named stays a novel even with no chapter; the others need one.
  EXPECT_THAT(Describe(search, root_),
              LinesAre("/lib:", "/lib/a-novel: /1.txt", "/lib/b-novel: /1.txt", "/lib/series/book: /1.txt"));
}

TEST_F(NovelSearchTest, WithoutRecursionAFolderOfFoldersGetsAHint) {
  const std::vector<std::string> folders = {dir_.Native(Native("lib/series")), dir_.Native(Native("lib/a-novel")),
                                            dir_.Native(Native("lib/empty"))};
  const NovelSearch search = FindNovels(folders, /*recursive=*/false);
  EXPECT_THAT(Describe(search, root_),
              LinesAre("/lib/series:", "/lib/a-novel: /1.txt /2.txt /cover.jpg", "/lib/empty:"));
  EXPECT_THAT(search.only_folders_inside, ElementsAre(dir_.Native(Native("lib/series"))));
}

// No "g//name" for a folder named with a trailing separator.
TEST_F(NovelSearchTest, AFolderNamedWithATrailingSeparatorGivesNoDoubledOne) {
  const std::vector<std::string> folders = {dir_.Native(Native("lib/series/"))};
  const NovelSearch search = FindNovels(folders, /*recursive=*/true);
  ASSERT_EQ(search.novels.size(), 2u);
  EXPECT_EQ(search.novels[1].folder, dir_.Native(Native("lib/series/book")));
  ASSERT_EQ(search.novels[1].chapters.size(), 1u);
  EXPECT_EQ(search.novels[1].chapters[0].native, dir_.Native(Native("lib/series/book/1.txt")));
}

// The backup folder of a run and everything in it, as written or through a link, is no
// novel; a folder whose name merely starts alike is one.
TEST_F(NovelSearchTest, TheBackupFolderAndWhatLiesInsideItAreNoNovels) {
  struct Case {
    const char* folder;
    bool inside;
  };
  std::vector<Case> cases = {
      {"lib/a-novel/.velmora-backup", true},
      {"lib/a-novel/.velmora-backup/20240501T073012Z", true},
      {"lib/a-novel/.velmora-backup/20240501T073012Z/", true},
      {"lib/a-novel", false},
      {"lib/series/book", false},
  };
  dir_.Write("lib/.velmora-backups/1.txt", "x");
  cases.push_back({"lib/.velmora-backups", false});
#ifndef _WIN32
  fs::create_directory_symlink(dir_.path() / "lib" / "a-novel" / ".velmora-backup" / "20240501T073012Z",
                               dir_.path() / "kept");
  cases.push_back({"kept", true});
#endif
  for (const Case& c : cases) {
    EXPECT_EQ(LiesInBackupFolder(dir_.Native(Native(c.folder))), c.inside) << c.folder;
  }
}

#ifndef _WIN32
// A folder mounted inside itself is the same folder (device and file number) under a second
// path: a recursive search lists its novels once, not once more under the mount.
TEST_F(NovelSearchTest, AFolderMountedInsideItselfIsListedOnce) {
  const fs::path mount_point = dir_.path() / "lib" / "series" / "mirror";
  fs::create_directory(mount_point);
  if (::mount((dir_.path() / "lib").c_str(), mount_point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "cannot bind-mount a folder here (" << std::strerror(errno)
                 << "): that takes root, or a user namespace, and a system that allows mounts";
  }
  const std::vector<std::string> folders = {dir_.Native("lib")};
  const NovelSearch search = FindNovels(folders, /*recursive=*/true);
  ::umount2(mount_point.c_str(), MNT_DETACH);
  EXPECT_THAT(Describe(search, root_), LinesAre("/lib: /readme.txt", "/lib/a-novel: /1.txt /2.txt /cover.jpg",
                                                "/lib/b-novel: /1.txt", "/lib/series/book: /1.txt"));
}
#endif

TEST(JoinPath, NeverDoublesTheSeparator) {
  EXPECT_EQ(JoinPath("g", "name"), Native("g/name"));
  EXPECT_EQ(JoinPath(Native("g/"), "name"), Native("g/name"));
  EXPECT_EQ(JoinPath("g/", "name"), "g/name");  // "/" separates on Windows too
  EXPECT_EQ(JoinPath(platform::kRootFolder, "name"), std::string(platform::kRootFolder) + "name");
}

}  // namespace
}  // namespace velmora::chapters
