#include "files/staging.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <random>
#include <utility>

namespace velmora::files {
namespace {

using platform::ErrorText;
using platform::FileError;

WriteFaultHook& FaultHook() {
  static WriteFaultHook hook;
  return hook;
}

constexpr std::string_view kStagingPrefix = ".velmora-";
constexpr std::size_t kStagingDigits = 16;

constexpr std::string_view kRecordHeader = "velmora pending rewrite 1\n";
constexpr std::size_t kRecordMaxBytes = 1024;

std::uint64_t Fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
  return hash;
}

std::string RecordText(const PendingRecord& record) {
  std::string body(kRecordHeader);
  body += "inode " + std::to_string(record.inode) + "\n";
  body += "size " + std::to_string(record.size) + "\n";
  body += "name " + std::to_string(record.name.size()) + " " + record.name + "\n";
  char check[32];
  std::snprintf(check, sizeof check, "check %016llx\n", static_cast<unsigned long long>(Fnv1a(body)));
  return body + check;
}

// Parses a whole record; false for anything else (cut short, altered, not a record).
bool ParseRecord(std::string_view text, PendingRecord& record) {
  auto number = [&](std::string_view key, std::uint64_t& value) {
    if (!text.starts_with(key)) return false;
    text.remove_prefix(key.size());
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() || end == text.data() + text.size()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
  };
  const std::string_view whole = text;
  if (!text.starts_with(kRecordHeader)) return false;
  text.remove_prefix(kRecordHeader.size());
  std::uint64_t length = 0;
  if (!number("inode ", record.inode) || !text.starts_with('\n')) return false;
  text.remove_prefix(1);
  if (!number("size ", record.size) || !text.starts_with('\n')) return false;
  text.remove_prefix(1);
  if (!number("name ", length) || !text.starts_with(' ') || text.size() < length + 2) return false;
  record.name.assign(text.substr(1, length));
  text.remove_prefix(length + 1);
  if (!text.starts_with('\n')) return false;
  text.remove_prefix(1);
  const std::string_view body = whole.substr(0, whole.size() - text.size());
  char check[32];
  std::snprintf(check, sizeof check, "check %016llx\n", static_cast<unsigned long long>(Fnv1a(body)));
  return text == check && !record.name.empty() && record.name.find('/') == std::string::npos && record.name != "." &&
         record.name != "..";
}

constexpr std::size_t kInPlacePiece = std::size_t{1} << 20;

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

bool ReadRecord(const platform::Folder& folder, const std::string& name, PendingRecord& record) {
  platform::File file;
  if (folder.OpenFile(name, platform::Access::kRead, file) != 0) return false;
  std::string text(kRecordMaxBytes, '\0');
  std::size_t got = 0;
  if (file.ReadAt(0, text.data(), text.size(), got) != 0 || got == 0) return false;
  text.resize(got);
  return ParseRecord(text, record);
}

std::string CopyInPlace(const platform::File& target, const platform::File& source, std::uint64_t size,
                        const std::string& hook_path, bool& touched) {
  touched = false;
  if (const FileError error = target.Reserve(size); error != 0) return ErrorText("no room for the new content", error);
  std::string piece(std::min<std::uint64_t>(size, kInPlacePiece), '\0');
  for (std::uint64_t offset = 0; offset < size;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, piece.size()));
    std::size_t got = 0;
    if (const FileError error = source.ReadAt(offset, piece.data(), want, got); error != 0) {
      return ErrorText("cannot read the new content", error);
    }
    if (got == 0) return "the new content ended early";
    touched = true;
    if (const FileError error = target.WriteAt(offset, std::string_view(piece.data(), got)); error != 0) {
      return ErrorText("in-place write failed", error);
    }
    offset += got;
    if (const int fault = InjectedFault(WriteStep::kWriteInPlace, hook_path); fault != 0) {
      return ErrorText("in-place write failed", fault);
    }
  }
  touched = true;
  if (const FileError error = target.Truncate(size); error != 0) return ErrorText("in-place write failed", error);
  if (const FileError error = target.FlushData(); error != 0) return ErrorText("in-place flush failed", error);
  return {};
}

Finish FinishRecorded(const platform::Folder& folder, const PendingRecord& record, const std::string& copy_name,
                      const std::string& hook_path, std::string& error) {
  platform::File copy;
  if (const FileError open_error = folder.OpenFile(copy_name, platform::Access::kRead, copy); open_error != 0) {
    error = ErrorText("its new content is missing", open_error);
    return Finish::kFailed;
  }
  platform::FileStatus copy_status;
  if (copy.Status(copy_status) != 0 || static_cast<std::uint64_t>(copy_status.size) != record.size) {
    error = "its new content is incomplete";
    return Finish::kFailed;
  }
  platform::File target;
  if (const FileError open_error = folder.OpenFile(record.name, platform::Access::kReadWrite, target);
      open_error != 0) {
    if (open_error == ENOENT || open_error == ELOOP) return Finish::kObsolete;
    error = ErrorText("cannot open it for writing", open_error);
    return Finish::kFailed;
  }
  platform::FileStatus status;
  if (const FileError stat_error = target.Status(status); stat_error != 0) {
    error = ErrorText("cannot stat it", stat_error);
    return Finish::kFailed;
  }
  if (status.identity.inode != record.inode || status.kind != platform::FileKind::kRegular) return Finish::kObsolete;
  bool touched = false;
  error = CopyInPlace(target, copy, record.size, hook_path, touched);
  return error.empty() ? Finish::kFinished : Finish::kFailed;
}

}  // namespace velmora::files
