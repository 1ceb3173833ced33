// Listing the novel directory: every entry that is not a directory is a chapter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::chapters {

// The first file found plus at most 88,888 more.
inline constexpr std::size_t kMaxChapters = 88'889;

struct ListedChapter {
  std::string display;  // readable UTF-8 form of the path, for the list
  std::string native;   // the exact path bytes: directory, separator, file name
};

// Lists `directory` (native bytes, used exactly as given: a trailing separator is not
// looked at, so a root directory gives a doubled separator) in the order the file system
// gives its entries. Directories, links to directories, special files and the files a
// batch run keeps while it writes (files::IsStagingFileName) are left out; every other
// entry is a chapter, hidden or not, whatever its extension. A directory that is missing
// or cannot be read gives an empty list. At most `limit` items.
std::vector<ListedChapter> ListChapterFiles(std::string_view directory, std::size_t limit = kMaxChapters);

}  // namespace velmora::chapters
