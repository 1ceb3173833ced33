// SPDX-License-Identifier: MIT
// Putting back the old chapters of the newest backup in each folder.
#include "files/backup.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include "files/backup_list.h"
#include "files/chapter_writer.h"
#include "files/staging.h"
#include "files/taken_folders.h"
#include "files/write_faults.h"

namespace velmora::files {

using platform::ErrorText;
using platform::FileError;

namespace {

enum class Step {
  kNothing,      // never replaced, or its old file is back in place: only the backup goes
  kPutBack,      // the old file takes its name back
  kCopyBack,     // the old bytes are written back in place
  kAlreadyBack,  // put back by an undo stopped before it removed the backup: the backup holds the new file
  kTimeBack,     // copied back by an undo stopped before the old modification time was set
  kMissing,      // still what the run wrote, and no old content in the backup
};

struct Planned {
  ListEntry entry;
  Step step = Step::kNothing;
  platform::FileStatus seen;  // the chapter when looked at
  platform::FileStatus kept;  // its old content in the backup, when there
};

// Whether a list that cannot be read as one is what a run killed (or out of room) while it
// wrote the header leaves: part of the header at most.
bool HeaderCutShort(std::string_view text) {
  if (text.find('\n') != std::string_view::npos) return false;
  const std::string_view start = text.substr(0, std::min(text.size(), kListHeaderStart.size()));
  return kListHeaderStart.starts_with(start) || kListHeaderFirst.starts_with(start);
}

}  // namespace

struct BackupUndo::Impl {
  struct Folder {
    FolderPlan plan;
    std::vector<Planned> steps;
    // Open only while the folder is in hand (looked at, or put back), so that the number of
    // descriptors an undo holds does not grow with the library.
    std::unique_ptr<RunFolders> folders;
    RunFolder* run_folder = nullptr;
    platform::Folder root;
    platform::Folder stamp_folder;

    // Takes the folder for this undo: opened, locked and repaired as a writing run takes it.
    platform::Result<void> Take() {
      folders = std::make_unique<RunFolders>();
      platform::Result<void> taken = folders->TakeFolder(plan.folder);
      if (taken) run_folder = &folders->taken().Get(plan.folder);
      return taken;
    }
    void LetGo() {
      stamp_folder.Close();
      root.Close();
      run_folder = nullptr;
      folders.reset();
    }
  };

  std::vector<std::unique_ptr<Folder>> looked;

  // Whether the file `name` of `folder`, seen in `status`, holds `size` bytes of `checksum`.
  static bool Holds(const platform::Folder& folder, const std::string& name, const platform::FileStatus& status,
                    std::uint64_t size, std::uint64_t checksum) {
    if (status.kind != platform::FileKind::kRegular || static_cast<std::uint64_t>(status.size) != size) return false;
    std::string bytes;
    return ReadWhole(folder, name, bytes) == 0 && bytes.size() == size && ContentChecksum(bytes) == checksum;
  }

  // Whether a copied chapter, seen in `status`, still holds the bytes of its copy `kept`
  // in the stamp folder: the run stopped before it rewrote it, or an undo copied them back.
  static bool HoldsItsCopy(const platform::Folder& chapters, const platform::Folder& stamp_folder,
                           const ListEntry& entry, const platform::FileStatus& status,
                           const platform::FileStatus& kept) {
    if (status.size != kept.size) return false;
    std::string chapter_bytes, copy_bytes;
    return ReadWhole(chapters, entry.name, chapter_bytes) == 0 &&
           ReadWhole(stamp_folder, entry.name, copy_bytes) == 0 && chapter_bytes == copy_bytes;
  }

  // Whether the chapter `name`, now seen in `status`, is still what the run wrote; if not,
  // why not.
  // Every chapter is read: a change in place can keep the size, and the time can be set back.
  // The file need not be the one the run put there (a later run may have written the same
  // bytes again).
  static platform::Result<void> StillWhatTheRunWrote(const platform::Folder& folder, const ListEntry& entry,
                                                     const platform::FileStatus& status) {
    if (status.kind != platform::FileKind::kRegular) return platform::Error{0, "no longer a file"};
    if (static_cast<std::uint64_t>(status.size) != entry.size) return platform::Error{0, "changed after the run"};
    std::string bytes;
    if (const FileError error = ReadWhole(folder, entry.name, bytes); error != 0) {
      return platform::FileFailure("cannot read it", error);
    }
    if (ContentChecksum(bytes) != entry.checksum) return platform::Error{0, "changed after the run"};
    return {};
  }

