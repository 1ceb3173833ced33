// SPDX-License-Identifier: MIT
#include "files/staging.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <random>
#include <utility>

#include "files/backup.h"
#include "files/run_folders.h"

namespace velmora::files {
namespace {

using platform::FileError;

WriteFaultHook& FaultHook() {
  static WriteFaultHook hook;
  return hook;
}

constexpr std::string_view kStagingPrefix = ".velmora-";
constexpr std::size_t kStagingDigits = 16;

// The first format named only the chapter, its inode and the new size; the second also says
// what the rewrite may overwrite; the third adds the old bytes that stay past the new
// content's end in its last block. All three are read.
constexpr std::string_view kRecordHeaderFirst = "velmora pending rewrite 1\n";
constexpr std::string_view kRecordHeaderSecond = "velmora pending rewrite 2\n";
constexpr std::string_view kRecordHeader = "velmora pending rewrite 3\n";
// A record of the second format grows with the chapter (16 digits per block of 4 KiB).
constexpr std::int64_t kRecordMaxBytes = std::int64_t{64} << 20;

std::uint64_t Fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
  return hash;
}

std::string CheckLine(std::string_view body) {
  char check[32];
  std::snprintf(check, sizeof check, "check %016llx\n", static_cast<unsigned long long>(Fnv1a(body)));
  return check;
}

std::string RecordText(const PendingRecord& record) {
  std::string body(kRecordHeader);
  body += "inode " + std::to_string(record.inode) + "\n";
  body += "size " + std::to_string(record.size) + "\n";
  body += "new " + std::to_string(record.new_checksum) + "\n";
  body += "old " + std::to_string(record.old_size) + " " + std::to_string(record.old_modified_ns) + " " +
          std::to_string(record.old_changed_ns) + " " + std::to_string(record.old_checksum) + "\n";
  body += "tail " + std::to_string(record.old_tail_checksum) + "\n";
  body += "blocks " + std::to_string(record.old_blocks.size()) + " ";
  for (const std::uint64_t block : record.old_blocks) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(block));
    body += digits;
  }
  body += "\n";
  body += "name " + std::to_string(record.name.size()) + " " + record.name + "\n";
  return body + CheckLine(body);
}

// Reads `key`, then a decimal number and the character `end` after it.
template <typename Number>
bool TakeField(std::string_view& text, std::string_view key, Number& value, char end) {
  if (!text.starts_with(key)) return false;
  text.remove_prefix(key.size());
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || stop == text.data() || stop == text.data() + text.size() || *stop != end) return false;
  text.remove_prefix(static_cast<std::size_t>(stop - text.data()) + 1);
  return true;
}

// Parses a whole record; false for anything else (cut short, altered, not a record).
bool ParseRecord(std::string_view text, PendingRecord& record) {
  const std::string_view whole = text;
  record.knows_tail = text.starts_with(kRecordHeader);
  record.knows_contents = record.knows_tail || text.starts_with(kRecordHeaderSecond);
  if (!record.knows_contents && !text.starts_with(kRecordHeaderFirst)) return false;
  text.remove_prefix(kRecordHeader.size());
  if (!TakeField(text, "inode ", record.inode, '\n') || !TakeField(text, "size ", record.size, '\n')) return false;
  if (record.knows_contents &&
      !(TakeField(text, "new ", record.new_checksum, '\n') && TakeField(text, "old ", record.old_size, ' ') &&
        TakeField(text, "", record.old_modified_ns, ' ') && TakeField(text, "", record.old_changed_ns, ' ') &&
        TakeField(text, "", record.old_checksum, '\n'))) {
    return false;
  }
  if (record.knows_tail && !TakeField(text, "tail ", record.old_tail_checksum, '\n')) {
    return false;
  }
  if (record.knows_contents) {
    std::uint64_t count = 0;
    if (!TakeField(text, "blocks ", count, ' ') || text.size() < count * 16 + 1 || text[count * 16] != '\n') {
      return false;
    }
    record.old_blocks.assign(count, 0);
    for (std::uint64_t k = 0; k < count; ++k) {
      const char* begin = text.data() + k * 16;
      const auto [stop, error] = std::from_chars(begin, begin + 16, record.old_blocks[k], 16);
      if (error != std::errc() || stop != begin + 16) return false;
    }
    text.remove_prefix(count * 16 + 1);
  }
  std::uint64_t length = 0;
  if (!TakeField(text, "name ", length, ' ') || text.size() < length + 1) return false;
  record.name.assign(text.substr(0, length));
  text.remove_prefix(length);
  if (!text.starts_with('\n')) return false;
  text.remove_prefix(1);
  const std::string_view body = whole.substr(0, whole.size() - text.size());
  return text == CheckLine(body) && !record.name.empty() && record.name.find('/') == std::string::npos &&
         record.name != "." && record.name != "..";
}

