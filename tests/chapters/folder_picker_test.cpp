/*
 * Tests how a picked folder becomes the novel directory. TrimPickedPath strips ASCII and
 * full-width spaces from both ends of UTF-8 or GBK bytes. ChosenFolderPath keeps a picked path
 * that exists and trims it otherwise. PickFolder drives a ScriptedFolderChooser, whose queued
 * answers are consumed in order while it records each request and the directory selected when the
 * dialog opens. BrowseNovelDirectory writes the result into the directory box. PickFolder leaves
 * PickerStartDirectory set, so the tests that follow see the value left by earlier calls.
 */
#include "chapters/folder_picker.h"

#include <gtest/gtest.h>

#include <set>

#include "chapters/chapter_handlers.h"
#include "platform/files.h"
#include "tests/support/scripted_services.h"
#include "ui/control_names.h"

namespace velmora::chapters {
namespace {

using testing::ScriptedApp;
using testing::ScriptedFolderChooser;

// One row: a name for failure messages, the picked bytes and the expected result.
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
  // The row's name is streamed so a failing case can be identified.
  for (const auto& c : cases) EXPECT_EQ(TrimPickedPath(c.picked), c.trimmed) << c.name;
}

// existing is the set of paths the fake existence check reports as present.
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
    // Existence is answered from the row's set, so no file system is touched.
    const auto exists = [&c](std::string_view path) { return c.existing.contains(std::string(path)); };
    // Trace: for the padded-result row, "/books/小 " is not in the set, so it is trimmed to
    // "/books/小". For the sibling row the untrimmed path exists and is kept, even though its
    // trimmed form exists too.
    EXPECT_EQ(ChosenFolderPath(c.picked, exists), c.used) << c.name;
  }
}

TEST(PickFolder, SendsTheRequestAndSelectsTheStartDirectoryWhenTheDialogOpens) {
  ScriptedFolderChooser chooser;
  chooser.answers.push_back(std::string(" /books/novel\xE3\x80\x80"));
  // The leading ASCII space and the trailing full-width space are both trimmed. The positional
  // flags arrive in the request as show_files true, show_edit_box false and new_dialog_style
  // false.
  EXPECT_EQ(PickFolder(chooser, "/start", "指示", true, false, false), "/books/novel");
  ASSERT_EQ(chooser.requests.size(), 1u);
  EXPECT_EQ(chooser.requests[0].instruction, "指示");
  EXPECT_TRUE(chooser.requests[0].show_files);
  EXPECT_FALSE(chooser.requests[0].show_edit_box);
  EXPECT_FALSE(chooser.requests[0].new_dialog_style);
  // The start directory is selected in the dialog once, when it opens.
  EXPECT_EQ(chooser.dialog.selected, std::vector<std::string>{"/start"});
  EXPECT_EQ(PickerStartDirectory, std::optional<std::string>("/start"));
}

TEST(PickFolder, DefaultsAndEmptyResults) {
  ScriptedFolderChooser chooser;
  // Answers are consumed in order: a cancel, spaces only, and five bytes with a zero in the
  // middle.
  chooser.answers = {std::nullopt, std::string("   "), std::string("/a\0/b", 5)};
  EXPECT_EQ(PickFolder(chooser, "/one"), "");      // cancelled
  EXPECT_EQ(PickFolder(chooser, "/two"), "");      // no file-system path: only spaces
  EXPECT_EQ(PickFolder(chooser, "/three"), "/a");  // a path ends at its first zero byte
  // Called with only a start directory, PickFolder uses the default instruction and the flags
  // false, true, true.
  EXPECT_EQ(chooser.requests[0].instruction, kDefaultPickerInstruction);
  EXPECT_FALSE(chooser.requests[0].show_files);
  EXPECT_TRUE(chooser.requests[0].show_edit_box);
  EXPECT_TRUE(chooser.requests[0].new_dialog_style);
  EXPECT_EQ(chooser.dialog.selected, (std::vector<std::string>{"/one", "/two", "/three"}));
  // After three calls, the start directory held is the last one passed.
  EXPECT_EQ(PickerStartDirectory, std::optional<std::string>("/three"));
}

TEST(ReleasePickerStartDirectory, ForgetsIt) {
  PickerStartDirectory = "/home/reader/novels";
  ReleasePickerStartDirectory();
  EXPECT_FALSE(PickerStartDirectory.has_value());
  ReleasePickerStartDirectory();  // nothing held: nothing happens
  EXPECT_FALSE(PickerStartDirectory.has_value());
}

// Each browse starts at the root folder, not at the previous pick. The box is overwritten every
// time, even with an empty result.
TEST(BrowseNovelDirectory, OpensAtTheRootEveryTimeAndAlwaysReplacesTheBox) {
  ScriptedApp app;
  auto& box = app.window.fake_edit_box(ui::controls::kNovelDirectoryBox);
  // The trailing space of the first answer does not reach the box.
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
  // Three opens, three selections, all of them the root folder.
  EXPECT_EQ(app.folder_chooser.dialog.selected, std::vector<std::string>(3, std::string(platform::kRootFolder)));
}

TEST(BrowseNovelDirectory, ShowsANonUtf8FolderReadably) {
  ScriptedApp app;
  app.folder_chooser.answers = {std::string("/books/\xB5\xDA\xD2\xBB\xA1\xA1")};
  BrowseNovelDirectory(app.context);
  // The GBK answer reaches the box as readable UTF-8, with its trailing bytes trimmed as in
  // TrimPickedPath.
  EXPECT_EQ(app.window.fake_edit_box(ui::controls::kNovelDirectoryBox).content, "/books/第一");
}

}  // namespace
}  // namespace velmora::chapters
