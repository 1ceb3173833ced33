// SPDX-License-Identifier: MIT
// Keeping the old chapters of a run (velmora-batch --backup), and putting them back (--undo):
// where the old content goes, the list a run writes, and the undo that reads it. How and why
// is told in docs/chapter-files.md.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace velmora::files {

inline constexpr std::string_view kBackupFolderName = ".velmora-backup";

// A run's stamp for `time`: "YYYYMMDDTHHMMSSZ" in UTC.
std::string BackupStamp(std::chrono::system_clock::time_point time);

// Whether stamp `a` is older than stamp `b` ("...Z" < "...Z-2" < "...Z-10").
bool StampIsOlder(std::string_view a, std::string_view b);

// Whether the run `stamp` kept the old content of the chapter `name` of `folder` in that
// folder's backup (for a link into another folder, whose target's old content is kept there).
bool RunKeptChapter(const std::string& folder, const std::string& stamp, const std::string& name);

class BackupPlaces;

// Where a writing run keeps the old chapters; given to the ChapterWriters of the run.
class RunBackup {
 public:
  explicit RunBackup(std::string stamp);
  ~RunBackup();
  RunBackup(const RunBackup&) = delete;
  RunBackup& operator=(const RunBackup&) = delete;

  // The backup folders the run made or wrote into (native paths), in the order first used.
  std::vector<std::string> folders() const;

  // The places themselves, for the writer (files/backup_places.h).
  BackupPlaces& places();

 private:
  std::unique_ptr<BackupPlaces> places_;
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
    // The folder taken and its backup read, or why not: IsBusy (files/run_folders.h) when
    // another run is working in it, else the folder or its backup cannot be read.
    platform::Result<void> readable;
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
