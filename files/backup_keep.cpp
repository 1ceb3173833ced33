// SPDX-License-Identifier: MIT
// The backup of a writing run: a place per folder, its list, and the copies of chapters
// rewritten in place.
#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "files/backup.h"
#include "files/backup_list.h"
#include "files/backup_places.h"
#include "files/staging.h"

namespace velmora::files {

using platform::FileError;

RunBackup::RunBackup(std::string stamp) : places_(std::make_unique<BackupPlaces>(std::move(stamp))) {}

RunBackup::~RunBackup() = default;

std::vector<std::string> RunBackup::folders() const { return places_->made(); }

BackupPlaces& RunBackup::places() { return *places_; }

BackupPlace& BackupPlaces::PlaceFor(RunFolder& folder) {
  auto found = places_.find(&folder);
  if (found != places_.end()) return *found->second;
  BackupPlace& place = *places_.emplace(&folder, std::make_unique<BackupPlace>()).first->second;
  // A run closes a novel's folder once it is done there; the backup's files close with it.
  folder.on_close = [this, key = &folder] { places_.erase(key); };
  auto fail = [&](std::string_view what, FileError error) -> BackupPlace& {
    place.made = platform::FileFailure(what, error);
    place.stamp_folder.Close();
    place.list.Close();
    return place;
  };
  const std::string root_name(kBackupFolderName);
  FileError error = folder.handle.CreateFolder(root_name, kPrivateFolder);
  if (error != 0 && error != EEXIST) return fail("cannot make " + root_name, error);
  // Never a link: the old chapters stay in the novel's folder.
  platform::FileStatus root_status;
  error = folder.handle.StatusOf(root_name, root_status);
  if (error == 0 && root_status.kind != platform::FileKind::kFolder) error = ENOTDIR;
  if (error == 0) error = place.root.Open(Join(folder.path, root_name));
  if (error != 0) return fail("cannot open " + root_name, error);
  // This run comes after every run the folder keeps, whatever the clock says.
  std::vector<ListedRun> runs;
  std::vector<std::string> others;
  error = ListRuns(place.root, runs, &others);
  if (error != 0) return fail("cannot list " + root_name, error);
  std::uint64_t sequence = 1;
  std::set<std::string> taken;
  for (const ListedRun& run : runs) {
    sequence = std::max(sequence, run.sequence + 1);
    taken.insert(run.stamp);
  }
  // What a run killed while it made its backup left: a list not yet named, and the empty
  // folder beside it (the folder is held, so no other run is making them now).
  for (const std::string& name : others) {
    if (name.ends_with(kNewListSuffix)) {
      place.root.Remove(name);
      place.root.RemoveFolder(name.substr(0, name.size() - kNewListSuffix.size()));
    }
  }
  const std::string header = std::string(kListHeaderStart) + std::to_string(sequence) + "\n";
  for (unsigned number = 1; number < 1000; ++number) {
    const std::string name = number == 1 ? stamp_ : stamp_ + "-" + std::to_string(number);
    if (taken.contains(name)) continue;
    error = place.root.CreateFolder(name, kPrivateFolder);
    // A folder left by an undo that stopped half way, or by a run of the same second: another name.
    if (error == EEXIST) continue;
    if (error != 0) return fail("cannot make " + root_name + "/" + name, error);
    // The list is named only once its header is on disk: a run killed (or out of room)
    // before that leaves no list an undo would have to make sense of.
    const std::string new_list = name + std::string(kNewListSuffix);
    const std::string list_name = name + std::string(kListSuffix);
    place.root.Remove(new_list);
    error = place.stamp_folder.Open(Join(place.root.path(), name));
    if (error == 0) error = place.root.CreateFile(new_list, kPrivateFile, place.list);
    if (error == 0) error = place.list.WriteAt(0, header);
    if (error == 0) error = place.list.FlushData();
    if (error == 0) error = place.root.RenameNoReplace(new_list, list_name);
    if (error == 0) error = place.root.Flush();
    if (error == 0) error = folder.handle.Flush();
    if (error != 0) {
      place.root.Remove(new_list);
      place.root.RemoveFolder(name);
      return fail("cannot make " + root_name + "/" + name, error);
    }
    place.list_size = header.size();
    made_.push_back(place.stamp_folder.path());
    return place;
  }
  return fail("cannot make " + root_name, EEXIST);
}

FileError BackupPlaces::Note(BackupPlace& place, std::string_view line) {
  const FileError error = place.list.WriteAt(place.list_size, line);
  if (error != 0) {
    place.list.Truncate(place.list_size);  // a line cut short would hide the ones after it
    return error;
  }
  place.list_size += line.size();
  place.list_dirty = true;
  return 0;
}

FileError BackupPlaces::FlushLists() {
  FileError first = 0;
  for (auto& [folder, place] : places_) {
    if (!place->list_dirty) continue;
    const FileError error = place->list.FlushData();
    if (error == 0) {
      place->list_dirty = false;
    } else if (first == 0) {
      first = error;
    }
  }
  return first;
}

void BackupPlaces::FlushNames() {
  for (auto& [folder, place] : places_) {
    if (place->names_dirty) place->stamp_folder.Flush();
    place->names_dirty = false;
  }
}

platform::Result<void> KeepCopy(BackupPlace& place, const std::string& name, const platform::File& chapter,
                                const platform::FileStatus& status) {
  // The copy gets its name only once it is whole and flushed: a crash part way leaves no
  // half copy that an undo would take for the old content.
  platform::File copy;
  std::string temp_name;
  FileError error = place.stamp_folder.CreateUnnamedFile(kPrivateFile, copy);
  if (error == ENOTSUP) {
    temp_name = StagingName(RandomDigits(), kTempSuffix);
    error = place.stamp_folder.CreateFile(temp_name, kPrivateFile, copy);
  }
  if (error != 0) return platform::FileFailure("cannot make its copy", error);
  auto drop = [&] {
    copy.Close();
    if (!temp_name.empty()) place.stamp_folder.Remove(temp_name);
  };
  std::string bytes;
  error = chapter.ReadAll(status.size, bytes);
  if (error == 0) error = copy.WriteAt(0, bytes);
  if (error == 0) error = copy.SetModifiedTime(status.modified_ns);
  if (error == 0) error = copy.FlushData();
  if (error == 0) {
    error = temp_name.empty() ? place.stamp_folder.NameUnnamedFile(copy, name)
                              : place.stamp_folder.RenameNoReplace(temp_name, name);
    if (error == 0) temp_name.clear();
  }
  if (error == EEXIST) {
    drop();  // an older copy of the same chapter, made earlier in the run, stays
    return {};
  }
  if (error == 0) error = place.stamp_folder.Flush();
  if (error != 0) {
    drop();
    return platform::FileFailure("cannot copy it", error);
  }
  return {};
}

}  // namespace velmora::files
