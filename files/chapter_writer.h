// SPDX-License-Identifier: MIT
// Crash-safe rewrites of chapter files in groups: staged into files of their own beside the
// chapters, flushed at once, then put in place. What a rewrite promises whatever happens is
// told in docs/chapter-files.md.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/chapter_read.h"
#include "files/run_folders.h"

namespace velmora::files {

class RunBackup;

// Whether staging may create a chapter that is not there. A batch run refuses: a chapter that
// vanished after it was read stays gone. A plain write to a path that does not exist creates it.
enum class MissingChapter { kCreate, kRefuse };

// Crash-safe rewrites in groups, so that one flush serves many files. Stage writes the new
// content to a file of its own in the chapter's folder (without a name where the file
// system allows it, so that nothing shows in the folder); Commit flushes everything staged
// at once, then puts each new content in place: by swapping it with the chapter in one
// rename, or, for a chapter with several hard links, by a recorded in-place rewrite. Before
// it does, it checks that the chapter is still what was read (the same file, size,
// modification and change time); a chapter that changed is left as it is (kChanged). Until
// Commit nothing visible changes; a chapter whose rewrite fails keeps its original bytes and
// no file of the run is left behind. The destructor discards whatever was staged and not
// committed.
class ChapterWriter {
 public:
  // `folders` must outlive the writer; several writers may share it, one committing on
  // another thread while the next stages. With a `backup` (files/backup.h) every chapter
  // replaced keeps its old content there, and one whose old content cannot be kept is left
  // as it is (kFailed); writers that share a backup must commit one at a time.
  explicit ChapterWriter(RunFolders& folders, RunBackup* backup = nullptr);
  ~ChapterWriter();
  ChapterWriter(const ChapterWriter&) = delete;
  ChapterWriter& operator=(const ChapterWriter&) = delete;

  // Stages the rewrite of the chapter seen in `file` (from ReadChapterFile of `path`).
  // kOk when staged; otherwise the chapter is known not to be writable and nothing was
  // staged for it.
  WriteOutcome Stage(const std::string& path, const FileSnapshot& file, std::string_view bytes);
  // Stages a write of `path` as it is now: a chapter that exists is looked at first; one
  // that does not is created by the commit (unless `missing` refuses), never over a file
  // that appeared meanwhile.
  WriteOutcome Stage(const std::string& path, std::string_view bytes, MissingChapter missing = MissingChapter::kCreate);

  // Puts every staged chapter in place; one outcome per staged chapter, in staging order.
  std::vector<WriteOutcome> Commit();

  std::size_t staged_count() const;
  std::size_t staged_bytes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A whole-file rewrite of `path` in one group of its own, which reports success; it flushes
// on its own.
bool WriteChapterText(const std::string& path, std::string_view text);

}  // namespace velmora::files
