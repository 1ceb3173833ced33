// SPDX-License-Identifier: MIT
// Keeping the old chapters of a run (velmora-batch --backup), and putting them back (--undo).
//
// Where: beside the chapter's file, in `.velmora-backup/STAMP/` of its folder, under the
// chapter's own name; `.velmora-backup/STAMP.list` says for each what the run put in its
// place. STAMP is the time the run began, in UTC ("20240501T073012Z"), with "-2", "-3", ...
// after it when its name is taken. The list's first line holds the run's sequence in the
// folder (one more than the newest there), which orders the runs: a clock set back does not.
// The list is written under a temporary name and named once that line is on disk. The backup folder is a folder, so
// no listing ever takes it, or anything in it, for a chapter; a recursive run never takes it
// for a novel.
//
// What: the old file itself. Before the new content takes the chapter's name, the old file
// gets a second name in the backup folder; once the new content is in place, the run's own
// name for the old file goes as it always does. Nothing is copied, and the old file keeps its
// bytes, mode, owner, group, times, extended attributes and links. A chapter with several
// hard links is rewritten in its own bytes, so those are copied to the backup first (and
// flushed before the first of them changes), with the chapter's modification time. Every
// rewrite that happens has its old content kept (by a flushed copy, too, on a file system with
// neither second names nor swaps): a chapter whose old content cannot be kept
// is not rewritten.
//
// The list: one line per chapter rewritten, written and flushed with its group before any
// chapter of the group is replaced: the new content's size and checksum. So an undo, which
// reads every chapter, can tell one that still holds what the run wrote (in the file the run
// put there or in any other, as when a later run wrote the same bytes again) from one
// changed since.
//
// Undo takes the newest list of each folder that holds a run (an empty one is passed over).
// A chapter whose backup is missing was never replaced (the run stopped before it, or left it
// alone), or lost its old content (deleted by hand: named when it still holds what the run
// wrote); one whose file is its backup was swapped back or never swapped; one whose backup
// holds what the run wrote was swapped back by an undo stopped before it removed it. Every
// other chapter must still be exactly what the run wrote: otherwise (changed, replaced,
// deleted) the whole undo is refused and nothing is changed. Then each old file takes its
// name back in one swap, the new content goes, and the run's backup with it. An undo stopped
// part way is finished by the next one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/chapter_file.h"

namespace velmora::files {

inline constexpr std::string_view kBackupFolderName = ".velmora-backup";

// A run's stamp for `time`: "YYYYMMDDTHHMMSSZ" in UTC.
std::string BackupStamp(std::chrono::system_clock::time_point time);

// Whether stamp `a` is older than stamp `b` ("...Z" < "...Z-2" < "...Z-10").
bool StampIsOlder(std::string_view a, std::string_view b);

// Whether the run `stamp` kept the old content of the chapter `name` of `folder` in that
// folder's backup (for a link into another folder, whose target's old content is kept there).
bool RunKeptChapter(const std::string& folder, const std::string& stamp, const std::string& name);

// Where a writing run keeps the old chapters; given to the ChapterWriters of the run.
class RunBackup {
 public:
  explicit RunBackup(std::string stamp);
  ~RunBackup();
  RunBackup(const RunBackup&) = delete;
  RunBackup& operator=(const RunBackup&) = delete;

  // The backup folders the run made or wrote into (native paths), in the order first used.
  std::vector<std::string> folders() const;

 private:
  friend class ChapterWriter;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Putting back the old chapters of the newest backup in each folder.
class BackupUndo {
 public:
  // A chapter that stands in the way of the undo, or could not be put back.
  struct Problem {
    std::string path;  // the chapter (native)
    std::string why;
  };
  struct FolderPlan {
    std::string folder;        // native, as given
    std::string stamp;         // empty: no backup in the folder
    std::size_t chapters = 0;  // old chapters to put back
    std::vector<Problem> problems;
    // Newer lists that hold no run (a run killed before its list was whole): passed over,
    // and removed by the restore.
    std::vector<std::string> skipped;
    std::string error;  // the folder or its backup cannot be read
    bool busy = false;  // another run is working in it
  };
  struct FolderResult {
    std::string folder;
    std::string stamp;
    std::size_t restored = 0;
    // Chapters an earlier undo had put back before it was stopped, which this one finished.
    std::size_t already_back = 0;
    std::vector<std::string> skipped;  // as in the plan
    // Chapters that could not be put back: the backup stays, to try again.
    std::vector<Problem> failures;
    // Chapters that still hold what the run wrote while their old content is gone from the
    // backup: nothing can put them back.
    std::vector<Problem> missing;
    bool stopped = false;  // stopped on request before every chapter was back; the backup stays
  };

  // Each folder is taken for the undo (locked, so that no other run works there, and
  // repaired, as a writing run takes it) while it is looked at, and again while its chapters
  // are put back; in between it is let go, so that a library of any size is undone with a
  // few descriptors. What changed in between is never overwritten: each chapter is looked at
  // once more as it is put back.
  BackupUndo();
  ~BackupUndo();
  BackupUndo(const BackupUndo&) = delete;
  BackupUndo& operator=(const BackupUndo&) = delete;

  // Looks at the newest backup of `folder`: how many old chapters it would put back, and
  // every chapter changed since that run. Changes nothing.
  const FolderPlan& Look(const std::string& folder);

  // Puts back the old chapters of every folder looked at, folder after folder. Only when no
  // plan has a problem, an error or a busy folder; otherwise it changes nothing and gives
  // nothing. Once `stop` is set it stops after the chapter in hand (the next undo finishes).
  std::vector<FolderResult> Restore(const std::atomic<bool>* stop = nullptr);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::files
