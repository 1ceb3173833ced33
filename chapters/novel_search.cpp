// SPDX-License-Identifier: MIT
#include "chapters/novel_search.h"

#include <algorithm>
#include <set>
#include <utility>

#include "encoding/display_path.h"
#include "files/backup.h"

namespace velmora::chapters {
namespace {

// Chapters stay in file-system order, while subfolder names are sorted so that a recursive search
// visits subfolders by name.
struct Listing {
  std::vector<ListedChapter> chapters;
  std::vector<std::string> folders;  // names, sorted
};

// Folders are kept only if they are real folders, not links, and not the run's backup folder. The
// callback always returns true, so the whole folder is read, and a listing error just leaves
// whatever was gathered.
Listing ListOne(const platform::NativePath& folder, bool want_folders,
                const std::function<bool(std::string_view name)>& accepts) {
  Listing listing;
  platform::ListFolder(folder, [&](const platform::FolderEntry& entry) {
    if (IsChapterEntry(entry)) {
      if (!accepts || accepts(entry.name)) {
        platform::NativePath native = JoinPath(folder, entry.name);
        std::string display = encoding::DisplayPath(native);
        listing.chapters.push_back({std::move(display), std::move(native)});
      }
    } else if (want_folders && entry.kind == platform::EntryKind::kFolder && !entry.link &&
               entry.name != files::kBackupFolderName) {
      listing.folders.push_back(entry.name);
    }
    return true;
  });
  std::sort(listing.folders.begin(), listing.folders.end());
  return listing;
}

// Whether `folder` is met for the first time in this search (by device and file number).
bool FirstVisit(const platform::NativePath& folder, std::set<platform::FileIdentity>& visited) {
  platform::FileStatus status;
  // A folder whose status cannot be read counts as new, so it is still listed rather than skipped.
  if (platform::StatusOfPath(folder, /*follow_links=*/true, status) != 0) return true;
  return visited.insert(status.identity).second;
}

// Each folder is added before the folders under it, and only when it holds at least one chapter.
void Descend(const platform::NativePath& folder, const std::function<bool(std::string_view name)>& accepts,
             std::set<platform::FileIdentity>& visited, std::vector<Novel>& novels) {
  if (!FirstVisit(folder, visited)) return;
  Listing listing = ListOne(folder, /*want_folders=*/true, accepts);
  if (!listing.chapters.empty()) novels.push_back({folder, std::move(listing.chapters)});
  for (const std::string& name : listing.folders) Descend(JoinPath(folder, name), accepts, visited, novels);
}

// The path is split at separators ('/' alone where that is the native separator, otherwise '/' and
// '\\') and each part is compared whole. A trailing separator gives an empty last part, which
// never matches.
bool NamesBackupFolder(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of(platform::kPathSeparator == '/' ? "/" : "/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == files::kBackupFolderName) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

platform::NativePath JoinPath(std::string_view folder, std::string_view name) {
  platform::NativePath path(folder);
  // A folder that already ends in the native separator or in '/' gets no second one, so the root
  // "/" and "name" give "/name".
  if (path.empty() || (path.back() != platform::kPathSeparator && path.back() != '/')) path += platform::kPathSeparator;
  path += name;
  return path;
}

bool LiesInBackupFolder(const platform::NativePath& folder) {
  if (NamesBackupFolder(folder)) return true;
  platform::NativePath resolved;
  // The path is checked as written first, then with its links resolved, so a link pointing into a
  // backup folder is caught too.
  return platform::ResolvePath(folder, resolved) == 0 && NamesBackupFolder(resolved);
}

NovelSearch FindNovels(std::span<const platform::NativePath> folders, bool recursive,
                       const std::function<bool(std::string_view name)>& accepts) {
  NovelSearch search;
  // A folder named is listed each time it is named; one reached by going down, once.
  std::set<platform::FileIdentity> visited;
  for (const platform::NativePath& folder : folders) {
    // The identity is recorded only so that descent will not enter this folder again. The result
    // is ignored, so a folder named twice is still listed both times.
    if (recursive) FirstVisit(folder, visited);
    Listing listing = ListOne(folder, /*want_folders=*/true, accepts);
    const bool holds_folders = !listing.folders.empty();
    const bool holds_chapters = !listing.chapters.empty();
    // A named folder is added even with no chapters, so every folder named gets an entry.
    search.novels.push_back({folder, std::move(listing.chapters)});
    if (recursive) {
      for (const std::string& name : listing.folders) {
        Descend(JoinPath(folder, name), accepts, visited, search.novels);
      }
    } else if (!holds_chapters && holds_folders) {
      search.only_folders_inside.push_back(folder);
    }
  }
  return search;
}

}  // namespace velmora::chapters
