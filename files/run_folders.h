// SPDX-License-Identifier: MIT
// The folders a run writes into: locked, repaired after a killed run, and asked whether a
// chapter in them can be rewritten; and the outcome of a chapter's rewrite. The folders
// themselves, which the writer and the undo share, are in files/taken_folders.h.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/chapter_read.h"
#include "platform/error.h"

namespace velmora::files {

enum class WriteStatus {
  kOk,
  kReadOnly,  // no write permission bit set: left as it is, also for root
  kChanged,   // no longer what was read (written, replaced or its status changed): left as it is
  kFailed,    // anything else; the chapter keeps its original bytes
};

struct WriteOutcome {
  std::string path;
  WriteStatus status = WriteStatus::kFailed;
  std::string error;
  int code = 0;  // the system's code (an errno value) of the failure; 0 when the program refused
};

// Names of the files a run keeps beside the chapters while it writes: ".velmora-" followed
// by 16 lowercase hexadecimal digits and ".tmp" (a new content being put in place, or an old
// one being removed), ".copy" (the new content of an in-place rewrite) or ".pending" (the
// record of that rewrite). Their length never depends on a chapter's name. A listing never
// shows them as chapters; the next run in the folder removes or finishes those that carry
// this program's mark (a whole record, or digits bound to the file's own number).
bool IsStagingFileName(std::string_view name);

class TakenFolders;

// Whether `error` says that another run holds the folder (its lock is held elsewhere: the
// system's code for that, EWOULDBLOCK), rather than that the folder cannot be opened.
bool IsBusy(const platform::Error& error);
// Whether `error` says that the folder is no longer the one the run listed: its path names
// another folder by now (swapped for a link to one, or for another folder). Its code is
// none the system gives.
bool IsReplaced(const platform::Error& error);

// The folders a run writes into. The first time a run takes a folder it locks it with an
// exclusive advisory lock on the folder itself (released when the run ends or dies, no lock
// file), so that two runs never work in one folder at once. A writing run then
// finishes every in-place rewrite recorded there by a run that was killed and removes every
// other file such a run left. A dry run locks too (it must not read a chapter half way
// through another run's rewrite) but repairs nothing; a chapter with an unfinished rewrite
// is then reported instead.
class RunFolders {
 public:
  enum class Use { kWrite, kLookOnly };
  struct Repair {
    std::string path;  // the chapter whose interrupted rewrite was met
    bool finished = false;
    std::string detail;  // why it could not be finished
    // The record of the rewrite could not be read (`detail` says why): it and its copy stay,
    // the chapter is left as it is. `path` is the chapter the record's mark is bound to, or
    // the record itself when no chapter carries its mark.
    bool record_unread = false;
  };

  explicit RunFolders(Use use = Use::kWrite);
  ~RunFolders();
  RunFolders(const RunFolders&) = delete;
  RunFolders& operator=(const RunFolders&) = delete;

  // Takes `directory` (native path bytes) for this run; taking it again costs a lookup.
  // The Error says why not: another run holds it (IsBusy), it cannot be opened, or it is
  // no longer the folder `listed` (when given; IsReplaced), which is then neither locked nor
  // repaired nor looked into. A file system without advisory locks is taken unlocked and
  // repaired nothing.
  platform::Result<void> TakeFolder(const std::string& directory, const FileIdentity* listed = nullptr);
  // The folder `directory` as the run holds it open, taken already under that spelling;
  // nothing when it is not (never opened here). Its chapters are opened relative to it
  // (LocateChapterIn).
  const platform::Folder* Held(const std::string& directory);

  // Looks whether `directory` could be taken now, without taking it: the folder's identity,
  // or the Error TakeFolder would give (IsBusy when another run holds it). Nothing is held
  // afterwards, so a library of any size can be looked over before its first chapter.
  platform::Result<FileIdentity> Probe(const std::string& directory);

  // Closes every folder taken for this run that holds no uncommitted rewrite and that
  // `needed` (asked with the folder's identity) does not want any more; its lock goes with
  // it, and a later TakeFolder takes it anew (and repairs it again). So a run over a whole
  // library holds a number of folders that does not grow with the library. Call it while no
  // commit is in progress.
  void CloseIdle(const std::function<bool(const FileIdentity& folder)>& needed);
  // How many folders the run holds now.
  std::size_t open_count() const;

  // Whether `target` (a final target, as in FileSnapshot) lies inside `directory`, both
  // resolved through their links: the folder itself or any folder below it.
  bool LiesInside(const std::string& target, const std::string& directory);

  // The one decision, for the dry run and the real run alike, whether the chapter seen in
  // `file` can be rewritten: nothing when it can; otherwise its status and why not. Its
  // folder is taken on the way. Refused: a chapter with no write permission bit (kReadOnly,
  // also for root); one the user may not write; one whose folder is held by another run, is
  // not writable (no copy of the new content can be made there) or holds an unfinished
  // rewrite of it; a chapter with one link whose owner or group the new file could not get,
  // or one of whose extended attributes (beyond user.*, the access ACL and the security
  // label) it could not get without privileges.
  std::optional<WriteOutcome> WhyNotWritable(const FileSnapshot& file);

  // What taking folders met of interrupted in-place rewrites, in the order met.
  const std::vector<Repair>& repairs() const;
  // The files left by killed runs that taking folders removed (paths), in the order met:
  // only those that carry this program's mark; a file that merely looks like one stays.
  const std::vector<std::string>& removed_leftovers() const;

  // The folders themselves, for the writer and the undo of this run (files/taken_folders.h).
  TakenFolders& taken();

 private:
  std::unique_ptr<TakenFolders> taken_;
};

}  // namespace velmora::files
