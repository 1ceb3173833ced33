// SPDX-License-Identifier: MIT
#include "chapters/chapter_listing.h"

#include <cerrno>
#include <utility>

#include "encoding/display_path.h"
#include "files/run_folders.h"
#include "platform/files.h"

namespace velmora::chapters {

bool IsChapterEntry(const platform::FolderEntry& entry) {
  return entry.kind == platform::EntryKind::kFile && !files::IsStagingFileName(entry.name);
}

platform::Result<std::vector<ListedChapter>> ListChapters(std::string_view directory, std::size_t limit) {
  std::vector<ListedChapter> chapters;
  // An empty path would mean the current directory to the file system; the folder the
  // user named is simply not there.
  if (directory.empty()) return platform::FileFailure("", ENOENT);
  if (limit == 0) return chapters;
  const platform::NativePath folder(directory);
  const std::string prefix = folder + platform::kPathSeparator;
  // An error in the middle of the listing ends it, and what was found so far stays listed.
  const platform::FileError error = platform::ListFolder(folder, [&](const platform::FolderEntry& entry) {
    if (!IsChapterEntry(entry)) return true;
    std::string native = prefix + entry.name;
    std::string display = encoding::DisplayPath(native);
    chapters.push_back({std::move(display), std::move(native)});
    return chapters.size() < limit;
  });
  if (error != 0) return platform::FileFailure(encoding::DisplayPath(directory), error);
  return chapters;
}

std::vector<ListedChapter> ListChapterFiles(std::string_view directory, std::size_t limit) {
  platform::Result<std::vector<ListedChapter>> listed = ListChapters(directory, limit);
  // A folder that cannot be listed gives no chapters.
  if (!listed) return {};
  return std::move(listed.value());
}

}  // namespace velmora::chapters
