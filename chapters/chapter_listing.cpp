#include "chapters/chapter_listing.h"

#include <filesystem>
#include <system_error>

#include "encoding/display_path.h"
#include "files/chapter_file.h"
#include "platform/files.h"

namespace velmora::chapters {
namespace {

namespace fs = std::filesystem;

// Special files (pipes, sockets, devices) are left out with the directories: none is a
// text file, and opening a pipe for reading during the batch run would hang the window.
// The entry's type comes with the directory read itself, so only a link costs a stat: a
// link counts as what it leads to, and one whose target is gone is still listed.
bool IsChapterEntry(const fs::directory_entry& entry) {
  std::error_code error;
  return !(entry.is_directory(error) || entry.is_fifo(error) || entry.is_socket(error) || entry.is_block_file(error) ||
           entry.is_character_file(error));
}

}  // namespace

std::vector<ListedChapter> ListChapterFiles(std::string_view directory, std::size_t limit) {
  std::vector<ListedChapter> chapters;
  if (limit == 0) return chapters;
  std::error_code error;
  // An empty path would mean the current directory to the file system; the folder the
  // user named is simply not there.
  if (directory.empty()) return chapters;
  fs::directory_iterator it(fs::path(std::string(directory)), error);
  if (error) return chapters;
  std::string prefix(directory);
  prefix += platform::kPathSeparator;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    // The files a run keeps while it writes, left behind when it was killed, are no chapters.
    std::string name = it->path().filename().string();
    if (files::IsStagingFileName(name) || !IsChapterEntry(*it)) continue;
    std::string native = prefix + name;
    std::string display = encoding::DisplayPath(native);
    chapters.push_back({std::move(display), std::move(native)});
    if (chapters.size() >= limit) break;
  }
  // An error in the middle of the walk ends it; what was found so far stays listed.
  return chapters;
}

}  // namespace velmora::chapters