// Whether the old content's blocks from `first_block` on are what `bytes` holds there.
bool OldFrom(std::string_view bytes, std::uint64_t first_block, const PendingRecord& record) {
  for (std::uint64_t block = first_block; block < record.old_blocks.size(); ++block) {
    const std::uint64_t start = block * kRecordBlock;
    const std::string_view piece = bytes.substr(start, std::min<std::uint64_t>(kRecordBlock, record.old_size - start));
    if (ContentChecksum(piece) != record.old_blocks[block]) return false;
  }
  return true;
}

// Whether `bytes` is what an in-place rewrite killed part way leaves of the chapter `record`
// describes. The rewrite writes the new content from offset 0 in pieces of whole blocks, and
// the system stops a write that a kill cuts short at a block boundary, so the rewrite can
// only have stopped at a block boundary, or at the new content's end before the chapter was
// cut there. Only that is accepted: the new content up to the stop, compared byte by byte
// with the copy, and every block of the old content from the stop on, each by its checksum
// (past the new content's end, the old bytes left in its last block by their own). Anything
// else (a change just past the stop, an edit before the first byte was written, a tear
// inside a block after a power cut) was not left by the rewrite alone and is refused.
bool TornByTheRewrite(std::string_view bytes, std::string_view new_bytes, const PendingRecord& record) {
  if (record.old_blocks.size() != (record.old_size + kRecordBlock - 1) / kRecordBlock) return false;
  const auto [differs, ignored] = std::mismatch(bytes.begin(), bytes.end(), new_bytes.begin(), new_bytes.end());
  const auto same = static_cast<std::uint64_t>(differs - bytes.begin());
  const std::uint64_t new_size = new_bytes.size();
  // Longer than the old content: the rewrite went past its end, and all there is is new.
  if (bytes.size() > record.old_size) return same == bytes.size() && bytes.size() % kRecordBlock == 0;
  if (bytes.size() != record.old_size) return false;
  // The last block boundary within what is new; the old blocks from there on must all be old.
  if (OldFrom(bytes, same / kRecordBlock, record)) return true;
  // Every piece written, the chapter not yet cut: the new content whole, then the old bytes
  // past it, those of its last block told by the record's own checksum of them.
  if (!record.knows_tail || same < new_size || new_size >= record.old_size) return false;
  const std::uint64_t next_block = (new_size + kRecordBlock - 1) / kRecordBlock;
  const std::uint64_t tail_end = std::min<std::uint64_t>(next_block * kRecordBlock, record.old_size);
  return ContentChecksum(bytes.substr(new_size, tail_end - new_size)) == record.old_tail_checksum &&
         OldFrom(bytes, next_block, record);
}

// A whole number of blocks (kRecordBlock), which TornByTheRewrite relies on.
constexpr std::size_t kInPlacePiece = std::size_t{1} << 20;
static_assert(kInPlacePiece % kRecordBlock == 0);

}  // namespace

void SetWriteFaultHookForTesting(WriteFaultHook hook) { FaultHook() = std::move(hook); }

int InjectedFault(WriteStep step, const std::string& path) {
  const WriteFaultHook& hook = FaultHook();
  return hook ? hook(step, path) : 0;
}

bool StillAsSeen(const platform::FileStatus& now, const platform::FileStatus& seen, bool with_change_time) {
  return now.identity == seen.identity && now.size == seen.size && now.modified_ns == seen.modified_ns &&
         now.mode == seen.mode && now.owner == seen.owner && now.group == seen.group &&
         (!with_change_time || now.changed_ns == seen.changed_ns);
}

bool IsStagingFileName(std::string_view name) {
  if (!name.starts_with(kStagingPrefix) || name.size() < kStagingPrefix.size() + kStagingDigits) return false;
  for (char c : StagingDigits(name)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  const std::string_view suffix = name.substr(kStagingPrefix.size() + kStagingDigits);
  return suffix == kTempSuffix || suffix == kCopySuffix || suffix == kRecordSuffix;
}

std::string RandomDigits() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  char digits[kStagingDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(generator()));
  return std::string(digits, kStagingDigits);
}

