// SPDX-License-Identifier: MIT
// The novels of a command-line run: each folder named, and with a recursive run every
// folder under it that holds chapters.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chapters/chapter_listing.h"
#include "platform/files.h"

namespace velmora::chapters {

struct Novel {
  platform::NativePath folder;
  std::vector<ListedChapter> chapters;  // in the order the file system gives them
};

struct NovelSearch {
  // Every folder named, then (recursive) every folder under it that holds a chapter, each
  // folder before the folders under it, those by name. A folder named twice is listed twice.
  std::vector<Novel> novels;
  // Folders named (not recursive) that hold no chapter but folders: the novels may be inside.
  std::vector<platform::NativePath> only_folders_inside;
};

// `folder` and `name` joined by the separator, unless `folder` already ends in one: "g/" and
// "name" give "g/name", the root "/" gives "/name".
platform::NativePath JoinPath(std::string_view folder, std::string_view name);

// Lists the novels of `folders` (native, already known to be folders that can be listed).
// A chapter is an entry IsChapterEntry takes whose name `accepts` takes too (every one when
// `accepts` is empty); its path is its folder's joined with its name. A recursive search goes
// into every folder but links to folders (which could lead back up, or out of the library) and
// the backup folder of a run (files/backup.h), and into each folder once: one reached again
// (a folder mounted inside itself, the same device and file number) is passed over. A folder
// that cannot be listed gives nothing.
// Whether `folder` is, or lies inside, the backup folder of a run (files/backup.h), as
// written or once its links are resolved: the old chapters kept there are no novel.
bool LiesInBackupFolder(const platform::NativePath& folder);

NovelSearch FindNovels(std::span<const platform::NativePath> folders, bool recursive,
                       const std::function<bool(std::string_view name)>& accepts = {});

}  // namespace velmora::chapters
