// SPDX-License-Identifier: MIT
// The folder chooser behind the browse button, and the one program-wide value it keeps.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/services.h"
#include "platform/window.h"

namespace velmora::handlers {

// The start directory of the most recent PickFolder call, kept so that the dialog's
// initialisation callback can select it. Empty before the first call; replaced by each
// call; released at exit.
extern std::optional<std::string> PickerStartDirectory;

// The program's exit routine: lets go of PickerStartDirectory.
void ReleasePickerStartDirectory();

// Where the browse button opens the chooser every time: the top of the file system.
inline constexpr std::string_view kSystemRootDirectory = platform::kRootFolder;

inline constexpr std::string_view kDefaultPickerInstruction = "请选择一个文件夹";
inline constexpr std::string_view kNovelDirectoryInstruction = "选择小说目录：";

// Removes spaces at both ends of a chosen folder's native path bytes; nothing else (tabs,
// line breaks, other characters) is removed.
//
// Which spaces depends on how the bytes are encoded, since a path from the file system
// may be UTF-8 or GBK:
//  - valid UTF-8 (every ASCII path among them): the ASCII space 0x20 and the ideographic
//    space U+3000 as its UTF-8 bytes E3 80 80. Walking such a path in GBK pairs would cut
//    its three-byte characters apart, hide a trailing space behind a stray "lead" byte and
//    drop the last byte of a name like "小".
//  - anything else is taken as GBK: 0x20 and the full-width space A1 A1, stepping over
//    two-byte characters as pairs (a byte of 0x80 or above leads a pair whatever follows),
//    so a trail byte is never taken for a space: "\xB0\x20" stays whole.
// A lone lead byte at the very end is kept: the bytes are the folder's real name, and
// dropping one would name another folder. All spaces give the empty text.
std::string TrimPickedPath(std::string_view native);

// The path to use for what the chooser returned: the bytes exactly as returned when they
// name something that `exists` (a folder may well be called "书 ", and trimming would
// name its sibling "书", whose chapters would then be rewritten); TrimPickedPath of them
// otherwise, which turns a result of only spaces into the empty text.
std::string ChosenFolderPath(std::string_view picked, const std::function<bool(std::string_view)>& exists);

// The chooser's initialisation callback: selects PickerStartDirectory in the open dialog.
void BrowseDialogCallback(platform::FolderDialog& dialog);

// The file system as the chooser lists it: folders by the names' exact bytes, shown as the
// chapter list shows paths (encoding::DisplayPath: UTF-8, else GBK), so that a folder named
// in GBK, or in bytes of no encoding, is listed and chosen like any other.
class FileSystemFolders final : public platform::FolderSource {
 public:
  // Every entry that is a folder or a link to one, hidden or not; each with its
  // modification time (of the folder a link leads to).
  int ListFolders(const std::string& folder, std::vector<platform::FolderRow>& rows) const override;
  std::string Child(const std::string& folder, const std::string& name) const override;
  // Separators at the end are not a part: the parent of "/books/novel/" is "/books".
  std::string Parent(const std::string& folder) const override;
  // $HOME.
  std::string Home() const override;
  std::string Shown(const std::string& path) const override;
  // The typed bytes themselves when they name a folder; otherwise each part in turn, taken
  // as it stands when that name exists and else as the one name of its folder that is shown
  // so (none or two such names: nullopt). "." and ".." parts are walked; spaces at either
  // end of what was pasted are dropped when the text as it stands names nothing.
  std::optional<std::string> FolderNamed(std::string_view typed, const std::string& current) const override;
};

// Opens the folder chooser modally, starting at `start_directory` (stored in
// PickerStartDirectory first), owned by the window `owner` (0: none). Returns the chosen
// folder's native path bytes as ChosenFolderPath settles them against the file system, or
// the empty text when the chooser was cancelled or the chosen item has no file-system path.
std::string PickFolder(platform::FolderChooser& chooser, std::string_view start_directory,
                       std::string_view instruction = kDefaultPickerInstruction, bool show_files = false,
                       bool show_edit_box = true, bool new_dialog_style = true, platform::NativeHandle owner = 0);

}  // namespace velmora::handlers
