// SPDX-License-Identifier: MIT
#include "handlers/folder_picker.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "encoding/display_path.h"
#include "handlers/chapter_handlers.h"
#include "platform/files.h"
#include "tests/support/scripted_services.h"
#include "tests/support/temp_dir.h"
#include "ui/control_names.h"

namespace velmora::handlers {
namespace {

namespace fs = std::filesystem;
using testing::PathOfNative;
using testing::ScriptedApp;
using testing::ScriptedFolderChooser;
using testing::TempDir;

// Names of any bytes, POSIX paths and $HOME: the chooser these serve is the Linux window's.
#ifndef _WIN32

// Folder names the chooser must list: GBK (第一部, not UTF-8), UTF-8, bytes of no encoding
// (two of them shown alike), a name with spaces at both ends, a hidden one.
const std::string kGbkName = "zz\xB5\xDA\xD2\xBB\xB2\xBF";
const std::string kUtf8Name = "卷二";
const std::string kInvalidName = "ab\xFE";
const std::string kInvalidTwinName = "ab\xFD";
const std::string kSpacedName = " 卷三 ";
const std::string kHiddenName = ".hidden";
const std::string kFolderLinkName = "to-volume";

// A folder holding one folder of each kind, each with a chapter, beside what is not a
// folder: a file, a link to a file and a link that leads nowhere.
class ChooserFolder {
 public:
  ChooserFolder() {
    for (const std::string& name : FolderNames()) {
      if (name == kFolderLinkName) continue;
      dir_.Write(name + "/" +
                     "\xB5\xDA"
                     "1\xD5\xC2.txt",
                 "\xB5\xDA\xD2\xBB\xD5\xC2 GBK");  // 第1章.txt
    }
    dir_.Write("chapter.txt", "text");
    fs::create_directory_symlink(PathOfNative(kUtf8Name), dir_.path() / kFolderLinkName);
    fs::create_symlink("chapter.txt", dir_.path() / "to-file");
    fs::create_symlink("nowhere", dir_.path() / "gone");
  }
  static std::set<std::string> FolderNames() {
    return {kGbkName, kUtf8Name, kInvalidName, kInvalidTwinName, kSpacedName, kHiddenName, kFolderLinkName};
  }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

TEST(FileSystemFolders, ListsEveryFolderByItsExactBytesShownAsTheChapterListShowsIt) {
  const ChooserFolder folder;
  const FileSystemFolders folders;
  std::vector<platform::FolderRow> rows;
  ASSERT_EQ(folders.ListFolders(folder.dir().native(), rows), 0);

  std::map<std::string, platform::FolderRow> by_name;
  for (const platform::FolderRow& row : rows) by_name.emplace(row.name, row);
  EXPECT_EQ(by_name.size(), rows.size()) << "a folder listed twice";
  std::set<std::string> names;
  for (const auto& [name, row] : by_name) {
    names.insert(name);
    EXPECT_EQ(row.shown, encoding::DisplayPath(name));
    EXPECT_EQ(row.link, name == kFolderLinkName) << row.shown;
    EXPECT_GT(row.modified_ns, 0) << row.shown;
  }
  EXPECT_EQ(names, ChooserFolder::FolderNames());
  EXPECT_EQ(by_name.at(kGbkName).shown, "zz第一部");
  EXPECT_EQ(by_name.at(kInvalidName).shown, by_name.at(kInvalidTwinName).shown);

  std::vector<platform::FolderRow> none;
  EXPECT_EQ(folders.ListFolders(folder.dir().Native("missing"), none), ENOENT);
  EXPECT_EQ(folders.ListFolders(folder.dir().Native("chapter.txt"), none), ENOTDIR);
  EXPECT_TRUE(none.empty());
}

TEST(FileSystemFolders, ChildAndParentPaths) {
  const FileSystemFolders folders;
  struct ChildCase {
    std::string folder, name, child;
  };
  const ChildCase children[] = {
      {"/", "a", "/a"},
      {"/books", "a", "/books/a"},
      {"/books/", "\xB5\xDA", "/books/\xB5\xDA"},
  };
  for (const auto& c : children) EXPECT_EQ(folders.Child(c.folder, c.name), c.child) << c.folder;
  const std::pair<std::string, std::string> parents[] = {
      {"/", "/"},
      {"/books", "/"},
      {"/books/novel", "/books"},
      {"/books/novel/", "/books"},
      {"/books//novel", "/books"},
      {"//books", "/"},
      {"/books/\xB5\\", "/books"},
  };
  for (const auto& [path, parent] : parents) EXPECT_EQ(folders.Parent(path), parent) << path;
}

TEST(FileSystemFolders, ATypedPathNamesTheFolderThatIsShownSo) {
  const ChooserFolder folder;
  const std::string& dir = folder.dir().native();
  // Nested: a GBK folder, a UTF-8 one inside it, one of no encoding inside that.
  const std::string deep = dir + "/" + kGbkName + "/卷二/ab\xFF";
  fs::create_directories(PathOfNative(deep));
  const FileSystemFolders folders;
  const char* home = std::getenv("HOME");
  const std::string saved_home = home == nullptr ? "" : home;
  ::setenv("HOME", dir.c_str(), 1);

  struct Case {
    const char* name;
    std::string typed;
    std::string current;
    std::optional<std::string> folder;
  };
  const Case cases[] = {
      {"gbk_by_its_shown_name", dir + "/zz第一部", "/", dir + "/" + kGbkName},
      {"utf8_as_typed", dir + "/卷二", "/", dir + "/卷二"},
      {"every_part_by_its_shown_name", encoding::DisplayPath(deep), "/", deep},
      {"relative_to_the_open_folder", "zz第一部", dir, dir + "/" + kGbkName},
      {"dot_dot_walked", dir + "/zz第一部/../卷二", "/", dir + "/卷二"},
      {"home", "~", "/", dir},
      {"under_home", "~/zz第一部", "/", dir + "/" + kGbkName},
      {"spaces_of_a_name_kept", kSpacedName, dir, dir + "/" + kSpacedName},
      {"pasted_with_a_line_break", "  " + dir + "/卷二\n", "/", dir + "/卷二"},
      {"link_to_a_folder", dir + "/" + kFolderLinkName, "/", dir + "/" + kFolderLinkName},
      {"two_names_shown_alike", dir + "/ab\xEF\xBF\xBD", "/", std::nullopt},
      {"missing", dir + "/第二部", "/", std::nullopt},
      {"a_file", dir + "/chapter.txt", "/", std::nullopt},
      {"a_link_to_nowhere", dir + "/gone", "/", std::nullopt},
      {"empty", "", dir, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(folders.FolderNamed(c.typed, c.current), c.folder) << c.name;
  EXPECT_EQ(folders.Home(), dir);
  if (home == nullptr) {
    ::unsetenv("HOME");
  } else {
    ::setenv("HOME", saved_home.c_str(), 1);
  }
}
#endif  // _WIN32

struct TrimCase {
  const char* name;
  std::string picked;
  std::string trimmed;
};

TEST(TrimPickedPath, RemovesOnlySpacesAtBothEnds) {
  const TrimCase cases[] = {
      {"nothing_to_trim", "/books/novel", "/books/novel"},
      {"ascii_both_ends", "  /books/novel  ", "/books/novel"},
      {"utf8_ideographic_both_ends", "\xE3\x80\x80/books/小说\xE3\x80\x80", "/books/小说"},
      {"mixed_spaces", " \xE3\x80\x80 /books \xE3\x80\x80", "/books"},
      {"inner_spaces_kept", "/my books/第\xE3\x80\x80一", "/my books/第\xE3\x80\x80一"},
      {"tab_and_line_break_kept", "\t/books\r\n", "\t/books\r\n"},
      {"utf8_last_character_kept", "/books/小", "/books/小"},
      {"utf8_space_after_three_byte_character", "/books/小 ", "/books/小"},
      {"gbk_full_width_both_ends", "\xA1\xA1/\xB5\xDA\xD2\xBB\xA1\xA1", "/\xB5\xDA\xD2\xBB"},
      {"gbk_ascii_space_both_ends", " /\xB5\xDA ", "/\xB5\xDA"},
      // 0xB0 leads a pair with the 0x20 after it: that 0x20 is a trail byte, no space.
      {"gbk_trail_byte_is_not_a_space", "/\xB5\xDA\xB0 ", "/\xB5\xDA\xB0 "},
      // A1 A1 that straddles two characters is no full-width space.
      {"gbk_straddling_a1_a1_kept", "/\xB5\xA1\xA1", "/\xB5\xA1\xA1"},
      {"gbk_lone_lead_byte_at_end_kept", "/\xB5\xDA\xA1\xA1\xC0", "/\xB5\xDA\xA1\xA1\xC0"},
      {"all_spaces", " \xE3\x80\x80 ", ""},
      {"gbk_all_spaces", "\xA1\xA1 \xA1\xA1", ""},
      {"empty", "", ""},
      {"root", "/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimPickedPath(c.picked), c.trimmed) << c.name;
}

struct ChosenCase {
  const char* name;
  std::string picked;
  std::set<std::string> existing;
  std::string used;
};

TEST(ChosenFolderPath, KeepsWhatExistsAsReturnedAndTrimsOnlyWhatDoesNot) {
  const ChosenCase cases[] = {
      {"space_named_folder_beside_its_sibling", "/books/小 ", {"/books/小 ", "/books/小"}, "/books/小 "},
      {"space_named_folder_alone", "/books/小 ", {"/books/小 "}, "/books/小 "},
      {"gbk_full_width_space_named_folder", "/b/\xB5\xDA\xA1\xA1", {"/b/\xB5\xDA\xA1\xA1"}, "/b/\xB5\xDA\xA1\xA1"},
      {"padded_result_of_a_folder_that_exists_trimmed", "/books/小 ", {"/books/小"}, "/books/小"},
      {"nothing_exists_trimmed", " /books/小\xE3\x80\x80", {}, "/books/小"},
      {"only_spaces_empty", "   ", {}, ""},
      {"empty", "", {""}, ""},
  };
  for (const auto& c : cases) {
    const auto exists = [&c](std::string_view path) { return c.existing.contains(std::string(path)); };
    EXPECT_EQ(ChosenFolderPath(c.picked, exists), c.used) << c.name;
  }
}

TEST(PickFolder, SendsTheRequestAndSelectsTheStartDirectoryWhenTheDialogOpens) {
  ScriptedFolderChooser chooser;
  chooser.answers.push_back(std::string(" /books/novel\xE3\x80\x80"));
  EXPECT_EQ(PickFolder(chooser, "/start", "指示", true, false, false), "/books/novel");
  ASSERT_EQ(chooser.requests.size(), 1u);
  EXPECT_EQ(chooser.requests[0].instruction, "指示");
  EXPECT_TRUE(chooser.requests[0].show_files);
  EXPECT_FALSE(chooser.requests[0].show_edit_box);
  EXPECT_FALSE(chooser.requests[0].new_dialog_style);
  EXPECT_EQ(chooser.dialog.selected, std::vector<std::string>{"/start"});
  EXPECT_EQ(PickerStartDirectory, std::optional<std::string>("/start"));
}

TEST(PickFolder, DefaultsAndEmptyResults) {
  ScriptedFolderChooser chooser;
  chooser.answers = {std::nullopt, std::string("   "), std::string("/a\0/b", 5)};
  EXPECT_EQ(PickFolder(chooser, "/one"), "");      // cancelled
  EXPECT_EQ(PickFolder(chooser, "/two"), "");      // no file-system path: only spaces
  EXPECT_EQ(PickFolder(chooser, "/three"), "/a");  // a path ends at its first zero byte
  EXPECT_EQ(chooser.requests[0].instruction, kDefaultPickerInstruction);
  EXPECT_FALSE(chooser.requests[0].show_files);
  EXPECT_TRUE(chooser.requests[0].show_edit_box);
  EXPECT_TRUE(chooser.requests[0].new_dialog_style);
  EXPECT_EQ(chooser.dialog.selected, (std::vector<std::string>{"/one", "/two", "/three"}));
  EXPECT_EQ(PickerStartDirectory, std::optional<std::string>("/three"));
}

TEST(PickFolder, GivesTheChooserTheFileSystemToList) {
  ScriptedFolderChooser chooser;
  PickFolder(chooser, "/start");
  ASSERT_EQ(chooser.requests.size(), 1u);
  EXPECT_NE(dynamic_cast<const FileSystemFolders*>(chooser.requests[0].folders), nullptr);
}

TEST(ReleasePickerStartDirectory, ForgetsIt) {
  PickerStartDirectory = "/home/reader/novels";
  ReleasePickerStartDirectory();
  EXPECT_FALSE(PickerStartDirectory.has_value());
  ReleasePickerStartDirectory();  // nothing held: nothing happens
  EXPECT_FALSE(PickerStartDirectory.has_value());
}

TEST(BrowseNovelDirectory, OpensAtTheRootEveryTimeAndAlwaysReplacesTheBox) {
  ScriptedApp app;
  auto& box = app.window.fake_edit_box(ui::controls::kNovelDirectoryBox);
  app.folder_chooser.answers = {std::string("/books/novel "), std::string("/books/other"), std::nullopt};

  BrowseNovelDirectory(app.context);
  EXPECT_EQ(box.content, "/books/novel");
  BrowseNovelDirectory(app.context);
  EXPECT_EQ(box.content, "/books/other");
  BrowseNovelDirectory(app.context);  // cancelled: the earlier path is not kept
  EXPECT_EQ(box.content, "");

  ASSERT_EQ(app.folder_chooser.requests.size(), 3u);
  for (const auto& request : app.folder_chooser.requests) {
    EXPECT_EQ(request.instruction, "选择小说目录：");
    EXPECT_FALSE(request.show_files);
    EXPECT_FALSE(request.show_edit_box);
    EXPECT_TRUE(request.new_dialog_style);
  }
  EXPECT_EQ(app.folder_chooser.dialog.selected, std::vector<std::string>(3, std::string(platform::kRootFolder)));
}

TEST(BrowseNovelDirectory, ShowsANonUtf8FolderReadably) {
  ScriptedApp app;
  app.folder_chooser.answers = {std::string("/books/\xB5\xDA\xD2\xBB\xA1\xA1")};
  BrowseNovelDirectory(app.context);
  EXPECT_EQ(app.window.fake_edit_box(ui::controls::kNovelDirectoryBox).content, "/books/第一");
}

#ifndef _WIN32
// What the user sees and does: the chooser lists the folder, the user picks one of the
// rows; the box shows it, and the read button lists the chapters under its real bytes.
TEST(BrowseNovelDirectory, EveryListedFolderIsChosenWithItsExactBytes) {
  const ChooserFolder folder;
  const std::string& dir = folder.dir().native();
  ScriptedApp app;
  std::string pick;  // the shown name of the row to pick
  app.folder_chooser.browse = [&](const platform::FolderRequest& request) -> std::optional<std::string> {
    std::vector<platform::FolderRow> rows;
    EXPECT_EQ(request.folders->ListFolders(dir, rows), 0);
    std::optional<std::string> chosen;
    for (const platform::FolderRow& row : rows) {
      if (row.name == pick) chosen = request.folders->Child(dir, row.name);
    }
    return chosen;
  };
  for (const std::string& name : ChooserFolder::FolderNames()) {
    pick = name;
    BrowseNovelDirectory(app.context);
    const std::string native = dir + "/" + name;
    EXPECT_EQ(app.window.fake_edit_box(ui::controls::kNovelDirectoryBox).content, encoding::DisplayPath(native));
    ReadNovel(app.context);
    const auto& items = app.window.fake_list_box(ui::controls::kChapterList).items;
    ASSERT_EQ(items.size(), 1u) << encoding::DisplayPath(name);
    EXPECT_EQ(items[0].native, native +
                                   "/\xB5\xDA"
                                   "1\xD5\xC2.txt");
  }
}

// 小说 and 目录 in GBK are well-formed UTF-8 of two-byte characters (Cyrillic and modifier
// letters): the chooser, the folder box and the chapter list show them as 小说 and 目录, and
// what is typed as shown finds them.
TEST(BrowseNovelDirectory, AGbkNovelFolderThatIsWellFormedUtf8IsShownAndFoundAsChinese) {
  const std::string novel = "\xD0\xA1\xCB\xB5";     // 小说
  const std::string contents = "\xC4\xBF\xC2\xBC";  // 目录
  TempDir dir;
  dir.Write(novel + "/" + contents + "/001.txt", "x");
  dir.Write(novel + "/" +
                "\xB5\xDA"
                "1\xD5\xC2.txt",
            "\xB5\xDA\xD2\xBB\xD5\xC2");  // 第1章.txt
  const FileSystemFolders folders;

  std::vector<platform::FolderRow> rows;
  ASSERT_EQ(folders.ListFolders(dir.native(), rows), 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].shown, "小说");
  EXPECT_EQ(folders.Shown(dir.native() + "/" + novel + "/" + contents), dir.native() + "/小说/目录");
  EXPECT_EQ(folders.FolderNamed(dir.native() + "/小说", "/"), dir.native() + "/" + novel);
  EXPECT_EQ(folders.FolderNamed("小说/目录", dir.native()), dir.native() + "/" + novel + "/" + contents);

  ScriptedApp app;
  app.folder_chooser.browse = [&](const platform::FolderRequest& request) {
    return request.folders->FolderNamed(dir.native() + "/小说", "/");
  };
  BrowseNovelDirectory(app.context);
  EXPECT_EQ(app.window.fake_edit_box(ui::controls::kNovelDirectoryBox).content, dir.native() + "/小说");
  ReadNovel(app.context);
  const auto& items = app.window.fake_list_box(ui::controls::kChapterList).items;
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, dir.native() + "/小说/第1章.txt");
  EXPECT_EQ(items[0].native, dir.native() + "/" + novel +
                                 "/\xB5\xDA"
                                 "1\xD5\xC2.txt");
}
#endif  // _WIN32

// The chooser belongs to the main window, and one is open at a time: a click of the browse
// button that reaches the window while its chooser is open (it runs a loop of its own) opens
// no second one; once it has closed, the next click opens one again.
TEST(BrowseNovelDirectory, TheChooserIsOwnedByTheWindowAndOpensOnce) {
  ScriptedApp app;
  int opened = 0;
  app.folder_chooser.browse = [&](const platform::FolderRequest&) -> std::optional<std::string> {
    if (++opened == 1) BrowseNovelDirectory(app.context);  // the second click, while open
    return std::string(platform::kRootFolder);
  };
  BrowseNovelDirectory(app.context);
  EXPECT_EQ(opened, 1);
  ASSERT_EQ(app.folder_chooser.requests.size(), 1u);
  EXPECT_EQ(app.folder_chooser.requests[0].owner, app.window.Handle());
  EXPECT_NE(app.folder_chooser.requests[0].owner, 0u);
  BrowseNovelDirectory(app.context);
  EXPECT_EQ(opened, 2);
}

}  // namespace
}  // namespace velmora::handlers