namespace {

std::uint32_t MarkOf(std::uint32_t salt, std::uint64_t inode) {
  std::uint64_t mixed = inode * 0x9E3779B97F4A7C15ull ^ (std::uint64_t{salt} + 1) * 0xC2B2AE3D27D4EB4Full;
  mixed ^= mixed >> 31;
  mixed *= 0xBF58476D1CE4E5B9ull;
  mixed ^= mixed >> 29;
  return static_cast<std::uint32_t>(mixed & 0xFFFFFF);
}

}  // namespace

std::string MarkedDigits(std::uint64_t new_inode, std::uint64_t old_inode) {
  static thread_local std::mt19937 generator{std::random_device{}()};
  const std::uint32_t salt = generator() & 0xFFFF;
  char digits[kStagingDigits + 1];
  std::snprintf(digits, sizeof digits, "%04x%06x%06x", static_cast<unsigned>(salt),
                static_cast<unsigned>(MarkOf(salt, new_inode)), static_cast<unsigned>(MarkOf(salt, old_inode)));
  return std::string(digits, kStagingDigits);
}

bool CarriesMark(std::string_view digits, std::uint64_t inode) {
  std::uint32_t salt = 0, first = 0, second = 0;
  if (digits.size() != kStagingDigits || inode == 0) return false;
  const char* at = digits.data();
  if (std::from_chars(at, at + 4, salt, 16).ptr != at + 4 ||
      std::from_chars(at + 4, at + 10, first, 16).ptr != at + 10 ||
      std::from_chars(at + 10, at + 16, second, 16).ptr != at + 16) {
    return false;
  }
  const std::uint32_t mark = MarkOf(salt, inode);
  return mark == first || mark == second;
}

std::string StagingName(std::string_view digits, std::string_view suffix) {
  std::string name(kStagingPrefix);
  name += digits;
  name += suffix;
  return name;
}

std::string_view StagingDigits(std::string_view name) { return name.substr(kStagingPrefix.size(), kStagingDigits); }

FileError WriteRecord(const platform::Folder& folder, const std::string& name, const PendingRecord& record) {
  const std::string text = RecordText(record);
  platform::File file;
  if (const FileError error = folder.CreateFile(name, 0600, file); error != 0) return error;
  FileError error = file.WriteAt(0, text);
  if (error == 0) error = file.FlushData();
  if (const FileError close_error = file.Close(); error == 0) error = close_error;
  if (error == 0) error = folder.Flush();
  if (error != 0) folder.Remove(name);
  return error;
}

platform::Result<bool> ReadRecord(const platform::Folder& folder, const std::string& name, PendingRecord& record) {
  platform::File file;
  platform::FileStatus status;
  std::string text;
  FileError error = folder.OpenFile(name, platform::Access::kRead, file);
  if (error == 0) error = file.Status(status);
  if (error != 0) return platform::FileFailure("cannot read its record", error);
  // No record grows this large: not one cut short either.
  if (status.size > kRecordMaxBytes) return platform::Error{EFBIG, "its record is too large to be one"};
  if (const FileError read_error = file.ReadAll(status.size, text); read_error != 0) {
    return platform::FileFailure("cannot read its record", read_error);
  }
  return ParseRecord(text, record);
}

void DescribeContents(PendingRecord& record, std::string_view old_bytes, std::string_view new_bytes) {
  record.knows_contents = true;
  record.new_checksum = ContentChecksum(new_bytes);
  record.old_size = old_bytes.size();
  record.old_checksum = ContentChecksum(old_bytes);
  record.old_blocks.clear();
  for (std::size_t start = 0; start < old_bytes.size(); start += kRecordBlock) {
    record.old_blocks.push_back(ContentChecksum(old_bytes.substr(start, kRecordBlock)));
  }
  const std::size_t tail_start = std::min(new_bytes.size(), old_bytes.size());
  const std::size_t tail_end = (tail_start + kRecordBlock - 1) / kRecordBlock * kRecordBlock;
  record.old_tail_checksum = ContentChecksum(old_bytes.substr(tail_start, tail_end - tail_start));
  record.knows_tail = true;
}

