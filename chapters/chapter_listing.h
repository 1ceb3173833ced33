// SPDX-License-Identifier: MIT
// Listing the novel directory: every entry that is not a directory is a chapter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"

namespace velmora::chapters {

// The first file found plus at most 88,888 more.
inline constexpr std::size_t kMaxChapters = 88'889;

struct ListedChapter {
  std::string display;  // readable UTF-8 form of the path, for the list
  std::string native;   // the exact path bytes: directory, separator, file name
};

// Whether a folder's entry is a chapter: a file, or a link that leads to one (or nowhere),
// that is not one of the files a batch run keeps while it writes. Folders and special files
// (pipes, sockets, devices) are not: none is a text file, and opening a pipe for reading
// during a run would hang it.
bool IsChapterEntry(const platform::FolderEntry& entry);

// Lists `directory` (native bytes, used exactly as given: a trailing separator is not
// looked at, so a root directory gives a doubled separator) in the order the file system
// gives its entries. Directories, links to directories, special files and the files a
// batch run keeps while it writes (files::IsStagingFileName) are left out; every other
// entry is a chapter, hidden or not, whatever its extension. A directory that is missing
// or cannot be read gives an empty list. At most `limit` items.
std::vector<ListedChapter> ListChapterFiles(std::string_view directory, std::size_t limit = kMaxChapters);

// As ListChapterFiles, but a directory that cannot be listed at all (missing, not a
// directory, no permission) gives the system's error (an errno value) instead of an empty
// list, so that the user can be told why nothing was listed.
platform::Result<std::vector<ListedChapter>> ListChapters(std::string_view directory, std::size_t limit = kMaxChapters);

}  // namespace velmora::chapters
