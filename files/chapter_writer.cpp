// SPDX-License-Identifier: MIT
// Crash-safe rewrites of chapter files, staged and committed in groups.
#include <algorithm>
#include <cerrno>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "files/backup_list.h"
#include "files/backup_places.h"
#include "files/chapter_writer.h"
#include "files/staging.h"
#include "files/taken_folders.h"
#include "files/write_faults.h"

namespace velmora::files {

using platform::ErrorText;
using platform::FileError;

struct ChapterWriter::Impl {
  struct Staged {
    std::string path;  // as given; reported in the outcome
    std::string name;  // the target's name in its folder
    RunFolder* folder = nullptr;
    platform::File content;            // the new content
    std::string temp_name;             // its name in the folder, when it has one
    std::optional<FileSnapshot> seen;  // nothing: a new chapter is created
    bool in_place = false;             // several hard links: rewrite the chapter's own bytes
    std::string error;                 // set when the flush failed for it
    BackupPlace* backup = nullptr;     // where its old content is kept, with a backup
    std::uint64_t checksum = 0;        // of the new content, for the list of a backup
  };

  Impl(RunFolders& f, RunBackup* b) : folders(f), backup(b) {}

  RunFolders& folders;
  RunBackup* backup;
  std::vector<Staged> staged;
  std::size_t bytes = 0;
  // Committed items, whose files close with the writer: on the thread that made it, which
  // has time to spare while the committing one is the busier.
  std::vector<Staged> committed;
  // With a backup: the run's own names of old files that also have one in the backup, removed
  // once those are flushed.
  std::vector<std::pair<const platform::Folder*, std::string>> kept_old;

  // Removes the name of what was staged for `item`, if it has one; its file closes later.
  static void RemoveName(Staged& item) {
    if (!item.temp_name.empty()) item.folder->handle.Remove(item.temp_name);
    item.temp_name.clear();
  }

  static void Discard(Staged& item) {
    RemoveName(item);
    item.content.Close();
  }

  // Creates the file for the new content in the chapter's folder and fills it; gives 0 or
  // the error (nothing left behind). The file has no name where the file system allows it.
  static FileError CreateContent(Staged& item, std::string_view new_bytes) {
    if (const int fault = InjectedFault(WriteStep::kCreateTemp, item.path); fault != 0) return fault;
    const platform::Folder& folder = item.folder->handle;
    // A new chapter gets the usual mode (the user's defaults applied); a rewritten one gets
    // its own later.
    const unsigned mode = item.seen ? 0600 : 0666;
    FileError error = folder.CreateUnnamedFile(mode, item.content);
    if (error != 0 && error != ENOTSUP) return error;
    for (int attempt = 0; attempt < 100 && !item.content.is_open(); ++attempt) {
      item.temp_name = StagingName(RandomDigits(), kTempSuffix);
      error = folder.CreateFile(item.temp_name, mode, item.content);
      if (error != 0) {
        item.temp_name.clear();
        if (error != EEXIST) break;
      }
    }
    if (!item.content.is_open()) return error;
    if (!item.temp_name.empty()) MarkName(item);
    error = InjectedFault(WriteStep::kWriteTemp, item.path);
    if (error == 0) error = item.content.WriteAt(0, new_bytes);
    return error;
  }

  // The marked digits of the new content of `item` (staging.h), or nothing when it cannot
  // be looked at.
  static std::optional<std::string> ContentDigits(const Staged& item) {
    platform::FileStatus status;
    if (item.content.Status(status) != 0) return std::nullopt;
    return MarkedDigits(status.identity.inode, item.seen ? item.seen->identity.inode : 0);
  }