platform::Result<void> CopyInPlace(const platform::File& target, const platform::File& source, std::uint64_t size,
                                   const std::string& hook_path, bool& touched) {
  touched = false;
  if (const FileError error = target.Reserve(size); error != 0)
    return platform::FileFailure("no room for the new content", error);
  std::string piece(std::min<std::uint64_t>(size, kInPlacePiece), '\0');
  for (std::uint64_t offset = 0; offset < size;) {
    // Each piece whole before it is written, so that every piece starts on a block boundary.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, piece.size()));
    std::size_t got = 0;
    while (got < want) {
      std::size_t more = 0;
      if (const FileError error = source.ReadAt(offset + got, piece.data() + got, want - got, more); error != 0) {
        return platform::FileFailure("cannot read the new content", error);
      }
      // Shorter than when it was made: the file is not what was written.
      if (more == 0) return platform::Error{EIO, "the new content ended early"};
      got += more;
    }
    touched = true;
    if (const FileError error = target.WriteAt(offset, std::string_view(piece.data(), got)); error != 0) {
      return platform::FileFailure("in-place write failed", error);
    }
    offset += got;
    if (const int fault = InjectedFault(WriteStep::kWriteInPlace, hook_path); fault != 0) {
      return platform::FileFailure("in-place write failed", fault);
    }
  }
  touched = true;
  if (const FileError error = target.Truncate(size); error != 0)
    return platform::FileFailure("in-place write failed", error);
  if (const FileError error = target.FlushData(); error != 0)
    return platform::FileFailure("in-place flush failed", error);
  return {};
}

platform::Result<Finish> FinishRecorded(const platform::Folder& folder, const PendingRecord& record,
                                        const std::string& copy_name, const std::string& hook_path) {
  platform::File target;
  if (const FileError open_error = folder.OpenFile(record.name, platform::Access::kReadWrite, target);
      open_error != 0) {
    if (open_error == ENOENT || open_error == ELOOP) return Finish::kObsolete;
    return platform::FileFailure("cannot open it for writing", open_error);
  }
  platform::FileStatus status;
  if (const FileError stat_error = target.Status(status); stat_error != 0) {
    return platform::FileFailure("cannot stat it", stat_error);
  }
  if (status.identity.inode != record.inode || status.kind != platform::FileKind::kRegular) return Finish::kObsolete;
  std::string bytes;
  if (record.knows_contents) {
    if (const FileError read_error = target.ReadAll(status.size, bytes); read_error != 0) {
      return platform::FileFailure("cannot read it", read_error);
    }
    // Already the new content: the rewrite got to its end, and only the record stayed (its
    // removal failed, or the run died just before it). Nothing to write, nothing to block.
    if (bytes.size() == record.size && ContentChecksum(bytes) == record.new_checksum) return Finish::kFinished;
  }
  platform::File copy;
  if (const FileError open_error = folder.OpenFile(copy_name, platform::Access::kRead, copy); open_error != 0) {
    return platform::FileFailure("its new content is missing", open_error);
  }
  platform::FileStatus copy_status;
  if (const FileError stat_error = copy.Status(copy_status);
      stat_error != 0 || static_cast<std::uint64_t>(copy_status.size) != record.size) {
    return platform::Error{stat_error != 0 ? stat_error : EIO, "its new content is incomplete"};
  }
  if (record.knows_contents) {
    std::string new_bytes;
    if (copy.ReadAll(copy_status.size, new_bytes) != 0 || new_bytes.size() != record.size ||
        ContentChecksum(new_bytes) != record.new_checksum) {
      return platform::Error{EIO, "its new content is damaged"};
    }
    const bool old = bytes.size() == record.old_size && ContentChecksum(bytes) == record.old_checksum;
    if (!old && !TornByTheRewrite(bytes, new_bytes, record)) {
      // Written since the run was killed (a note appended, an editor's save in place): the
      // rewrite would overwrite that. Both stay: the chapter as it is, the new content in the
      // backup folder, where no listing takes it for a chapter.
      const std::string kept = "unfinished-" + std::string(StagingDigits(copy_name));
      const std::string backup_name(kBackupFolderName);
      FileError keep_error = folder.CreateFolder(backup_name, 0700);
      platform::Folder backup_folder;
      if (keep_error == 0 || keep_error == EEXIST) {
        keep_error = backup_folder.Open(folder.path() + platform::kPathSeparator + backup_name);
      }
      if (keep_error == 0) keep_error = folder.RenameInto(copy_name, backup_folder, kept);
      if (keep_error == 0) keep_error = backup_folder.Flush();
      if (keep_error == 0) keep_error = folder.Flush();
      if (keep_error != 0) {
        return platform::FileFailure("it changed after the run was killed, and its new content cannot be set aside",
                                     keep_error);
      }
      const std::string where = backup_folder.path() + platform::kPathSeparator + kept;
      return platform::Error{0,
                             "it changed after the run was killed, so it is left as it is; the new content of that "
                             "run is in " +
                                 where};
    }
  }
  bool touched = false;
  const platform::Result<void> copied = CopyInPlace(target, copy, record.size, hook_path, touched);
  if (!copied) return copied.error();
  return Finish::kFinished;
}

bool IsRefusal(const platform::Error& error) { return error.code == 0; }

}  // namespace velmora::files
