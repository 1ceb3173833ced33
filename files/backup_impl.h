// SPDX-License-Identifier: MIT
// Inside the chapter files: what the writer asks of a run's backup.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "files/backup.h"
#include "files/run_folders_impl.h"
#include "platform/files.h"

namespace velmora::files {

// The backup of one folder in one run: `.velmora-backup/STAMP/` and its list.
struct BackupPlace {
  std::string error;  // set when it cannot be made; nothing may be rewritten there then
  platform::Folder root;
  platform::Folder stamp_folder;
  platform::File list;
  std::uint64_t list_size = 0;
  bool list_dirty = false;   // written since it was last flushed
  bool names_dirty = false;  // names made in the stamp folder since it was last flushed
};

struct RunBackup::Impl {
  std::string stamp;
  std::map<const RunFolder*, std::unique_ptr<BackupPlace>> places;
  std::vector<std::string> made;
  // The files whose old bytes were copied: a file with several links is met once per name,
  // and only its first copy holds the bytes from before the run.
  std::set<platform::FileIdentity> copied;

  // The backup of `folder`, made the first time it is asked for.
  BackupPlace& PlaceFor(RunFolder& folder);
  // Appends `line` to the place's list.
  platform::FileError Note(BackupPlace& place, std::string_view line);
  // Makes every list written since the last call durable; gives the first error.
  platform::FileError FlushLists();
  // Makes the names given in the stamp folders durable.
  void FlushNames();
};

// The list line of the chapter `name` rewritten with `size` new bytes of `checksum`, its old
// bytes copied (a rewrite in place) or its old file kept.
std::string ListLine(bool copied, const std::string& name, std::uint64_t size, std::uint64_t checksum);

// Copies the whole content of `chapter` (seen in `status`) to `name` in the place's stamp
// folder, with the chapter's modification time, and makes it durable. A copy already there
// is an earlier one of the same run, which keeps the older content: it stays. Empty when done,
// else why not.
std::string KeepCopy(BackupPlace& place, const std::string& name, const platform::File& chapter,
                     const platform::FileStatus& status);

}  // namespace velmora::files
