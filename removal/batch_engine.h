// SPDX-License-Identifier: MIT
// The batch run shared by the window's batch command and the command-line tool: every
// listed chapter is read, cleaned and rewritten crash-safely, one after the other.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/backup.h"
#include "files/chapter_read.h"
#include "files/run_folders.h"
#include "text/chapter_cleaner.h"

namespace velmora::removal {

enum class FileStatus {
  kRewritten,  // rewritten with its cleaned content (in a dry run: would be)
  // Cleaning gives its bytes back as they are: not written at all (no new file, its times
  // kept, nothing kept in a backup). A dry run reports such a chapter as kRewritten with no
  // change, as its preview shows.
  kUnchanged,
  kHoldsNul,     // holds a NUL byte: not a text, left untouched
  kUnreadable,   // gone since the listing, access denied, or a read error part way
  kReadOnly,     // no write permission bit set, left as it is
  kWriteFailed,  // the rewrite failed; the chapter keeps its original bytes
  kTooLarge,     // larger than the run can hold in memory; not read
  kChanged,      // changed by another program after it was read (or while): left as it is
  kOutsideLink,  // a symbolic link to a file outside the novel folder: left alone
  kNotReached,   // the run was stopped before this chapter
  // UTF-8 beside bytes of another encoding: there is no telling what to convert; untouched
  kMixedEncodings,
  // A pattern ad took more than its match limits on this chapter: left untouched
  kPatternOverLimit,
  // Big5 or GBK, too short or too mixed to tell which: never rewritten under a guess; untouched
  kUnclearEncoding,
};

// What each status is called in the reports, and how a run is summed up: removal/run_report.h.

struct FileOutcome {
  std::size_t index = 0;  // position in the list of paths
  FileStatus status = FileStatus::kUnreadable;
  std::size_t replacements = 0;     // occurrences replaced (in a dry run: that would be)
  bool conversion_changes = false;  // dry run only: the width conversion alone changes the text
  std::string reason;               // why, when not rewritten (English, for logs and velmora-batch)
  int code = 0;  // the system's code (an errno value) behind `reason`, when a call failed; 0 otherwise
  std::optional<encoding::ChapterEncoding> encoding;  // once the chapter was read
};

// A chapter of a dry run, cleaned but not written: what a preview shows of it.
struct PreviewedChapter {
  std::size_t index = 0;      // position in the list of paths
  std::string_view original;  // the chapter's bytes
  const text::CleanDetails& details;
};

struct BatchOptions {
  bool dry_run = false;  // read and clean, write nothing
  // Also rewrite chapters that are symbolic links to files outside the novel folder (the
  // folder of the listed path; anything below it counts as inside).
  bool follow_links = false;
  // Set from another thread or a signal handler: the run stops after the chapter in hand,
  // commits what it has staged and reports the rest as not reached.
  const std::atomic<bool>* stop = nullptr;
  // Keeps every replaced chapter's old content there (files/backup.h); a chapter whose old
  // content cannot be kept is left as it is. Not for a dry run.
  files::RunBackup* backup = nullptr;
  // Chapters larger than this are not read (kTooLarge); 0: ChapterSizeLimit() when the run starts.
  std::uint64_t max_chapter_bytes = 0;
  // A group of staged rewrites is committed (one flush for all of them) once it holds this
  // many chapters or this many bytes. Fewer, larger groups flush less often; with
  // overlapping commits, smaller byte groups let the flush of one group run while the next
  // is staged. Measured on ext4 over a virtual disk (bench/batch_bench.py): 4096 files and
  // 16 MB beat 1024 files and 64 MB on both many small and few large chapters.
  std::size_t group_max_files = 4096;
  std::size_t group_max_bytes = std::size_t{16} << 20;
  // ... or once its first chapter was staged this long ago: a run stopped or killed part way
  // (a closed console gives it about 5 s) loses no more than the last second of its work.
  std::chrono::milliseconds group_max_time{1000};
  // Commit a full group on a helper thread while the next group is staged, so that the
  // flush and the renames of one group overlap the reads and writes of the next. Nothing
  // else changes: commits still happen one at a time in list order, callbacks run on the
  // caller's thread, and the run returns only when everything is committed.
  bool overlap_commits = true;
  // Read and clean the next chapters of a folder the run has taken on a helper thread while
  // the chapter in hand is staged, so that the text work overlaps the writes. Chapters of
  // 4 MB and more, links and folders not taken are still read in turn.
  bool read_ahead = true;
};

struct BatchObserver {
  // After each chapter has been handled (read, cleaned and staged): `done` of `total`.
  std::function<void(std::size_t done, std::size_t total)> on_progress;
  // Once a chapter's outcome is final. Skips are final at once, rewrites when their group is
  // committed, so outcomes may arrive later than their progress step, yet in list order.
  std::function<void(const FileOutcome&)> on_outcome;
  // Dry run only: each chapter that would be rewritten, just before its outcome, in list
  // order. The view and the details go when the call returns.
  std::function<void(const PreviewedChapter&)> on_preview;
};

struct BatchReport {
  // Not empty when another run is working in this folder (one of the listed chapters'
  // folders): the run did nothing at all, and `outcomes` is empty.
  std::string busy_folder;
  std::vector<FileOutcome> outcomes;  // one per path, in list order
  std::size_t rewritten = 0;
  std::size_t unchanged = 0;     // read and cleaned to the same bytes: left as they were
  std::size_t replacements = 0;  // only those of chapters actually rewritten
  // Per ad (in the order of the settings), the occurrences found in every chapter that was
  // read and cleaned, rewritten or not: an ad at 0 was found nowhere.
  std::vector<std::size_t> found_per_ad;
  std::size_t not_rewritten = 0;  // skipped or failed, with their reasons
  std::size_t not_reached = 0;    // after a stop request
  bool stopped = false;
  // Rewrites of chapters with several hard links that a killed run left unfinished, met when
  // their folders were taken: finished before anything else, or not (and why).
  std::vector<files::RunFolders::Repair> repairs;
  // Files that killed runs left, removed when their folders were taken (paths).
  std::vector<std::string> removed_leftovers;
  // Folders whose path named another folder by the time the run reached them (one swapped
  // for a link during the run): none of their chapters was read or written.
  std::vector<std::string> replaced_folders;
};

// Cleans every chapter of `paths` (native path bytes) in list order with one pass each: one
// read, one width conversion, the replacement of every ad, one rewrite, unless the cleaned
// bytes are the chapter's own (kUnchanged: a clean library costs a read). First it looks at the
// folders of the listed chapters; when another run holds one of them it does nothing else.
// Then it goes novel by novel: a folder is taken (RunFolders: locked, what a killed run left
// there finished or removed) when its first chapter is reached, and closed once its last
// chapter is committed, so that the files it holds open do not grow with the library. A
// folder another run takes in between has its chapters refused, each with that reason.
// Rewrites are staged and committed in groups; a chapter that is reached again under another
// name (a hard link, a symbolic link, a repeated path) first sees the committed result of its
// earlier visit, as if every chapter had been written before the next was read. Chapters
// that cannot be rewritten keep their bytes and are reported: too large to hold, changed by
// another program since they were read, links that lead outside the novel folder, and every
// refusal of RunFolders::WhyNotWritable, which the dry run asks too. A chapter that vanishes
// while the run holds it is never created anew. The run goes on to the end, or stops after
// the chapter in hand when asked to.
BatchReport RunBatch(const std::vector<std::string>& paths, const text::CleanSettings& settings,
                     const BatchOptions& options = {}, const BatchObserver& observer = {});

// The progress bar position after chapter `done` of `total`: done * 100 / total rounded to
// the nearest whole number, halves up, computed in doubles with a 1e-12 nudge so that
// quotients such as 0.125 * 100 that land a hair below .5 still round up. N = 8 gives 13,
// 25, 38, 50, 63, 75, 88, 100; N = 3 gives 33, 67, 100. A total of 0 gives 0.
int ProgressPosition(std::size_t done, std::size_t total);

}  // namespace velmora::removal