  // Gives the named new content of `item` a name with the mark of this program, so that a
  // run killed before it goes leaves a file the next run can tell for its own. Where that
  // fails the unmarked name stays: the next run leaves such a file alone.
  static void MarkName(Staged& item) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::optional<std::string> digits = ContentDigits(item);
      if (!digits) return;
      const std::string marked = StagingName(*digits, kTempSuffix);
      const FileError error = item.folder->handle.RenameNoReplace(item.temp_name, marked);
      if (error == 0) item.temp_name = marked;
      if (error != EEXIST) return;
    }
  }

  // Gives the unnamed new content of `item` the name `name` in its folder.
  static FileError NameContent(Staged& item, const std::string& name) {
    const platform::Folder& folder = item.folder->handle;
    const FileError error =
        item.temp_name.empty() ? folder.NameUnnamedFile(item.content, name) : folder.Rename(item.temp_name, name);
    if (error != 0) return error;
    item.temp_name = name;
    return 0;
  }

  // Gives the new content a temporary name of its own, if it has none yet.
  static FileError NameContentTemporarily(Staged& item) {
    if (!item.temp_name.empty()) return 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::optional<std::string> digits = ContentDigits(item);
      if (!digits) return EIO;
      const FileError error = NameContent(item, StagingName(*digits, kTempSuffix));
      if (error != EEXIST) return error;
    }
    return EEXIST;
  }

  // The chapter as it is now, compared with what was read: empty when unchanged, else the
  // outcome to report.
  static std::optional<WriteOutcome> CheckUnchanged(const Staged& item, bool with_change_time = true) {
    WriteOutcome outcome;
    outcome.path = item.path;
    platform::FileStatus now;
    if (const FileError error = item.folder->handle.StatusOf(item.name, now); error != 0) {
      outcome.error = error == ENOENT ? "no longer exists" : ErrorText("cannot stat", error);
      outcome.code = error;
      return outcome;
    }
    if (StillAsSeen(now, *item.seen, with_change_time)) return std::nullopt;
    outcome.status = WriteStatus::kChanged;
    outcome.error = "changed during the run";
    return outcome;
  }

  // Swaps the new content with a chapter that existed when it was read. The two names are
  // swapped in one step, which fails when the chapter is gone (a rename would create it
  // anew); the old content, now under the temporary name, is looked at once more and removed
  // (a crash in between leaves it as a staging file, which the next run removes). A chapter
  // that changed in the instant before the swap is swapped back.
  WriteOutcome Replace(Staged& item) {
    if (std::optional<WriteOutcome> changed = CheckUnchanged(item)) return *changed;
    WriteOutcome outcome;
    outcome.path = item.path;
    const platform::Folder& folder = item.folder->handle;
    FileError error = InjectedFault(WriteStep::kLink, item.path);
    if (error == 0) error = NameContentTemporarily(item);
    if (error == 0) error = InjectedFault(WriteStep::kRename, item.path);
    if (error != 0) {
      outcome.error = ErrorText("rename failed", error);
      outcome.code = error;
      return outcome;
    }
    // With a backup the old file gets its second name there before it loses its own, so that
    // no moment leaves it with no name but the run's own. An older content of the same chapter
    // kept earlier in the run stays.
    FileError keep_error = 0;
    bool kept = false;
    if (item.backup != nullptr) {
      keep_error = InjectedFault(WriteStep::kKeepOld, item.path);
      if (keep_error == 0) keep_error = folder.LinkInto(item.name, item.backup->stamp_folder, item.name);
      kept = keep_error == 0 || keep_error == EEXIST;
      if (kept) item.backup->names_dirty = true;
    }
    FileError swap_error = InjectedFault(WriteStep::kSwap, item.path);
    if (swap_error == 0) swap_error = folder.Exchange(item.temp_name, item.name);
    if (swap_error != 0) {
      if (swap_error != ENOTSUP) {
        outcome.error = swap_error == ENOENT ? "no longer exists" : ErrorText("rename failed", swap_error);
        outcome.code = swap_error;
        return outcome;
      }
      const bool linked = kept && keep_error == 0;
      if (item.backup != nullptr && !kept && keep_error == ENOTSUP) {
        // Neither swaps nor second names (FAT file systems of e-readers): the old content is
        // kept by copy, flushed before the rename below replaces the chapter.
        if (const platform::Result<void> copied = KeepOldBytes(item, /*hook=*/false); !copied) {
          outcome.error = "its old content cannot be kept: " + copied.error().text;
          return outcome;
        }
        kept = true;
      }
      if (item.backup != nullptr && !kept) {
        outcome.error = ErrorText("its old content cannot be kept", keep_error);
        outcome.code = keep_error;
        return outcome;
      }
      // A file system that cannot swap: look just before renaming. The old file's second name
      // in the backup, given just now, moved its change time (on Windows); the rest of what
      // was seen still tells another program's change.
      if (std::optional<WriteOutcome> changed = CheckUnchanged(item, /*with_change_time=*/!linked)) return *changed;
      if (const FileError rename_error = folder.Rename(item.temp_name, item.name); rename_error != 0) {
        outcome.error = ErrorText("rename failed", rename_error);
        outcome.code = rename_error;
        return outcome;
      }
      item.temp_name.clear();
      outcome.status = WriteStatus::kOk;
      return outcome;
    }
    // The swap moved the old file's change time, so that time cannot tell a write made just
    // before it; its number of names can tell a name given to it since it was seen (a second
    // name in the backup is the run's own).
    platform::FileStatus old;
    const std::uint64_t names = item.seen->links + (kept && keep_error == 0 ? 1 : 0);
    if (folder.StatusOf(item.temp_name, old) != 0 || !StillAsSeen(old, *item.seen, /*with_change_time=*/false) ||
        old.links != names) {
      folder.Exchange(item.temp_name, item.name);
      outcome.status = WriteStatus::kChanged;
      outcome.error = "changed during the run";
      return outcome;
    }
    if (item.backup != nullptr && !kept) {
      // A file system without second names: the old file moves into the backup instead.
      if (keep_error == ENOTSUP) keep_error = folder.RenameInto(item.temp_name, item.backup->stamp_folder, item.name);
      if (keep_error != 0) {
        folder.Exchange(item.temp_name, item.name);
        outcome.error = ErrorText("its old content cannot be kept", keep_error);
        outcome.code = keep_error;
        return outcome;
      }
      item.backup->names_dirty = true;
      item.temp_name.clear();
      outcome.status = WriteStatus::kOk;
      return outcome;
    }
    // The chapter has its new content from here on. The old one goes beside the next swaps
    // (see BackgroundRemoval); the commit waits for it before it returns.
    outcome.status = WriteStatus::kOk;
    if (InjectedFault(WriteStep::kRemoveOld, item.path) == 0) {
      if (item.backup != nullptr) {
        // The old file's name in the backup must be on disk before its last other name goes.
        kept_old.emplace_back(&folder, std::move(item.temp_name));
      } else {
        folders.taken().RemoveLater(folder, std::move(item.temp_name));
      }
    }
    item.temp_name.clear();  // an injected fault leaves the old content where a crash would
    return outcome;
  }

  // Creates a chapter that did not exist, never over a file that appeared meanwhile.
  WriteOutcome Create(Staged& item) {
    WriteOutcome outcome;
    outcome.path = item.path;
    FileError error = InjectedFault(WriteStep::kLink, item.path);
    if (error == 0) error = InjectedFault(WriteStep::kRename, item.path);
    if (error == 0) {
      if (item.temp_name.empty()) {
        error = NameContent(item, item.name);
        if (error == 0) item.temp_name.clear();
      } else {
        error = item.folder->handle.RenameNoReplace(item.temp_name, item.name);
        if (error == 0) item.temp_name.clear();
      }
    }
    if (error == 0) {
      outcome.status = WriteStatus::kOk;
    } else {
      outcome.error = ErrorText("cannot create it", error);
      outcome.code = error;
    }
    return outcome;
  }

  // Copies the old bytes of a chapter rewritten in place to the backup, unless this run has
  // copied the same file already (under another of its names).
  platform::Result<void> KeepOldBytes(Staged& item, bool hook = true) {
    if (const FileError fault = hook ? InjectedFault(WriteStep::kKeepOld, item.path) : 0; fault != 0) {
      return platform::FileFailure("cannot copy it", fault);
    }
    platform::File chapter;
    platform::FileStatus status;
    FileError error = item.folder->handle.OpenFile(item.name, platform::Access::kRead, chapter);
    if (error == 0) error = chapter.Status(status);
    if (error != 0) return platform::FileFailure("cannot open it", error);
    if (!StillAsSeen(status, *item.seen, /*with_change_time=*/true))
      return platform::Error{0, "changed during the run"};
    if (!backup->places().FirstMeeting(status.identity)) return {};
    platform::Result<void> kept = KeepCopy(*item.backup, item.name, chapter, status);
    if (!kept) backup->places().Forget(status.identity);
    return kept;
  }

  // Rewrites a chapter with several hard links in its own bytes, so that every name keeps
  // seeing one file. First the new content gets a name (a complete copy, flushed with the
  // group) and a record of the rewrite is flushed beside it; a run killed part way is
  // finished by the next run from them. A failure before the first byte changes leaves the
  // chapter as it was; one after it is finished at once from the copy, or by the next run.
  WriteOutcome RewriteInPlace(Staged& item) {
    if (std::optional<WriteOutcome> changed = CheckUnchanged(item)) return *changed;
    WriteOutcome outcome;
    outcome.path = item.path;
    const platform::Folder& folder = item.folder->handle;
    platform::FileStatus copy_status;
    if (const FileError stat_error = item.content.Status(copy_status); stat_error != 0) {
      outcome.error = ErrorText("cannot stat the new content", stat_error);
      outcome.code = stat_error;
      return outcome;
    }
    // The copy and the record share the copy's marked digits.
    const std::string digits = MarkedDigits(copy_status.identity.inode, item.seen->identity.inode);
    const std::string copy_name = StagingName(digits, kCopySuffix);
    const std::string record_name = StagingName(digits, kRecordSuffix);

    FileError error = InjectedFault(WriteStep::kLink, item.path);
    if (error == 0) error = NameContent(item, copy_name);
    if (error != 0) {
      outcome.error = ErrorText("cannot keep a copy of the new content", error);
      outcome.code = error;
      return outcome;
    }
    // With a backup the old bytes are copied before the record is written: once the record
    // is there, the next run may finish the rewrite from it.
    if (item.backup != nullptr) {
      if (const platform::Result<void> kept = KeepOldBytes(item); !kept) {
        outcome.error = "its old content cannot be kept: " + kept.error().text;
        return outcome;
      }
    }
    // The record says what the rewrite may overwrite (the chapter as it is now, read once
    // more) and with what, so that a repair after a kill never overwrites a later change.
    platform::File target;
    platform::FileStatus status;
    std::string old_bytes;
    error = folder.OpenFile(item.name, platform::Access::kReadWrite, target);
    if (error == 0) error = target.Status(status);
    if (error == 0) error = target.ReadAll(status.size, old_bytes);
    if (error != 0) {
      outcome.error = ErrorText("cannot open for writing", error);
      outcome.code = error;
      return outcome;
    }
    if (!StillAsSeen(status, *item.seen, /*with_change_time=*/true) ||
        old_bytes.size() != static_cast<std::uint64_t>(status.size)) {
      outcome.status = WriteStatus::kChanged;
      outcome.error = "changed during the run";
      return outcome;
    }
    PendingRecord record;
    record.name = item.name;
    record.inode = item.seen->identity.inode;
    record.size = static_cast<std::uint64_t>(copy_status.size);
    record.old_modified_ns = status.modified_ns;
    record.old_changed_ns = status.changed_ns;
    {
      std::string new_bytes;
      error = item.content.ReadAll(copy_status.size, new_bytes);
      if (error != 0) {
        outcome.error = ErrorText("cannot read the new content", error);
        outcome.code = error;
        return outcome;
      }
      DescribeContents(record, old_bytes, new_bytes);
    }
    old_bytes = std::string();
    error = InjectedFault(WriteStep::kRecord, item.path);
    if (error == 0) error = WriteRecord(folder, record_name, record);
    if (error != 0) {
      outcome.error = ErrorText("cannot record the rewrite", error);
      outcome.code = error;
      return outcome;
    }
    auto drop_record = [&] {
      folder.Remove(record_name);
      folder.Flush();
    };
    // Between the read and the record another program may have written: look once more.
    if (target.Status(status) != 0 || !StillAsSeen(status, *item.seen, /*with_change_time=*/true)) {
      drop_record();
      outcome.status = WriteStatus::kChanged;
      outcome.error = "changed during the run";
      return outcome;
    }
    bool touched = false;
    const platform::Result<void> copied = CopyInPlace(target, item.content, record.size, item.path, touched);
    if (!copied && !touched) {
      drop_record();
      outcome.error = copied.error().text;
      return outcome;
    }
    if (!copied) {
      // Part of the chapter is new: finish from the copy now, as the next run would.
      if (const platform::Result<Finish> again = FinishRecorded(folder, record, copy_name, item.path);
          !again || again.value() != Finish::kFinished) {
        // The record and the copy stay for the next run.
        item.temp_name.clear();
        outcome.error = copied.error().text + "; the next run finishes this rewrite";
        return outcome;
      }
    }
    outcome.status = WriteStatus::kOk;
    if (InjectedFault(WriteStep::kFinish, item.path) == 0) {
      // Records go first, so that a crash from here on never leaves a record without its copy.
      folder.Remove(record_name);
    } else {
      item.temp_name.clear();  // a crash here: the record and the copy stay
    }
    return outcome;
  }

  // Stages the rewrite of the chapter seen in `file`.
  WriteOutcome StageSeen(const std::string& path, const FileSnapshot& file, std::string_view new_bytes) {
    if (std::optional<WriteOutcome> refusal = folders.WhyNotWritable(file)) {
      refusal->path = path;
      return *refusal;
    }
    WriteOutcome outcome;
    outcome.path = path;
    Staged item;
    item.path = path;
    item.name = platform::NameOfPath(file.target);
    item.folder = &folders.taken().Get(platform::FolderOfPath(file.target));
    item.seen = file;
    item.in_place = file.links > 1;
    if (backup != nullptr) item.checksum = ContentChecksum(new_bytes);
    if (const FileError error = CreateContent(item, new_bytes); error != 0) {
      Discard(item);
      outcome.error = ErrorText("cannot write the new content", error);
      outcome.code = error;
      return outcome;
    }
    if (!item.in_place) {
      if (const platform::Result<void> kept = platform::KeepMetadata(item.content, file, file.attributes,
                                                                     folders.taken().GivesNewFilesAnAcl(*item.folder));
          !kept) {
        Discard(item);
        outcome.error = kept.error().text;
        return outcome;
      }
    }
    item.seen->attributes.clear();  // carried over; only the identity and times are compared later
    bytes += new_bytes.size();
    ++item.folder->staged;
    staged.push_back(std::move(item));
    outcome.status = WriteStatus::kOk;
    return outcome;
  }

  // With a backup: the backup of each rewrite's folder, and the list line that says what the
  // rewrite puts in place. A rewrite whose old content cannot be kept goes no further.
  void NoteBackups() {
    for (Staged& item : staged) {
      if (!item.seen || !item.error.empty()) continue;
      BackupPlace& place = backup->places().PlaceFor(*item.folder);
      if (!place.made) {
        item.error = "its old content cannot be kept: " + place.made.error().text;
        continue;
      }
      platform::FileStatus status;
      if (const FileError error = item.content.Status(status); error != 0) {
        item.error = ErrorText("cannot stat the new content", error);
        continue;
      }
      const std::string line =
          ListLine(item.in_place, item.name, static_cast<std::uint64_t>(status.size), item.checksum);
      if (const FileError error = backup->places().Note(place, line); error != 0) {
        item.error = ErrorText("its old content cannot be kept", error);
        continue;
      }
      item.backup = &place;
    }
  }

  // One flush for every new content: one flush of each file system, which on common file
  // systems costs about what flushing a single file does; a lone file is flushed by itself.
  // Starting each file's writeback as soon as it is written measured slower: it moves that
  // work onto the thread that reads and cleans, away from the committing helper thread.
  void Flush() {
    std::vector<Staged*> pending;
    for (Staged& item : staged)
      if (item.content.is_open()) pending.push_back(&item);
    if (pending.empty()) return;
    auto flush_each = [](const std::vector<Staged*>& items) {
      for (Staged* item : items) {
        FileError error = InjectedFault(WriteStep::kFlush, item->path);
        if (error == 0) error = item->content.FlushData();
        if (error != 0) item->error = ErrorText("flush failed", error);
      }
    };
    if (pending.size() == 1) {
      flush_each(pending);
      return;
    }
    std::map<std::uint64_t, std::vector<Staged*>> by_device;
    for (Staged* item : pending) by_device[item->folder->status.identity.device].push_back(item);
    for (auto& [device, items] : by_device) {
      FileError error = InjectedFault(WriteStep::kFlush, items.front()->path);
      if (error == 0) error = items.front()->content.FlushFileSystem();
      // A whole file system's flush cannot say which file failed; flushing each one can.
      if (error != 0) flush_each(items);
    }
  }
};

