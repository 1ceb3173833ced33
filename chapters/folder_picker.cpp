/*
 * Lets the user pick a folder from a dialog that opens on a given start directory, and turns the
 * picked path into the one to use. PickFolder stores the start directory in the shared
 * PickerStartDirectory before asking the chooser, and the chooser's callback,
 * BrowseDialogCallback, reads it to preselect that path. The result is cut at its first zero byte
 * and kept as given if it exists; otherwise spaces at its ends are trimmed, by UTF-8 or GBK rules
 * depending on whether the bytes are well-formed UTF-8.
 */
#include "chapters/folder_picker.h"

#include <cstddef>
#include <vector>

#include "encoding/gbk.h"
#include "encoding/nul.h"
#include "encoding/utf8.h"

namespace velmora::chapters {

// Set by PickFolder and read by BrowseDialogCallback; it stays set after the dialog closes until
// ReleasePickerStartDirectory clears it.
std::optional<std::string> PickerStartDirectory;

void ReleasePickerStartDirectory() { PickerStartDirectory.reset(); }

namespace {

constexpr std::string_view kAsciiSpace = " ";
constexpr std::string_view kUtf8IdeographicSpace = "\xE3\x80\x80";
constexpr std::string_view kGbkFullWidthSpace = "\xA1\xA1";

// Valid UTF-8 needs no walk: E3 is never a continuation byte, so E3 80 80 at either end
// is always a whole character, and so is a space.
std::string TrimUtf8(std::string_view text) {
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (std::string_view space : {kAsciiSpace, kUtf8IdeographicSpace}) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        trimmed = true;
      }
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        trimmed = true;
      }
    }
  }
  return std::string(text);
}

// The text is split into whole GBK characters first, because A1 is also a valid second byte: a
// trailing byte of one character followed by the next character's first byte could otherwise look
// like a full-width space.
std::string TrimGbk(std::string_view text) {
  std::vector<std::string_view> characters;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = encoding::GbkCharacterLength(text, at);
    characters.push_back(text.substr(at, length));
    at += length;
  }
  const auto is_space = [](std::string_view c) { return c == kAsciiSpace || c == kGbkFullWidthSpace; };
  std::size_t first = 0;
  std::size_t last = characters.size();
  while (first < last && is_space(characters[first])) ++first;
  while (last > first && is_space(characters[last - 1])) --last;
  std::string trimmed;
  for (std::size_t i = first; i < last; ++i) trimmed += characters[i];
  return trimmed;
}

}  // namespace

// A path that is well-formed UTF-8 is trimmed as UTF-8 and any other as GBK; an empty path comes
// back empty.
std::string TrimPickedPath(std::string_view native) {
  return encoding::IsWellFormedUtf8(native) ? TrimUtf8(native) : TrimGbk(native);
}

// Trimming is only a fallback: a path that exists exactly as picked, even one whose folder name
// really ends in a space, is returned untouched.
std::string ChosenFolderPath(std::string_view picked, const std::function<bool(std::string_view)>& exists) {
  if (!picked.empty() && exists(picked)) return std::string(picked);
  return TrimPickedPath(picked);
}

void BrowseDialogCallback(platform::FolderDialog& dialog) {
  if (PickerStartDirectory) dialog.SelectPath(*PickerStartDirectory);
}

std::string PickFolder(platform::FolderChooser& chooser, std::string_view start_directory, std::string_view instruction,
                       bool show_files, bool show_edit_box, bool new_dialog_style) {
  // This must be stored before Choose runs, since the callback that preselects the folder reads it
  // from here.
  PickerStartDirectory = std::string(start_directory);
  const platform::FolderRequest request{std::string(instruction), show_files, show_edit_box, new_dialog_style};
  const std::optional<std::string> chosen = chooser.Choose(request, BrowseDialogCallback);
  if (!chosen) return {};
  // A path ends at its first zero byte, as every text does.
  const std::string_view path = encoding::UpToFirstNul(*chosen);
  return ChosenFolderPath(path, [](std::string_view candidate) {
    platform::FileStatus status;
    return platform::StatusOfPath(std::string(candidate), /*follow_links=*/true, status) == 0;
  });
}

}  // namespace velmora::chapters
