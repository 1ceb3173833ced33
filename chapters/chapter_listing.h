// Listing the novel directory: every entry that is not a directory is a chapter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::chapters {

// The first file found plus at most 88,888 more.
inline constexpr std::size_t kMaxChapters = 88'889;

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

struct ListedChapter {
  std::string display;  // readable UTF-8 form of the path, for the list
  std::string native;   // the exact path bytes: directory, separator, file name
};

// Lists `directory` (native bytes, used exactly as given: a trailing separator is not
// looked at, so a root directory gives a doubled separator) in the order the file system
// gives its entries. Directories, links to directories, special files and the files a
// batch run keeps while it writes (removal::IsStagingFileName) are left out; every other
// entry is a chapter, hidden or not, whatever its extension. A directory that is missing
// or cannot be read gives an empty list. At most `limit` items.
std::vector<ListedChapter> ListChapterFiles(std::string_view directory, std::size_t limit = kMaxChapters);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing beyond
// U+10FFFF, no sequence cut short). The empty text is.
bool IsValidUtf8(std::string_view text);

// A readable UTF-8 form of native path bytes. Each part between two '/' is shown on its
// own, since a folder and the files in it are often named by different programs in
// different encodings: valid UTF-8 is kept as it is; anything else is shown as GBK where
// it decodes as such, with a replacement character otherwise. Only '/' separates parts:
// it never occurs inside a GBK or UTF-8 character, while a backslash can be the second
// byte of a GBK character. A short GBK name can also be valid UTF-8 (小说 is D0 A1 CB B5)
// and is then shown as UTF-8: only the shown form suffers, the native bytes stay exact.
std::string DisplayPath(std::string_view native);

}  // namespace velmora::chapters