ChapterWriter::ChapterWriter(RunFolders& folders, RunBackup* backup) : impl_(std::make_unique<Impl>(folders, backup)) {}

ChapterWriter::~ChapterWriter() {
  for (Impl::Staged& item : impl_->staged) {
    impl_->Discard(item);
    --item.folder->staged;
  }
}

WriteOutcome ChapterWriter::Stage(const std::string& path, const FileSnapshot& file, std::string_view bytes) {
  if (const int fault = InjectedFault(WriteStep::kExamine, path); fault != 0) {
    WriteOutcome outcome;
    outcome.path = path;
    outcome.error = ErrorText("cannot stat", fault);
    outcome.code = fault;
    return outcome;
  }
  return impl_->StageSeen(path, file, bytes);
}

WriteOutcome ChapterWriter::Stage(const std::string& path, std::string_view bytes, MissingChapter missing) {
  WriteOutcome outcome;
  outcome.path = path;
  auto fail = [&](std::string error, int code = 0) {
    outcome.status = WriteStatus::kFailed;
    outcome.error = std::move(error);
    outcome.code = code;
    return outcome;
  };
  if (path.empty()) return fail("empty path");
  if (const int fault = InjectedFault(WriteStep::kExamine, path); fault != 0) {
    return fail(ErrorText("cannot stat", fault), fault);
  }
  platform::FileStatus status;
  if (const FileError error = platform::StatusOfPath(path, /*follow_links=*/false, status); error != 0) {
    if (error != ENOENT) return fail(ErrorText("cannot stat", error), error);
    if (missing == MissingChapter::kRefuse) return fail("no longer exists", ENOENT);
    // A new chapter.
    Impl::Staged item;
    item.path = path;
    item.name = platform::NameOfPath(path);
    const std::string folder = platform::FolderOfPath(path);
    if (const platform::Result<void> taken = impl_->folders.TakeFolder(folder); !taken)
      return fail(taken.error().text, taken.error().code);
    item.folder = &impl_->folders.taken().Get(folder);
    if (const FileError denial = impl_->folders.taken().WriteDenial(*item.folder); denial != 0) {
      return fail(ErrorText("the folder is not writable", denial), denial);
    }
    if (const FileError create_error = Impl::CreateContent(item, bytes); create_error != 0) {
      impl_->Discard(item);
      return fail(ErrorText("cannot write the new content", create_error), create_error);
    }
    impl_->bytes += bytes.size();
    ++item.folder->staged;
    impl_->staged.push_back(std::move(item));
    outcome.status = WriteStatus::kOk;
    return outcome;
  }
  // Writing needs no reading: a link is resolved without opening anything.
  std::string target = path;
  if (status.kind == platform::FileKind::kLink) {
    if (const FileError error = platform::ResolvePath(path, target); error != 0) {
      return fail(ErrorText("cannot resolve the link", error));
    }
  }
  FileSnapshot file;
  if (const FileError error = platform::StatusOfPath(target, /*follow_links=*/true, file); error != 0) {
    return fail(ErrorText("cannot stat", error));
  }
  if (file.kind != platform::FileKind::kRegular) return fail("not a regular file");
  file.target = std::move(target);
  if (const FileError error = platform::AttributesOfPath(file.target, file.attributes); error != 0) {
    return fail(ErrorText("cannot read its extended attributes", error));
  }
  return impl_->StageSeen(path, file, bytes);
}

