// SPDX-License-Identifier: MIT
#include "handlers/chapter_handlers.h"

#include <optional>
#include <utility>
#include <vector>

#include "chapters/chapter_listing.h"
#include "encoding/display_path.h"
#include "handlers/folder_picker.h"
#include "ui/control_names.h"
#include "ui/prompts.h"

namespace velmora::handlers {
namespace {

using chapters::ListChapters;
using chapters::ListedChapter;

}  // namespace

// Built with std::to_string, so a count of 3 gives "章节数： 3 篇", with no grouping separators for
// larger numbers.
std::string ChapterCountCaption(std::size_t count) { return "章节数： " + std::to_string(count) + " 篇"; }

std::string DirectoryToList(std::string_view shown, const std::optional<PickedDirectory>& last_pick) {
  // The remembered native bytes are used only while the box text equals the pick's readable form
  // byte for byte. Any edit, even one added space, makes the typed text itself the directory to
  // list.
  if (last_pick && shown == last_pick->display) return last_pick->native;
  return std::string(shown);
}

void BrowseNovelDirectory(ui::AppContext& context) {
  // A click that reaches the button while its chooser is open (the chooser runs a loop of
  // its own) opens no second one.
  if (context.choosing_folder) return;
  // Sets the flag for the length of this call and clears it on every way out, including an
  // exception from PickFolder. A later click is therefore not locked out.
  struct Choosing {
    bool& open;
    explicit Choosing(bool& flag) : open(flag) { open = true; }
    ~Choosing() { open = false; }
  } choosing(context.choosing_folder);
  std::string native =
      PickFolder(context.folder_chooser, kSystemRootDirectory, kNovelDirectoryInstruction,
                 /*show_files=*/false, /*show_edit_box=*/false, /*new_dialog_style=*/true, context.window.Handle());
  // A cancelled chooser gives the empty path, so the box is emptied and the empty pick is
  // remembered. ReadNovel then prompts for a directory.
  std::string display = encoding::DisplayPath(native);
  context.window.edit_box(ui::controls::kNovelDirectoryBox).SetContent(display);
  context.last_pick = PickedDirectory{std::move(display), std::move(native)};
}

void ReadNovel(ui::AppContext& context) {
  const std::string shown = context.window.edit_box(ui::controls::kNovelDirectoryBox).Content();
  if (shown.empty()) {
    ui::ShowPrompt(context, kNoDirectoryPrompt, platform::kStyleIconError);
    return;
  }
  LoadChapterList(context, DirectoryToList(shown, context.last_pick));
}

void LoadChapterList(ui::AppContext& context, std::string_view native_directory) {
  platform::ListBox& list = context.window.list_box(ui::controls::kChapterList);
  list.Clear();
  // Set inside RunBusy's task and read right after RunBusy returns.
  std::optional<platform::Result<std::vector<ListedChapter>>> listed;
  // Seconds for the largest folders: the window repaints meanwhile and takes no input.
  context.window.RunBusy([&] { listed = ListChapters(native_directory); });
  std::vector<ListedChapter> chapters;
  // On a failed listing `chapters` stays empty, so the list is left cleared and the count reads 0
  // before the prompt explains why.
  if (listed->ok()) chapters = std::move(listed->value());
  std::vector<platform::ListItem> items;
  items.reserve(chapters.size());
  for (ListedChapter& chapter : chapters) items.push_back({std::move(chapter.display), std::move(chapter.native)});
  list.AddItems(std::move(items));
  // The items the list actually holds, should it have refused any.
  const int held = list.Count();
  context.window.label(ui::controls::kChapterCountLabel)
      .SetCaption(ChapterCountCaption(static_cast<std::size_t>(held < 0 ? 0 : held)));
  if (!listed->ok()) {
    ui::ShowPrompt(context,
                   "无法读取小说目录：\n" + encoding::DisplayPath(native_directory) + "\n" +
                       ui::FolderProblem(listed->error().code),
                   platform::kStyleIconError);
  }
}

}  // namespace velmora::handlers
