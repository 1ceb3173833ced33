#include "chapters/novel_search.h"

#include <algorithm>
#include <utility>

#include "encoding/display_path.h"
#include "files/backup.h"

namespace velmora::chapters {
namespace {

struct Listing {
  std::vector<ListedChapter> chapters;
  std::vector<std::string> folders;  // names, sorted
};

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

void Descend(const platform::NativePath& folder, const std::function<bool(std::string_view name)>& accepts,
             std::vector<Novel>& novels) {
  Listing listing = ListOne(folder, /*want_folders=*/true, accepts);
  if (!listing.chapters.empty()) novels.push_back({folder, std::move(listing.chapters)});
  for (const std::string& name : listing.folders) Descend(JoinPath(folder, name), accepts, novels);
}

}  // namespace

platform::NativePath JoinPath(std::string_view folder, std::string_view name) {
  platform::NativePath path(folder);
  if (path.empty() || (path.back() != platform::kPathSeparator && path.back() != '/')) path += platform::kPathSeparator;
  path += name;
  return path;
}

NovelSearch FindNovels(std::span<const platform::NativePath> folders, bool recursive,
                       const std::function<bool(std::string_view name)>& accepts) {
  NovelSearch search;
  for (const platform::NativePath& folder : folders) {
    Listing listing = ListOne(folder, /*want_folders=*/true, accepts);
    const bool holds_folders = !listing.folders.empty();
    const bool holds_chapters = !listing.chapters.empty();
    search.novels.push_back({folder, std::move(listing.chapters)});
    if (recursive) {
      for (const std::string& name : listing.folders) Descend(JoinPath(folder, name), accepts, search.novels);
    } else if (!holds_chapters && holds_folders) {
      search.only_folders_inside.push_back(folder);
    }
  }
  return search;
}

}  // namespace velmora::chapters