std::vector<WriteOutcome> ChapterWriter::Commit() {
  if (impl_->backup != nullptr) impl_->NoteBackups();
  impl_->Flush();
  if (impl_->backup != nullptr) {
    // Every list line of the group is durable before the first chapter of the group changes.
    if (const FileError error = impl_->backup->places().FlushLists(); error != 0) {
      for (Impl::Staged& item : impl_->staged) {
        if (item.backup != nullptr && item.error.empty())
          item.error = ErrorText("its old content cannot be kept", error);
      }
    }
  }
  std::vector<WriteOutcome> outcomes;
  outcomes.reserve(impl_->staged.size());
  std::map<RunFolder*, std::string> changed;  // folders that took new content, by the first chapter
  for (Impl::Staged& item : impl_->staged) {
    WriteOutcome outcome;
    if (!item.error.empty()) {
      outcome.path = item.path;
      outcome.error = item.error;
    } else if (!item.seen) {
      outcome = impl_->Create(item);
    } else if (item.in_place) {
      outcome = impl_->RewriteInPlace(item);
    } else {
      outcome = impl_->Replace(item);
    }
    if (outcome.status == WriteStatus::kOk) changed.emplace(item.folder, item.path);
    Impl::RemoveName(item);
    outcomes.push_back(std::move(outcome));
  }
  // The renames themselves become durable with their folders, and the old files' names in
  // the backups with theirs. A folder that cannot be flushed may lose its new names in a
  // power cut: its chapters are not reported rewritten.
  for (const auto& [folder, first] : changed) {
    FileError error = InjectedFault(WriteStep::kFlushFolder, first);
    if (error == 0) error = folder->handle.Flush();
    if (error == 0) continue;
    for (std::size_t k = 0; k < outcomes.size(); ++k) {
      if (impl_->staged[k].folder != folder || outcomes[k].status != WriteStatus::kOk) continue;
      outcomes[k].status = WriteStatus::kFailed;
      outcomes[k].error = ErrorText("its new content is in place, but the folder could not be flushed", error) +
                          "; after a power cut it may read as before";
    }
  }
  if (impl_->backup != nullptr) {
    impl_->backup->places().FlushNames();
    for (auto& [folder, name] : impl_->kept_old) impl_->folders.taken().RemoveLater(*folder, std::move(name));
    impl_->kept_old.clear();
  }
  // Nothing of the group is left in its folders once the commit returns.
  impl_->folders.taken().WaitForRemovals();
  // The group is done with its folders: the run may close them from here on.
  for (Impl::Staged& item : impl_->staged) --item.folder->staged;
  std::move(impl_->staged.begin(), impl_->staged.end(), std::back_inserter(impl_->committed));
  impl_->staged.clear();
  impl_->bytes = 0;
  return outcomes;
}

std::size_t ChapterWriter::staged_count() const { return impl_->staged.size(); }

std::size_t ChapterWriter::staged_bytes() const { return impl_->bytes; }

bool WriteChapterText(const std::string& path, std::string_view text) {
  RunFolders folders;
  ChapterWriter writer(folders);
  if (writer.Stage(path, text).status != WriteStatus::kOk) return false;
  const std::vector<WriteOutcome> outcomes = writer.Commit();
  return outcomes.size() == 1 && outcomes.front().status == WriteStatus::kOk;
}

}  // namespace velmora::files
