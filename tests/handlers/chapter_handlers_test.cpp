// SPDX-License-Identifier: MIT
#include "handlers/chapter_handlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/files.h"
#include "tests/support/scripted_services.h"
#include "tests/support/temp_dir.h"
#include "ui/control_names.h"

namespace velmora::handlers {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedApp;
using testing::TempDir;

// `folder` + the separator + `name`, as the read button builds an item.
std::string In(const std::string& folder, const std::string& name) { return folder + platform::kPathSeparator + name; }

class ReadNovelTest : public ::testing::Test {
 protected:
  testing::FakeEditBox& directory_box() { return app.window.fake_edit_box(ui::controls::kNovelDirectoryBox); }
  testing::FakeListBox& list() { return app.window.fake_list_box(ui::controls::kChapterList); }
  std::string count_caption() { return app.window.fake_label(ui::controls::kChapterCountLabel).caption; }

  std::vector<std::string> SortedNatives() {
    std::vector<std::string> natives;
    for (const auto& item : list().items) natives.push_back(item.native);
    std::sort(natives.begin(), natives.end());
    return natives;
  }

  ScriptedApp app;
  TempDir dir;
};

TEST_F(ReadNovelTest, ListsTheFilesOfTheDirectoryAndCountsThem) {
  dir.Write("b.txt", "b");
  dir.Write("a.txt", "a");
  fs::create_directory(dir.path() / "sub");
  directory_box().content = dir.native();

  ReadNovel(app.context);

  EXPECT_EQ(SortedNatives(), (std::vector<std::string>{In(dir.native(), "a.txt"), In(dir.native(), "b.txt")}));
  for (const auto& item : list().items) EXPECT_EQ(item.text, item.native);
  EXPECT_EQ(count_caption(), "章节数： 2 篇");
  EXPECT_TRUE(app.message_boxes.shown.empty());
}

TEST_F(ReadNovelTest, EmptyDirectoryBoxPromptsAndLeavesTheEarlierListing) {
  dir.Write("a.txt", "a");
  directory_box().content = dir.native();
  ReadNovel(app.context);
  ASSERT_EQ(list().items.size(), 1u);

  directory_box().content = "";
  ReadNovel(app.context);

  ASSERT_EQ(app.message_boxes.shown.size(), 1u);
  EXPECT_EQ(app.message_boxes.shown[0].text, "先选择小说文本所在的目录！");
  EXPECT_EQ(app.message_boxes.shown[0].title, "提示");
  EXPECT_EQ(app.message_boxes.shown[0].style, 0x10u);
  EXPECT_EQ(list().items.size(), 1u);
  EXPECT_EQ(count_caption(), "章节数： 1 篇");
}

TEST_F(ReadNovelTest, ReadingTwiceListsEachFileOnce) {
  dir.Write("a.txt", "a");
  dir.Write("b.txt", "b");
  directory_box().content = dir.native();
  ReadNovel(app.context);
  ReadNovel(app.context);
  EXPECT_EQ(list().items.size(), 2u);
  EXPECT_EQ(count_caption(), "章节数： 2 篇");
}

// A folder that cannot be listed is not "0 篇" alone: the prompt says why.
TEST_F(ReadNovelTest, AFolderThatCannotBeListedEmptiesTheListAndSaysWhy) {
  dir.Write("novel/a.txt", "a");
  dir.Write("plain.txt", "x");
  fs::create_directory(dir.path() / "empty");
  struct Case {
    const char* name;
    std::string folder;
    std::string why;  // empty: listed, no prompt
  };
  const Case cases[] = {
      {"deleted", dir.Native("novel"), "这个文件夹不存在"},
      {"a_file", dir.Native("plain.txt"), "这不是一个文件夹"},
      {"empty_folder_listed", dir.Native("empty"), ""},
  };
  directory_box().content = dir.Native("novel");
  ReadNovel(app.context);
  ASSERT_EQ(list().items.size(), 1u);
  fs::remove_all(dir.path() / "novel");

  for (const Case& c : cases) {
    app.message_boxes.shown.clear();
    list().items = {{"earlier", "earlier"}};
    directory_box().content = c.folder;
    ReadNovel(app.context);
    EXPECT_TRUE(list().items.empty()) << c.name;
    EXPECT_EQ(count_caption(), "章节数： 0 篇") << c.name;
    if (c.why.empty()) {
      EXPECT_TRUE(app.message_boxes.shown.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(app.message_boxes.shown.size(), 1u) << c.name;
    EXPECT_EQ(app.message_boxes.shown[0].style, platform::kStyleIconError) << c.name;
    EXPECT_NE(app.message_boxes.shown[0].text.find(c.folder), std::string::npos) << c.name;
    EXPECT_NE(app.message_boxes.shown[0].text.find(c.why), std::string::npos) << app.message_boxes.shown[0].text;
  }
}

#ifndef _WIN32
// A folder the user may not read, as a user who is not root meets it (a child process that
// gives up root when the test runs as root).
TEST_F(ReadNovelTest, AFolderWithoutReadPermissionSaysSo) {
  dir.Write("locked/a.txt", "a");
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::others_read);
  fs::permissions(dir.path() / "locked", fs::perms::none);
  directory_box().content = dir.Native("locked");
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && ::setuid(65534) != 0) std::_Exit(2);
        ReadNovel(app.context);
        const bool said = app.message_boxes.shown.size() == 1 &&
                          app.message_boxes.shown[0].text.find("没有权限读取这个文件夹") != std::string::npos;
        std::_Exit(said && list().items.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  fs::permissions(dir.path() / "locked", fs::perms::owner_all);
}
#endif

TEST_F(ReadNovelTest, BrowsingElsewhereKeepsTheListUntilReadAgain) {
  dir.Write("one/a.txt", "a");
  dir.Write("two/b.txt", "b");
  dir.Write("two/c.txt", "c");
  app.folder_chooser.answers = {dir.Native("one"), dir.Native("two")};
  BrowseNovelDirectory(app.context);
  ReadNovel(app.context);
  BrowseNovelDirectory(app.context);
  EXPECT_EQ(SortedNatives(), std::vector<std::string>{In(dir.Native("one"), "a.txt")});
  EXPECT_EQ(count_caption(), "章节数： 1 篇");
  ReadNovel(app.context);
  EXPECT_EQ(SortedNatives(),
            (std::vector<std::string>{In(dir.Native("two"), "b.txt"), In(dir.Native("two"), "c.txt")}));
}

#ifndef _WIN32
// A GBK-named folder holding a GBK-named chapter: the box and the list show readable
// text, and the list keeps the real bytes, so the chapter can be opened by them. (Windows
// names are UTF-16: they have no bytes of their own.)
TEST_F(ReadNovelTest, NonUtf8NamesRoundTripToTheSameBytes) {
  const std::string folder = "\xD0\xA1\xCB\xB5\xBC\xAF";       // 小说集 in GBK
  const std::string chapter = "\xB5\xDA\xD2\xBB\xD5\xC2.txt";  // 第一章.txt in GBK
  dir.Write(folder + "/" + chapter, "content");
  app.folder_chooser.answers = {dir.Native(folder)};

  BrowseNovelDirectory(app.context);
  EXPECT_EQ(directory_box().content, dir.path().string() + "/小说集");
  ReadNovel(app.context);

  ASSERT_EQ(list().items.size(), 1u);
  EXPECT_EQ(list().items[0].native, dir.Native(folder) + "/" + chapter);
  EXPECT_EQ(list().items[0].text, dir.path().string() + "/小说集/第一章.txt");
  EXPECT_EQ(testing::ReadFileBytes(list().items[0].native), "content");
  EXPECT_EQ(count_caption(), "章节数： 1 篇");
}
#endif

#ifndef _WIN32
// The last pick belongs to the window's context: another context starts with none, and its
// read button lists the bytes its box shows, not a folder picked in another window.
TEST_F(ReadNovelTest, TheLastPickIsTheContextsOwn) {
  const std::string folder = "\xD0\xA1\xCB\xB5\xBC\xAF";  // 小说集 in GBK
  dir.Write(folder + "/a.txt", "a");
  app.folder_chooser.answers = {dir.Native(folder)};
  BrowseNovelDirectory(app.context);
  ASSERT_TRUE(app.context.last_pick.has_value());
  EXPECT_EQ(app.context.last_pick->native, dir.Native(folder));

  ScriptedApp other;
  EXPECT_FALSE(other.context.last_pick.has_value());
  other.window.fake_edit_box(ui::controls::kNovelDirectoryBox).content = directory_box().content;
  ReadNovel(other.context);
  EXPECT_TRUE(other.window.fake_list_box(ui::controls::kChapterList).items.empty());

  ReadNovel(app.context);
  EXPECT_EQ(list().items.size(), 1u);
}
#endif

struct SpaceNamedCase {
  const char* name;
  std::vector<std::string> chapters;  // created inside the temp dir
  std::string picked;                 // what the chooser returns, inside the temp dir
  std::string listed;                 // the one chapter the read button lists
};

// A folder whose name ends in a space is listed as it is, not the sibling that trimming
// would name; trimming still mends a padded result whose untrimmed form does not exist.
TEST(BrowseThenRead, ListsTheFolderTheChooserReturnedWhenItExists) {
  const std::string gbk_di = "\xB5\xDA";     // 第
  const std::string gbk_space = "\xA1\xA1";  // the full-width space
  const std::string sep(1, platform::kPathSeparator);
  const SpaceNamedCase cases[] = {
      {"full_width_space_at_the_end_utf8",
       {"书\xE3\x80\x80" + sep + "a.txt", "书" + sep + "b.txt"},
       "书\xE3\x80\x80",
       "书\xE3\x80\x80" + sep + "a.txt"},
  // Windows keeps no space at the end of a name (and has no GBK names), so a folder picked
  // there never ends in one.
#ifndef _WIN32
      {"ascii_space_at_the_end", {"书 /a.txt", "书/b.txt"}, "书 ", "书 /a.txt"},
      {"full_width_space_at_the_end_gbk",
       {gbk_di + gbk_space + "/a.txt", gbk_di + "/b.txt"},
       gbk_di + gbk_space,
       gbk_di + gbk_space + "/a.txt"},
      {"padded_result_without_such_a_folder", {"书/b.txt"}, "书 ", "书/b.txt"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const std::string& chapter : c.chapters) dir.Write(chapter, "text");
    ScriptedApp app;
    app.folder_chooser.answers = {dir.Native(c.picked)};
    BrowseNovelDirectory(app.context);
    ReadNovel(app.context);
    const auto& items = app.window.fake_list_box(ui::controls::kChapterList).items;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].native, dir.Native(c.listed));
  }
}

struct DirectoryCase {
  const char* name;
  std::string shown;
  std::optional<PickedDirectory> last_pick;
  std::string listed;
};

TEST(DirectoryToList, UsesThePickedBytesOnlyWhileTheBoxShowsThem) {
  const PickedDirectory gbk{"/n/第一", "/n/\xB5\xDA\xD2\xBB"};
  const DirectoryCase cases[] = {
      {"no_pick_yet", "/books", std::nullopt, "/books"},
      {"box_shows_the_pick", "/n/第一", gbk, "/n/\xB5\xDA\xD2\xBB"},
      {"box_shows_something_else", "/books", gbk, "/books"},
      {"utf8_pick", "/books", PickedDirectory{"/books", "/books"}, "/books"},
  };
  for (const auto& c : cases) EXPECT_EQ(DirectoryToList(c.shown, c.last_pick), c.listed) << c.name;
}

TEST(ChapterCountCaption, WritesThePlainDecimalCount) {
  EXPECT_EQ(ChapterCountCaption(0), "章节数： 0 篇");
  EXPECT_EQ(ChapterCountCaption(88889), "章节数： 88889 篇");
}

}  // namespace
}  // namespace velmora::handlers
