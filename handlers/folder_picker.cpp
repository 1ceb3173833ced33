// SPDX-License-Identifier: MIT
#include "handlers/folder_picker.h"

#include <cstddef>
#include <cstdlib>
#include <utility>
#include <vector>

#include "encoding/display_path.h"
#include "encoding/gbk.h"
#include "encoding/nul.h"
#include "encoding/utf8.h"

namespace velmora::handlers {

// Kept program-wide because BrowseDialogCallback receives only the dialog and must still reach the
// directory that PickFolder was given.
std::optional<std::string> PickerStartDirectory;

void ReleasePickerStartDirectory() { PickerStartDirectory.reset(); }

namespace {

constexpr std::string_view kAsciiSpace = " ";
constexpr std::string_view kUtf8IdeographicSpace = "\xE3\x80\x80";
constexpr std::string_view kGbkFullWidthSpace = "\xA1\xA1";

// Valid UTF-8 needs no walk: E3 is never a continuation byte, so E3 80 80 at either end
// is always a whole character, and so is a space.
std::string TrimUtf8(std::string_view text) {
  // Repeats until a whole pass removes nothing, so mixed runs of ASCII and ideographic spaces are
  // trimmed at both ends, in any order.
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

std::string TrimGbk(std::string_view text) {
  std::vector<std::string_view> characters;
  // Cuts the text into whole GBK characters first, using GbkCharacterLength. A 0x20 trail byte
  // inside a pair then stays with its pair and is never compared as a space.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = encoding::GbkCharacterLength(text, at);
    characters.push_back(text.substr(at, length));
    at += length;
  }
  const auto is_space = [](std::string_view c) { return c == kAsciiSpace || c == kGbkFullWidthSpace; };
  // Trims over characters, not bytes. A text of only spaces leaves first equal to last and gives
  // the empty text.
  std::size_t first = 0;
  std::size_t last = characters.size();
  while (first < last && is_space(characters[first])) ++first;
  while (last > first && is_space(characters[last - 1])) --last;
  std::string trimmed;
  for (std::size_t i = first; i < last; ++i) trimmed += characters[i];
  return trimmed;
}

bool IsFolder(const std::string& path) {
  platform::FileStatus status;
  // Follows links, so a link to a folder counts as a folder. The empty path is turned away before
  // any status call.
  return !path.empty() && platform::StatusOfPath(path, /*follow_links=*/true, status) == 0 &&
         status.kind == platform::FileKind::kFolder;
}

bool Exists(const std::string& path) {
  platform::FileStatus status;
  // Does not follow links, so a dangling link still exists as a name. FolderNamed then takes it as
  // typed and does not search for a shown match.
  return platform::StatusOfPath(path, /*follow_links=*/false, status) == 0;
}

// Windows takes either slash; there a path is UTF-8, where a backslash is always a separator.
bool IsSeparator(char c) { return c == platform::kPathSeparator || c == '/'; }

// The root a path starts from, empty for a relative path.
std::string RootOf(std::string_view path) {
#ifdef _WIN32
  // "C:\books" gives the root "C:\". A drive-relative "C:books" has no separator at index 2 and so
  // counts as relative.
  if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) return std::string(path.substr(0, 2)) + '\\';
#else
  // Every path that starts with '/' has kRootFolder as its root.
  if (!path.empty() && path[0] == '/') return std::string(platform::kRootFolder);
#endif
  return {};
}

// Wider than the trimming of a picked path, since text pasted into the box may carry tabs and line
// breaks.
bool IsPasteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string TrimPickedPath(std::string_view native) {
  // Decided once for the whole path. A single byte that is not valid UTF-8 sends every byte
  // through the GBK walk.
  return encoding::IsWellFormedUtf8(native) ? TrimUtf8(native) : TrimGbk(native);
}

std::string ChosenFolderPath(std::string_view picked, const std::function<bool(std::string_view)>& exists) {
  // The exact bytes win when they exist, so a folder whose real name ends in a space keeps it. The
  // empty text is never passed to `exists`.
  if (!picked.empty() && exists(picked)) return std::string(picked);
  return TrimPickedPath(picked);
}

void BrowseDialogCallback(platform::FolderDialog& dialog) {
  // Nothing is selected until a PickFolder call has set a start directory.
  if (PickerStartDirectory) dialog.SelectPath(*PickerStartDirectory);
}

int FileSystemFolders::ListFolders(const std::string& folder, std::vector<platform::FolderRow>& rows) const {
  return platform::ListFolder(folder, [&](const platform::FolderEntry& entry) {
    // Returning true for files too keeps the listing going past them.
    if (entry.kind != platform::EntryKind::kFolder) return true;
    // The time starts at 0 and stays 0 when the status call fails, for instance for a link that
    // leads nowhere.
    platform::FolderRow row{entry.name, encoding::DisplayPath(entry.name), 0, entry.link};
    platform::FileStatus status;
    if (platform::StatusOfPath(Child(folder, entry.name), /*follow_links=*/true, status) == 0) {
      row.modified_ns = status.modified_ns;
    }
    rows.push_back(std::move(row));
    return true;
  });
}

std::string FileSystemFolders::Child(const std::string& folder, const std::string& name) const {
  // An empty folder gives the bare name. A folder that already ends in a separator, such as the
  // root, gets no second one.
  if (folder.empty()) return name;
  if (IsSeparator(folder.back())) return folder + name;
  return folder + platform::kPathSeparator + name;
}

std::string FileSystemFolders::Parent(const std::string& folder) const {
  const std::string root = RootOf(folder);
  std::string_view path = folder;
  while (path.size() > root.size() && IsSeparator(path.back())) path.remove_suffix(1);
  std::size_t cut = path.size();
  while (cut > root.size() && !IsSeparator(path[cut - 1])) --cut;
  // Covers the root itself: "/" stays "/", so a ".." part in FolderNamed never climbs above the
  // root.
  if (cut <= root.size()) return root.empty() ? std::string(platform::kRootFolder) : root;
  path = path.substr(0, cut);
  while (path.size() > root.size() && IsSeparator(path.back())) path.remove_suffix(1);
  return std::string(path);
}

std::string FileSystemFolders::Home() const {
  // Read only from the environment. An unset HOME gives the empty text, which FolderNamed treats
  // as no home.
  const char* home = std::getenv("HOME");
  return home == nullptr ? std::string() : std::string(home);
}

std::string FileSystemFolders::Shown(const std::string& path) const { return encoding::DisplayPath(path); }

std::optional<std::string> FileSystemFolders::FolderNamed(std::string_view typed, const std::string& current) const {
  const auto named = [&](std::string_view text) -> std::optional<std::string> {
    if (text.empty()) return std::nullopt;
    std::string path;
    // Only "~" alone or "~" followed by a separator is expanded; "~name" is taken as a relative
    // name.
    if (text == "~" || (text.size() > 1 && text[0] == '~' && IsSeparator(text[1]))) {
      const std::string home = Home();
      if (home.empty()) return std::nullopt;
      // substr(1) keeps the separator, so "~/novels" becomes home + "/novels".
      path = home + std::string(text.substr(1));
    } else if (!RootOf(text).empty()) {
      path = std::string(text);
    } else {
      path = Child(current, std::string(text));
    }
    // The typed form is tried first. The part-by-part walk below runs only when that form is not a
    // folder.
    if (IsFolder(path)) return path;

    // A part that is not there as typed may be a name in other bytes, shown so.
    const std::string root = RootOf(path);
    // A path still without a root, as when `current` is relative, is not walked.
    if (root.empty()) return std::nullopt;
    std::string walked = root;
    std::size_t at = root.size();
    while (at < path.size()) {
      std::size_t end = at;
      while (end < path.size() && !IsSeparator(path[end])) ++end;
      const std::string part = path.substr(at, end - at);
      // Steps past the separator; at the last part this goes beyond the size and ends the loop.
      at = end + 1;
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        walked = Parent(walked);
        continue;
      }
      std::string candidate = Child(walked, part);
      // Only a part that is missing as typed is matched against the shown names of its folder. A
      // listing error, or zero or several entries shown as the part, gives nullopt rather than a
      // guess.
      if (!Exists(candidate)) {
        int matches = 0;
        const platform::FileError error = platform::ListFolder(walked, [&](const platform::FolderEntry& entry) {
          if (encoding::DisplayPath(entry.name) == part) {
            candidate = Child(walked, entry.name);
            ++matches;
          }
          return true;
        });
        if (error != 0 || matches != 1) return std::nullopt;
      }
      walked = std::move(candidate);
    }
    // Exists does not look at the kind of an entry, so this check turns away a walk that ends on a
    // file.
    if (IsFolder(walked)) return walked;
    return std::nullopt;
  };
  if (std::optional<std::string> folder = named(typed)) return folder;
  std::string_view trimmed = typed;
  while (!trimmed.empty() && IsPasteSpace(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && IsPasteSpace(trimmed.back())) trimmed.remove_suffix(1);
  // The second try runs only when trimming removed something, so the same text is never looked up
  // twice.
  if (trimmed.size() != typed.size()) return named(trimmed);
  return std::nullopt;
}

std::string PickFolder(platform::FolderChooser& chooser, std::string_view start_directory, std::string_view instruction,
                       bool show_files, bool show_edit_box, bool new_dialog_style, platform::NativeHandle owner) {
  // Stored before Choose, so the callback, run as the dialog opens, sees this call's directory.
  PickerStartDirectory = std::string(start_directory);
  // One static source serves every call; the class declares no data members.
  static const FileSystemFolders folders;
  const platform::FolderRequest request{std::string(instruction), show_files, show_edit_box,
                                        new_dialog_style,         &folders,   owner};
  const std::optional<std::string> chosen = chooser.Choose(request, BrowseDialogCallback);
  if (!chosen) return {};
  // A path ends at its first zero byte, as every text does.
  const std::string_view path = encoding::UpToFirstNul(*chosen);
  // Existence follows links here, so a chosen link to a folder is kept exactly as returned.
  return ChosenFolderPath(path, [](std::string_view candidate) {
    platform::FileStatus status;
    return platform::StatusOfPath(std::string(candidate), /*follow_links=*/true, status) == 0;
  });
}

}  // namespace velmora::handlers