  // The newest run of the folder's backup that holds one, its list parsed; the lists that
  // hold none (a run killed before its list was whole) are noted as skipped on the way.
  std::optional<ParsedList> NewestRun(Folder& folder) {
    FolderPlan& plan = folder.plan;
    std::vector<ListedRun> runs;
    if (const FileError error = ListRuns(folder.root, runs, nullptr); error != 0) {
      plan.readable = platform::FileFailure("cannot list " + std::string(kBackupFolderName), error);
      return std::nullopt;
    }
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
      if (run->error != 0) {
        plan.readable = platform::FileFailure("cannot read the list of the run of " + run->stamp, run->error);
        return std::nullopt;
      }
      std::optional<ParsedList> parsed = ParseList(run->text);
      if (parsed ? parsed->entries.empty() : HeaderCutShort(run->text)) {
        // Nothing was noted, so nothing was kept: the folder is empty, if there at all.
        bool kept_any = false;
        platform::Folder stamp_folder;
        if (stamp_folder.Open(Join(folder.root.path(), run->stamp)) == 0) {
          stamp_folder.ListNames([&](const std::string&) { kept_any = true; });
        }
        if (!kept_any) {
          plan.skipped.push_back(run->stamp);
          continue;
        }
        parsed.reset();
      }
      if (!parsed) {
        plan.readable = platform::Error{0, "the list of the run of " + run->stamp + " is not one this program wrote"};
        return std::nullopt;
      }
      plan.stamp = run->stamp;
      return parsed;
    }
    return std::nullopt;
  }

  void Plan(Folder& folder) {
    FolderPlan& plan = folder.plan;
    if (platform::Result<void> taken = folder.Take(); !taken) {
      plan.readable = std::move(taken);
      return;
    }
    const platform::Folder& chapters = folder.run_folder->handle;
    platform::FileStatus root_status;
    FileError error = chapters.StatusOf(std::string(kBackupFolderName), root_status);
    if (error == ENOENT) return;  // no backup here
    if (error == 0 && root_status.kind != platform::FileKind::kFolder) return;
    if (error == 0) error = folder.root.Open(Join(plan.folder, kBackupFolderName));
    if (error != 0) {
      plan.readable = platform::FileFailure("cannot open " + std::string(kBackupFolderName), error);
      return;
    }
    std::optional<ParsedList> list = NewestRun(folder);
    if (!list) return;
    error = folder.stamp_folder.Open(Join(folder.root.path(), plan.stamp));
    if (error != 0 && error != ENOENT) {
      plan.readable = platform::FileFailure("cannot open the backup of the run of " + plan.stamp, error);
      return;
    }
    for (ListEntry& entry : list->entries) {
      Planned step;
      error = folder.stamp_folder.is_open() ? folder.stamp_folder.StatusOf(entry.name, step.kept) : ENOENT;
      const std::string path = Join(plan.folder, entry.name);
      if (error == ENOENT) {
        // Never replaced, already put back, or its old content gone (removed by hand, or
        // kept under another name of the same file): only the last still holds what the run
        // wrote.
        if (chapters.StatusOf(entry.name, step.seen) != 0 || !StillWhatTheRunWrote(chapters, entry, step.seen))
          continue;
        step.step = Step::kMissing;
        step.entry = std::move(entry);
        folder.steps.push_back(std::move(step));
        continue;
      }
      if (error != 0) {
        plan.problems.push_back({path, ErrorText("cannot look at its old content", error)});
        continue;
      }
      error = chapters.StatusOf(entry.name, step.seen);
      if (error == ENOENT) {
        plan.problems.push_back({path, "deleted after the run"});
        continue;
      }
      if (error != 0) {
        plan.problems.push_back({path, ErrorText("cannot look at it", error)});
        continue;
      }
      if (!entry.copied && step.seen.identity == step.kept.identity) {
        step.step = Step::kNothing;  // the old file is the chapter: swapped back, or never swapped
      } else if (const platform::Result<void> same = StillWhatTheRunWrote(chapters, entry, step.seen); same) {
        step.step = entry.copied ? Step::kCopyBack : Step::kPutBack;
        ++plan.chapters;
      } else if (!entry.copied && Holds(folder.stamp_folder, entry.name, step.kept, entry.size, entry.checksum)) {
        // The backup holds what the run wrote: an undo swapped the two and was stopped
        // before it removed it.
        step.step = Step::kAlreadyBack;
      } else if (entry.copied && HoldsItsCopy(chapters, folder.stamp_folder, entry, step.seen, step.kept)) {
        // Copied and never rewritten, or copied back by an undo stopped before it set the
        // old time.
        step.step = step.seen.modified_ns == step.kept.modified_ns ? Step::kNothing : Step::kTimeBack;
      } else {
        plan.problems.push_back({path, same.error().text});
        continue;
      }
      step.entry = std::move(entry);
      folder.steps.push_back(std::move(step));
    }
  }

