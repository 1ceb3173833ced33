// SPDX-License-Identifier: MIT
// Inside the chapter files: what the reader, the run's folders and the writer share. The
// files a run keeps beside the chapters, the record of an in-place rewrite, the rewrite in
// place itself, and the failure injection of the tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/chapter_read.h"
#include "files/write_faults.h"
#include "platform/files.h"

namespace velmora::files {

// Whether `now` is still the file seen in `seen`: the same file, size, modification time,
// mode and owner, and the same status change time unless `with_change_time` is false (a
// rename of the file itself moves that time; the mode and owner then stand in for it).
bool StillAsSeen(const platform::FileStatus& now, const platform::FileStatus& seen, bool with_change_time);

// Staging file names: ".velmora-" + 16 hexadecimal digits + a kind.
inline constexpr std::string_view kTempSuffix = ".tmp";
inline constexpr std::string_view kCopySuffix = ".copy";
inline constexpr std::string_view kRecordSuffix = ".pending";

// 16 random hexadecimal digits.
std::string RandomDigits();

// The digits of a file the run leaves in a chapter's folder carry the mark that tells the
// next run it was this program's: a random salt (4 digits), then two 6-digit hashes of it
// with the file numbers (inodes) of the two files the name may hold, the new content and
// the chapter it replaces (0 when there is none; a swap leaves the old chapter under the
// name). A file of the user's that merely looks like a leftover carries no such mark and
// stays.
std::string MarkedDigits(std::uint64_t new_inode, std::uint64_t old_inode);
// Whether the file numbered `inode` carries the mark of the digits `digits`.
bool CarriesMark(std::string_view digits, std::uint64_t inode);
std::string StagingName(std::string_view digits, std::string_view suffix);
// The 16 digits of a staging name.
std::string_view StagingDigits(std::string_view name);

// The record of an in-place rewrite, written (and flushed) after the complete copy of the new
// content and before the chapter's first byte changes. It names the chapter (in the record's
// folder) and the file it was (inode), and says what the rewrite may overwrite and with what:
// the old content's size, times and checksum and the new content's size and checksum, so that
// a repair never overwrites a chapter that changed after the run was killed. A checksum of the
// record tells a whole record from one cut short by a crash, which the rewrite never went past.
struct PendingRecord {
  std::string name;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;  // of the new content
  // What the record says of the contents; false for a record of the first format, which named
  // only the new size (the repair then finishes the rewrite as that format's run did).
  bool knows_contents = false;
  std::uint64_t new_checksum = 0;
  std::uint64_t old_size = 0;
  std::int64_t old_modified_ns = 0;
  std::int64_t old_changed_ns = 0;
  std::uint64_t old_checksum = 0;
  // The checksum of each block of kRecordBlock bytes of the old content (the last one may be
  // shorter): what lies past the point a killed rewrite reached must still be old.
  std::vector<std::uint64_t> old_blocks;
  // The checksum of the old bytes from the new content's end to the end of that block (none
  // when it ends on a block boundary or past the old content): what a rewrite that wrote every
  // piece but was killed before it cut the chapter leaves there. False for a record of the
  // second format, which did not say; the repair then refuses that state.
  bool knows_tail = false;
  std::uint64_t old_tail_checksum = 0;
};

inline constexpr std::size_t kRecordBlock = 4096;

// The record's fields that say what the rewrite of `old_bytes` by `new_bytes` may overwrite.
void DescribeContents(PendingRecord& record, std::string_view old_bytes, std::string_view new_bytes);

// The checksum of a content, as the records and the backup lists keep it: only ever compared
// with the same chapter's bytes later, to tell a change.
std::uint64_t ContentChecksum(std::string_view bytes);

// Writes the record `name` in `folder` and makes it and every name made there before it
// durable. Gives 0 or the error; on error no record is left.
platform::FileError WriteRecord(const platform::Folder& folder, const std::string& name, const PendingRecord& record);
// Reads the record `name`: true when it is whole, false when it was read to its end and is
// not (cut short by a crash before the rewrite began, or not a record). An Error when it
// cannot be opened or read (another user's record, too many open files, an I/O error): what
// it says is then unknown, and it must stay.
platform::Result<bool> ReadRecord(const platform::Folder& folder, const std::string& name, PendingRecord& record);

// Copies `size` bytes of `source` over the start of `target` and cuts `target` there, then
// flushes it. `touched` tells whether any byte of `target`
// may have changed. The room is set aside first, so that a full disk stops the rewrite before
// its first byte rather than half way.
platform::Result<void> CopyInPlace(const platform::File& target, const platform::File& source, std::uint64_t size,
                                   const std::string& hook_path, bool& touched);

// What finishing a recorded in-place rewrite came to, when it was not refused and did not fail.
enum class Finish {
  kFinished,  // the chapter holds the new content, also when it already did (only the
              // record's removal was missing)
  kObsolete,  // the chapter is gone or is another file now: the rewrite no longer applies
};

// Finishes a recorded in-place rewrite in `folder` from its copy. The Error of a refusal has
// code 0 (IsRefusal): the chapter is neither its old content, nor its new one, nor torn
// between them by the rewrite itself (someone wrote to it since), so it is left as it is and
// the new content is kept in the folder's backup folder, which its words name. Any other
// Error is a failure, with the system's code (EIO for a copy that is not what the record
// says): the record and the copy must stay for the next run.
platform::Result<Finish> FinishRecorded(const platform::Folder& folder, const PendingRecord& record,
                                        const std::string& copy_name, const std::string& hook_path);
// Whether an Error of FinishRecorded is its refusal rather than a failure.
bool IsRefusal(const platform::Error& error);

}  // namespace velmora::files
