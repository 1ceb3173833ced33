// SPDX-License-Identifier: MIT
// The backup places of a writing run, one per folder: what RunBackup keeps and the writer
// asks to keep a chapter's old content. Nothing outside files/ needs it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/backup.h"
#include "files/taken_folders.h"
#include "platform/files.h"

namespace velmora::files {

// The backup of one folder in one run: `.velmora-backup/STAMP/` and its list.
struct BackupPlace {
  // Made, or why not; nothing may be rewritten in the folder then.
  platform::Result<void> made;
  platform::Folder root;
  platform::Folder stamp_folder;
  platform::File list;
  std::uint64_t list_size = 0;
  bool list_dirty = false;   // written since it was last flushed
  bool names_dirty = false;  // names made in the stamp folder since it was last flushed
};

class BackupPlaces {
 public:
  explicit BackupPlaces(std::string stamp) : stamp_(std::move(stamp)) {}

  // The backup of `folder`, made the first time it is asked for.
  BackupPlace& PlaceFor(RunFolder& folder);
  // Appends `line` to the place's list.
  platform::FileError Note(BackupPlace& place, std::string_view line);
  // Makes every list written since the last call durable; gives the first error.
  platform::FileError FlushLists();
  // Makes the names given in the stamp folders durable.
  void FlushNames();

  // Whether the file `identity` is met for the first time, which its copy must then keep: a
  // file with several links is met once per name, and only its first copy holds the bytes
  // from before the run. Forget undoes it for a copy that failed.
  bool FirstMeeting(const platform::FileIdentity& identity) { return copied_.insert(identity).second; }
  void Forget(const platform::FileIdentity& identity) { copied_.erase(identity); }

  // The backup folders made or written into, in the order first used.
  const std::vector<std::string>& made() const { return made_; }

 private:
  std::string stamp_;
  std::map<const RunFolder*, std::unique_ptr<BackupPlace>> places_;
  std::vector<std::string> made_;
  std::set<platform::FileIdentity> copied_;
};

// Copies the whole content of `chapter` (seen in `status`) to `name` in the place's stamp
// folder, with the chapter's modification time, and makes it durable. A copy already there
// is an earlier one of the same run, which keeps the older content: it stays.
platform::Result<void> KeepCopy(BackupPlace& place, const std::string& name, const platform::File& chapter,
                                const platform::FileStatus& status);

}  // namespace velmora::files