  // Puts one old chapter back.
  platform::Result<void> PutBack(Folder& folder, const Planned& step) {
    const platform::Folder& chapters = folder.run_folder->handle;
    const std::string& name = step.entry.name;
    const std::string path = Join(folder.plan.folder, name);
    FileError error = InjectedFault(WriteStep::kPutBack, path);
    if (error == 0) error = folder.stamp_folder.ExchangeWith(name, chapters, name);
    if (error == ENOTSUP) {
      // A file system that cannot swap: look just before renaming.
      platform::FileStatus now;
      error = chapters.StatusOf(name, now);
      if (error != 0) return platform::FileFailure("cannot look at it", error);
      if (!StillAsSeen(now, step.seen, /*with_change_time=*/true)) return platform::Error{0, "changed during the undo"};
      error = folder.stamp_folder.RenameInto(name, chapters, name);
      if (error != 0) return platform::FileFailure("cannot put its old content back", error);
      return {};
    }
    if (error != 0) return platform::FileFailure("cannot put its old content back", error);
    // The new content is now in the backup folder: it must be the one looked at.
    platform::FileStatus swapped;
    if (folder.stamp_folder.StatusOf(name, swapped) != 0 ||
        !StillAsSeen(swapped, step.seen, /*with_change_time=*/false)) {
      folder.stamp_folder.ExchangeWith(name, chapters, name);
      return platform::Error{0, "changed during the undo"};
    }
    if (InjectedFault(WriteStep::kDropKept, path) == 0) folder.stamp_folder.Remove(name);
    return {};
  }

  // Gives the chapter back the modification time of its copy.
  static platform::Result<void> TimeBack(Folder& folder, const Planned& step) {
    platform::File chapter;
    FileError error = folder.run_folder->handle.OpenFile(step.entry.name, platform::Access::kReadWrite, chapter);
    if (error == 0) error = chapter.SetModifiedTime(step.kept.modified_ns);
    if (error != 0) return platform::FileFailure("put back, but its modification time cannot be", error);
    return {};
  }

  static platform::Result<void> CopyBack(Folder& folder, const Planned& step) {
    const std::string& name = step.entry.name;
    const std::string path = Join(folder.plan.folder, name);
    // The folder was let go since it was looked at: the chapter must still be what the run
    // wrote, as the copy back overwrites it in place.
    platform::FileStatus now;
    FileError error = InjectedFault(WriteStep::kPutBack, path);
    if (error == 0) error = folder.run_folder->handle.StatusOf(name, now);
    if (error != 0) return platform::FileFailure("cannot look at it", error);
    if (!StillWhatTheRunWrote(folder.run_folder->handle, step.entry, now)) {
      return platform::Error{0, "changed during the undo"};
    }
    std::string bytes;
    if (error = ReadWhole(folder.stamp_folder, name, bytes); error != 0) {
      return platform::FileFailure("cannot read its old content", error);
    }
    // Through the writer: the chapter stays one file with all its links, and an undo that
    // is killed half way leaves it old or new (and the next one sets the time).
    ChapterWriter writer(*folder.folders);
    WriteOutcome outcome = writer.Stage(path, bytes, MissingChapter::kRefuse);
    if (outcome.status == WriteStatus::kOk) {
      std::vector<WriteOutcome> committed = writer.Commit();
      outcome = committed.empty() ? WriteOutcome{} : committed.front();
    }
    if (outcome.status != WriteStatus::kOk) {
      return platform::Error{0, outcome.error.empty() ? "cannot write it" : outcome.error};
    }
    return TimeBack(folder, step);
  }

  // Removes the run `stamp` of the folder's backup: what is left in its folder (the second
  // names of old files already in place), the folder, then the list, last, so that an undo
  // stopped before it is finished by the next one.
  static void DropRun(Folder& folder, const std::string& stamp) {
    platform::Folder stamp_folder;
    const FileError opened = stamp_folder.Open(Join(folder.root.path(), stamp));
    if (opened == 0) {
      std::vector<std::string> left;
      stamp_folder.ListNames([&](const std::string& name) { left.push_back(name); });
      for (const std::string& name : left) stamp_folder.Remove(name);
      stamp_folder.Close();
      // Still there: the list stays too, so that the next undo finds the run and removes it.
      if (folder.root.RemoveFolder(stamp) != 0) return;
    } else if (opened != ENOENT) {
      return;
    }
    folder.root.Remove(stamp + std::string(kListSuffix));
  }

  // The run's backup goes once every old chapter is back, with the lists passed over that
  // held no run; the backup folder itself goes with its last run.
  static void DropBackup(Folder& folder, bool with_run) {
    folder.stamp_folder.Close();
    if (with_run && !folder.plan.stamp.empty()) DropRun(folder, folder.plan.stamp);
    for (const std::string& stamp : folder.plan.skipped) DropRun(folder, stamp);
    folder.root.Flush();
    bool empty = true;
    folder.root.ListNames([&](const std::string&) { empty = false; });
    if (empty) {
      folder.root.Close();
      folder.run_folder->handle.RemoveFolder(std::string(kBackupFolderName));
    }
  }
};

