// SPDX-License-Identifier: MIT
// The folders of a run: locked, repaired after a killed run, and asked whether a chapter in
// them can be rewritten.
#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>
#include <vector>

#include "files/run_folders.h"
#include "files/staging.h"
#include "files/taken_folders.h"

namespace velmora::files {

using platform::ErrorText;
using platform::FileError;

namespace {

platform::Error BusyFolder() { return {EWOULDBLOCK, "another run is working in this folder"}; }

// No system gives a negative error code.
constexpr int kReplacedFolder = -2;

platform::Error ReplacedFolder() {
  return {kReplacedFolder, "its folder was replaced during the run, by a link or another folder"};
}

}  // namespace

bool IsBusy(const platform::Error& error) { return error.code == EWOULDBLOCK; }

bool IsReplaced(const platform::Error& error) { return error.code == kReplacedFolder; }

RunFolder& TakenFolders::Get(const std::string& directory, const platform::FileIdentity* listed) {
  auto found = folders_.find(directory);
  if (found != folders_.end()) return *found->second;
  // The same folder under another spelling ("n" and "./n", or reached through a link to a
  // chapter beside it) is the one this run already holds: locking it a second time would
  // refuse the run its own folder.
  platform::FileStatus status;
  if (platform::StatusOfPath(directory, /*follow_links=*/true, status) == 0) {
    for (const auto& held : taken_) {
      if (held->handle.is_open() && held->status.identity == status.identity &&
          (listed == nullptr || status.identity == *listed)) {
        held->spellings.push_back(directory);
        return *folders_.emplace(directory, held.get()).first->second;
      }
    }
  }
  auto folder = std::make_unique<RunFolder>();
  folder->path = directory;
  folder->spellings.push_back(directory);
  Open(*folder, listed);
  RunFolder& opened = *taken_.emplace_back(std::move(folder));
  folders_.emplace(directory, &opened);
  return opened;
}

RunFolder* TakenFolders::Find(const std::string& directory) {
  const auto found = folders_.find(directory);
  return found == folders_.end() ? nullptr : found->second;
}

void TakenFolders::CloseIdle(const std::function<bool(const platform::FileIdentity&)>& needed) {
  std::erase_if(taken_, [&](const std::unique_ptr<RunFolder>& folder) {
    if (folder->staged.load() != 0) return false;
    // A folder that could not be taken is forgotten too: asked for again, it is tried again.
    if (folder->handle.is_open() && needed(folder->status.identity)) return false;
    if (folder->on_close) folder->on_close();
    for (const std::string& spelling : folder->spellings) folders_.erase(spelling);
    return true;
  });
}

void TakenFolders::Open(RunFolder& folder, const platform::FileIdentity* listed) {
  FileError error = folder.handle.Open(folder.path);
  if (error == 0) error = folder.handle.Status(folder.status);
  if (error != 0) {
    folder.taken = platform::FileFailure("cannot open the folder", error);
    folder.handle.Close();
    return;
  }
  // Its path leads elsewhere by now: nothing there is the run's to lock, repair or read.
  if (listed != nullptr && folder.status.identity != *listed) {
    folder.taken = ReplacedFolder();
    folder.handle.Close();
    return;
  }
  const platform::LockResult lock = folder.handle.TryLock();
  if (lock == platform::LockResult::kBusy) {
    folder.taken = BusyFolder();
    folder.handle.Close();
    return;
  }
  // A file system without advisory locks (some network file systems) is worked on
  // unlocked; what may be another run's is then left alone.
  folder.locked = lock == platform::LockResult::kLocked;
  folder.taken = {};
  Scan(folder);
}

void TakenFolders::Scan(RunFolder& folder) {
  std::vector<std::string> names;
  folder.handle.ListNames([&](const std::string& name) {
    if (IsStagingFileName(name)) names.push_back(name);
  });
  if (names.empty()) return;

  // Only what carries this program's mark is taken for a leftover: a record whole with its
  // checksum, or a file whose digits are bound to its own file number (staging.h). Anything
  // else that merely looks like one is the user's, and stays.
  auto marked = [&](const std::string& name) {
    platform::FileStatus status;
    return folder.handle.StatusOf(name, status) == 0 && status.kind == platform::FileKind::kRegular &&
           CarriesMark(StagingDigits(name), status.identity.inode);
  };
  const bool repair = use_ == Use::kWrite && folder.locked;
  std::set<std::string> kept;  // digits of records (and their copies) that must stay
  std::set<std::string> ours;  // names shown to be leftovers of this program
  for (const std::string& name : names) {
    if (!name.ends_with(kRecordSuffix)) {
      if (marked(name)) ours.insert(name);
      continue;
    }
    const std::string digits(StagingDigits(name));
    PendingRecord record;
    const platform::Result<bool> read = ReadRecord(folder.handle, name, record);
    if (!read) {
      // What it says is unknown (another user's record, a passing lack of file handles): the
      // record and its copy stay, and the chapter they are bound to is left as it is.
      kept.insert(digits);
      KeepUnread(folder, name, read.error().text);
      continue;
    }
    if (!read.value()) {
      // Cut short: the rewrite never began. It is this program's when its copy is.
      if (marked(StagingName(digits, kCopySuffix))) ours.insert(name);
      continue;
    }
    ours.insert(name);
    const std::string chapter = folder.path + platform::kPathSeparator + record.name;
    if (!repair) {
      folder.unfinished.insert(record.inode);
      kept.insert(digits);
      continue;
    }
    const platform::Result<Finish> finished =
        FinishRecorded(folder.handle, record, StagingName(digits, kCopySuffix), chapter);
    if (finished) {
      if (finished.value() == Finish::kFinished) repairs_.push_back({chapter, true, {}});
      continue;
    }
    repairs_.push_back({chapter, false, finished.error().text});
    // Refused: the chapter stays as it is; the record goes, the new content is set aside.
    if (IsRefusal(finished.error())) continue;
    folder.unfinished.insert(record.inode);
    kept.insert(digits);
  }
  if (!repair) return;
  bool removed_any = false;
  // Records go first, so that a crash from here on never leaves a record without its copy.
  for (const bool records : {true, false}) {
    for (const std::string& name : names) {
      if (name.ends_with(kRecordSuffix) != records || !ours.contains(name) ||
          kept.contains(std::string(StagingDigits(name)))) {
        continue;
      }
      if (folder.handle.Remove(name) == 0) {
        removed_any = true;
        removed_.push_back(folder.path + platform::kPathSeparator + name);
      }
    }
    if (records && removed_any) folder.handle.Flush();
  }
  if (removed_any) folder.handle.Flush();
}

void TakenFolders::KeepUnread(RunFolder& folder, const std::string& record_name, const std::string& why) {
  // The chapter is the file whose number the record's digits carry (the copy carries its
  // own too): found by the mark, as a record that cannot be read cannot name it. Each file
  // is named once, by its first name.
  const std::string_view digits = StagingDigits(record_name);
  std::map<std::uint64_t, std::string> chapters;
  folder.handle.ListNames([&](const std::string& name) {
    platform::FileStatus status;
    if (!IsStagingFileName(name) && folder.handle.StatusOf(name, status) == 0 &&
        status.kind == platform::FileKind::kRegular && CarriesMark(digits, status.identity.inode)) {
      auto [at, added] = chapters.emplace(status.identity.inode, name);
      if (!added && name < at->second) at->second = name;
    }
  });
  for (const auto& [inode, name] : chapters) folder.unfinished.insert(inode);
  // As for a record that can be read: reported by a run that would have repaired it.
  if (use_ != Use::kWrite || !folder.locked) return;
  if (chapters.empty()) {
    repairs_.push_back({folder.path + platform::kPathSeparator + record_name, false, why, /*record_unread=*/true});
  }
  for (const auto& [inode, name] : chapters) {
    repairs_.push_back({folder.path + platform::kPathSeparator + name, false, why, /*record_unread=*/true});
  }
}

const std::string& TakenFolders::RealPath(RunFolder& folder) {
  if (!folder.real_path) {
    std::string resolved;
    folder.real_path = platform::ResolvePath(folder.path, resolved) == 0 ? resolved : folder.path;
  }
  return *folder.real_path;
}

FileError TakenFolders::WriteDenial(RunFolder& folder) {
  if (!folder.write_denial) folder.write_denial = folder.handle.WriteDenial();
  return *folder.write_denial;
}

bool TakenFolders::GivesNewFilesAnAcl(RunFolder& folder) {
  if (!folder.gives_acl) folder.gives_acl = folder.handle.GivesNewFilesAnAcl();
  return *folder.gives_acl;
}

namespace {

// Old contents removed at once. A single thread waits for each freed block range in turn and
// measured hardly faster than removing them in the commit; a few side by side keep the
// disk's queue full. On 20,000 chapters of 2 KB, on a virtual disk busy with other work
// (medians of 7): 62 s removing in the commit, 54 s with one thread, 12.6 s with two, 9.5 s
// with four; eight did no better than four on a disk held in memory.
constexpr std::size_t kRemovalThreads = 4;

}  // namespace

TakenFolders::TakenFolders(Use use) : use_(use), removal_(kRemovalThreads) {}

bool TakenFolders::Holds(const platform::FileIdentity& identity) const {
  return std::any_of(taken_.begin(), taken_.end(), [&](const std::unique_ptr<RunFolder>& held) {
    return held->handle.is_open() && held->status.identity == identity;
  });
}

void TakenFolders::RemoveLater(const platform::Folder& folder, std::string name) {
  removal_.Remove(folder, std::move(name));
}

void TakenFolders::WaitForRemovals() { removal_.Wait(); }

RunFolders::RunFolders(Use use) : taken_(std::make_unique<TakenFolders>(use)) {}

RunFolders::~RunFolders() = default;

platform::Result<FileIdentity> RunFolders::Probe(const std::string& directory) {
  platform::Folder folder;
  platform::FileStatus status;
  FileError failure = folder.Open(directory);
  if (failure == 0) failure = folder.Status(status);
  if (failure != 0) return platform::FileFailure("cannot open the folder", failure);
  // Held by this run already: its lock would refuse the run its own folder.
  if (taken_->Holds(status.identity)) return status.identity;
  if (folder.TryLock() == platform::LockResult::kBusy) return BusyFolder();
  return status.identity;  // the lock goes with the folder, closed here
}

void RunFolders::CloseIdle(const std::function<bool(const FileIdentity& folder)>& needed) {
  taken_->WaitForRemovals();
  taken_->CloseIdle(needed);
}

std::size_t RunFolders::open_count() const { return taken_->open_count(); }

platform::Result<void> RunFolders::TakeFolder(const std::string& directory, const FileIdentity* listed) {
  const RunFolder& folder = taken_->Get(directory, listed);
  // Held already under this spelling: the folder it stood for then.
  if (folder.taken && listed != nullptr && folder.status.identity != *listed) return ReplacedFolder();
  return folder.taken;
}

const platform::Folder* RunFolders::Held(const std::string& directory) {
  const RunFolder* folder = taken_->Find(directory);
  return folder != nullptr && folder->taken && folder->handle.is_open() ? &folder->handle : nullptr;
}

bool RunFolders::LiesInside(const std::string& target, const std::string& directory) {
  const std::string& real = taken_->RealPath(taken_->Get(directory));
  if (real == platform::kRootFolder) return true;
  return target == real || (target.starts_with(real) && target[real.size()] == platform::kPathSeparator);
}

std::optional<WriteOutcome> RunFolders::WhyNotWritable(const FileSnapshot& file) {
  auto refuse = [&](WriteStatus status, std::string why, int code = 0) {
    WriteOutcome outcome;
    outcome.path = file.target;
    outcome.status = status;
    outcome.error = std::move(why);
    outcome.code = code;
    return outcome;
  };
  RunFolder& folder = taken_->Get(platform::FolderOfPath(file.target));
  if (!folder.taken) return refuse(WriteStatus::kFailed, folder.taken.error().text, folder.taken.error().code);
  if (folder.unfinished.contains(file.identity.inode)) {
    return refuse(WriteStatus::kFailed, "an interrupted rewrite of it is not finished; the next run finishes it");
  }
  // A chapter marked read-only stays as it is, also for a process that could write it anyway.
  if ((file.mode & 0222) == 0) return refuse(WriteStatus::kReadOnly, "read-only");
  // Replacing a file needs only the folder's permission; never replace a file the user could
  // not have written.
  if (const FileError denial = platform::WriteDenial(file.target, file); denial != 0) {
    return refuse(WriteStatus::kFailed, ErrorText("not writable", denial), denial);
  }
  // The new content, or the copy an in-place rewrite keeps, is made in the folder.
  if (const FileError denial = taken_->WriteDenial(folder); denial != 0) {
    return refuse(WriteStatus::kFailed, ErrorText("the folder is not writable", denial), denial);
  }
  // A chapter with several links is rewritten in its own bytes and keeps all of that.
  if (file.links == 1) {
    if (const platform::Result<void> kept = platform::CanKeepMetadata(file, file.attributes, folder.status); !kept) {
      return refuse(WriteStatus::kFailed, kept.error().text, kept.error().code);
    }
  }
  return std::nullopt;
}

TakenFolders& RunFolders::taken() { return *taken_; }

const std::vector<RunFolders::Repair>& RunFolders::repairs() const { return taken_->repairs(); }

const std::vector<std::string>& RunFolders::removed_leftovers() const { return taken_->removed(); }

}  // namespace velmora::files
