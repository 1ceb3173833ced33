// SPDX-License-Identifier: MIT
// Reading a chapter file whole and writing it back in place without ever losing its bytes.
//
// What a rewrite promises: after anything (a kill, a full disk, a power cut, another program,
// a second run) a chapter reads as its old bytes or as its new bytes. A chapter is replaced by
// a complete, flushed new file in one rename; a chapter with several hard links, which must
// stay one file, is rewritten in place only after a complete, flushed copy of its new content
// and a record of the rewrite are on disk, and the next run that takes its folder finishes
// that rewrite before anything else. A chapter that cannot get either is left alone and
// reported; nothing falls back to an unprotected write.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace velmora::files {

enum class ReadStatus {
  kOk,
  kUnreadable,  // missing, access denied, or a read error part way
  kHoldsNul,    // a NUL byte: not a text in a single-byte-based code page; left untouched
  kTooLarge,    // larger than the run may hold in memory; not read
  kChanged,     // changed while it was being read (another program is still writing it)
};

// Which file was read, so that a caller can tell the same file met again under another name
// (a hard link, a symbolic link, a repeated path) without looking it up once more.
using FileIdentity = platform::FileIdentity;

// What a read saw of a chapter file: its status (identity, size, times, mode, owner, links).
// Its rewrite keeps the owner, the mode and the extended attributes seen here, and is refused
// when the file is no longer the one seen here.
struct FileSnapshot : platform::FileStatus {
  std::string target;  // the file itself: the listed path, or a symbolic link's final target
  // Every extended attribute the file has (user.*, the POSIX access ACL, ...), name and value.
  platform::FileAttributes attributes;
};

// Where a listed chapter's bytes live.
struct ChapterLocation {
  std::string target;     // the path itself, or the final target of a symbolic link
  bool via_link = false;  // the path is a symbolic link
  std::string error;      // set when the path cannot be opened or its link cannot be resolved
  platform::File file;    // the chapter opened for reading, when it is no link
};

// Opens `path` for reading without following a link, which is the whole lookup of a chapter
// that is no link; a symbolic link is resolved to its final target instead (opened when read).
ChapterLocation LocateChapter(const std::string& path);

// The folder part of a native path: "." for a bare name, "/" for a name at the root.
std::string FolderOfPath(const std::string& path);

struct ChapterRead {
  ReadStatus status = ReadStatus::kUnreadable;
  std::string bytes;  // the whole content when kOk
  std::string error;  // why, when not kOk
  // Set whenever the file could be opened and looked at (also when it holds a NUL byte or
  // is too large).
  std::optional<FileSnapshot> file;
};

// No limit on the size of a chapter read.
inline constexpr std::uint64_t kNoSizeLimit = ~std::uint64_t{0};

// Reads the chapter at `location` whole, through the file it holds open if any. A file larger
// than `max_bytes` is not read (kTooLarge); a file whose length moved while it was read is
// kChanged (any other change made while it was read shows in its times, which its rewrite
// compares before it is committed). A file that cannot be held in memory is kTooLarge too.
ChapterRead ReadChapterFile(ChapterLocation location, std::uint64_t max_bytes = kNoSizeLimit);
// `path` is native path bytes.
ChapterRead ReadChapterFile(const std::string& path);

// How large a chapter a run may read: a third of the memory available now, the room left
// under a control group's limit included (a rewrite holds the chapter and its new text,
// which can be twice as long), at least 64 MiB.
std::uint64_t ChapterSizeLimit();

// The classic pair: the text up to the first NUL (empty on any failure), and a whole-file
// rewrite that reports success. WriteChapterText is crash-safe and flushes on its own.
std::string ReadChapterText(const std::string& path);
bool WriteChapterText(const std::string& path, std::string_view text);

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
};