BackupUndo::BackupUndo() : impl_(std::make_unique<Impl>()) {}

BackupUndo::~BackupUndo() = default;

const BackupUndo::FolderPlan& BackupUndo::Look(const std::string& folder) {
  auto looked = std::make_unique<Impl::Folder>();
  looked->plan.folder = folder;
  impl_->Plan(*looked);
  looked->LetGo();
  impl_->looked.push_back(std::move(looked));
  return impl_->looked.back()->plan;
}

std::vector<BackupUndo::FolderResult> BackupUndo::Restore(const std::atomic<bool>* stop) {
  std::vector<FolderResult> results;
  for (const auto& folder : impl_->looked) {
    const FolderPlan& plan = folder->plan;
    if (!plan.readable || !plan.problems.empty()) return results;
  }
  // Chapters whose old content is not in their backup are looked at once more when every
  // folder is done: another name of the same file may have been put back meanwhile.
  struct Missing {
    std::size_t result;
    const Planned* step;
  };
  std::vector<Missing> missing;
  bool stopped = false;
  for (const auto& folder : impl_->looked) {
    if (stopped) break;
    if (folder->plan.stamp.empty() && folder->plan.skipped.empty()) continue;
    FolderResult& result = results.emplace_back();
    result.folder = folder->plan.folder;
    result.stamp = folder->plan.stamp;
    result.skipped = folder->plan.skipped;
    // In hand again, one folder at a time.
    const platform::Result<void> taken = folder->Take();
    FileError error = taken ? folder->root.Open(Join(result.folder, kBackupFolderName)) : 0;
    if (error == 0 && taken && !result.stamp.empty()) {
      error = folder->stamp_folder.Open(Join(folder->root.path(), result.stamp));
      if (error == ENOENT) error = 0;
    }
    if (!taken || error != 0) {
      const std::string why = !taken ? taken.error().text : ErrorText("cannot open its backup", error);
      for (const Planned& step : folder->steps)
        if (step.step == Step::kPutBack || step.step == Step::kCopyBack)
          result.failures.push_back({Join(result.folder, step.entry.name), why});
      folder->LetGo();
      continue;
    }
    for (const Planned& step : folder->steps) {
      if (stop != nullptr && stop->load()) {
        result.stopped = stopped = true;
        break;
      }
      platform::Result<void> done;
      switch (step.step) {
        case Step::kNothing:
          break;
        case Step::kPutBack:
          done = impl_->PutBack(*folder, step);
          if (done) ++result.restored;
          break;
        case Step::kCopyBack:
          done = Impl::CopyBack(*folder, step);
          if (done) ++result.restored;
          break;
        case Step::kAlreadyBack:
          ++result.already_back;
          break;
        case Step::kTimeBack:
          done = Impl::TimeBack(*folder, step);
          if (done) ++result.already_back;
          break;
        case Step::kMissing:
          missing.push_back({results.size() - 1, &step});
          break;
      }
      if (!done) result.failures.push_back({Join(result.folder, step.entry.name), done.error().text});
    }
    // The chapters put back are durable only once their folder is: a flush that fails keeps
    // the backup, as a flush that fails after a run's swaps is the run's failure.
    FileError flushed = InjectedFault(WriteStep::kFlushFolder, result.folder);
    if (flushed == 0) flushed = folder->run_folder->handle.Flush();
    if (flushed != 0) {
      result.failures.push_back(
          {result.folder, ErrorText("the chapters put back cannot be made durable; the backup stays", flushed)});
    }
    // A run whose old chapters could not all be put back stays, to be tried again; one whose
    // only gaps are old contents that are gone has nothing more to give.
    if (!result.stopped && InjectedFault(WriteStep::kDropBackup, result.folder) == 0) {
      Impl::DropBackup(*folder, result.failures.empty());
    }
    folder->LetGo();
  }
  for (const Missing& item : missing) {
    FolderResult& result = results[item.result];
    platform::Folder chapters;
    platform::FileStatus now;
    if (chapters.Open(result.folder) != 0 || chapters.StatusOf(item.step->entry.name, now) != 0 ||
        !Impl::StillWhatTheRunWrote(chapters, item.step->entry, now)) {
      continue;  // put back through another of its names
    }
    result.missing.push_back(
        {Join(result.folder, item.step->entry.name), "its old content is not in " + std::string(kBackupFolderName) +
                                                         " (removed from there?); it still holds what the run wrote"});
  }
  return results;
}

}  // namespace velmora::files