// Names of the files a run keeps beside the chapters while it writes: ".velmora-" followed
// by 16 lowercase hexadecimal digits and ".tmp" (a new content being put in place, or an old
// one being removed), ".copy" (the new content of an in-place rewrite) or ".pending" (the
// record of that rewrite). Their length never depends on a chapter's name. A listing never
// shows them as chapters; the next run in the folder removes or finishes those that carry
// this program's mark (a whole record, or digits bound to the file's own number).
bool IsStagingFileName(std::string_view name);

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
  enum class Take { kTaken, kBusy, kUnavailable };
  struct Repair {
    std::string path;  // the chapter whose interrupted rewrite was met
    bool finished = false;
    std::string detail;  // why it could not be finished
  };

  explicit RunFolders(Use use = Use::kWrite);
  ~RunFolders();
  RunFolders(const RunFolders&) = delete;
  RunFolders& operator=(const RunFolders&) = delete;

  // Takes `directory` (native path bytes) for this run; taking it again costs a lookup.
  // kBusy: another run holds it. kUnavailable: it cannot be opened (`error` says why). A
  // file system without advisory locks is taken unlocked and repaired nothing.
  Take TakeFolder(const std::string& directory, std::string* error = nullptr);

  // Looks whether `directory` could be taken now, without taking it: kBusy when another run
  // holds it, kUnavailable when it cannot be opened; `identity` is the folder's. Nothing is
  // held afterwards, so a library of any size can be looked over before its first chapter.
  Take Probe(const std::string& directory, FileIdentity& identity, std::string* error = nullptr);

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

 private:
  friend class ChapterWriter;
  friend class BackupUndo;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class RunBackup;

// Whether staging may create a chapter that is not there. A batch run refuses: a chapter that
// vanished after it was read stays gone. A plain write to a path that does not exist creates it.
enum class MissingChapter { kCreate, kRefuse };

// How many chapters one group may stage: each keeps its new content in an open file until
// the commit. Raises the soft limit on open files to the hard limit once, and leaves room
// for two groups (one committing while the next is staged) and for everything else.
std::size_t StagedFilesLimit();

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

// Failure injection for tests of the write path. When a hook is set, the writer asks it at
// each step named here; a non-zero errno value makes that step fail with that error, except
// at kRemoveOld and kFinish, where it leaves the run's files as a crash there would. The hook
// may also act on the file (append to it, remove it) to play another program, or end the
// process to play a crash.
//   kExamine      in Stage, before the chapter is looked at
//   kCreateTemp   before the file for the new content is created
//   kWriteTemp    before the new content is written to it
//   kFlush        before the group's flush
//   kLink         in Commit, after the chapter was checked, before the new content gets a name
//   kRename       before the new content is swapped with the chapter
//   kKeepOld      with a backup, before the old content gets its name in the backup
//   kSwap         the swap itself (ENOTSUP plays a file system that cannot swap)
//   kRemoveOld    after the swap, before the old content is removed
//   kRecord       before the record of an in-place rewrite is written
//   kWriteInPlace after each piece (1 MiB) of an in-place rewrite: the chapter is then torn
//   kFinish       after an in-place rewrite, before its record and copy are removed
//   kFlushFolder  after the swaps, before each folder that took new content is flushed
// and in an undo (files/backup.h), where a fault leaves things as a crash there would:
//   kPutBack      before a chapter's old content is put back
//   kDropKept     after a chapter's old file took its name back, before the backup's name goes
//   kDropBackup   before a folder's backup of the run is removed
// Not meant for concurrent use: set it in a test, clear it (nullptr) afterwards.
enum class WriteStep {
  kExamine,
  kCreateTemp,
  kWriteTemp,
  kFlush,
  kLink,
  kRename,
  kKeepOld,
  kSwap,
  kRemoveOld,
  kRecord,
  kWriteInPlace,
  kFinish,
  kFlushFolder,
  kPutBack,
  kDropKept,
  kDropBackup,
};
using WriteFaultHook = std::function<int(WriteStep step, const std::string& path)>;
void SetWriteFaultHookForTesting(WriteFaultHook hook);

}  // namespace velmora::files
