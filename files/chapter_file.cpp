#include "files/chapter_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <random>
#include <set>

#include "encoding/nul.h"

namespace velmora::files {
namespace {

WriteFaultHook& FaultHook() {
  static WriteFaultHook hook;
  return hook;
}

// The injected error for a step, or 0.
int InjectedFault(WriteStep step, const std::string& path) {
  const WriteFaultHook& hook = FaultHook();
  return hook ? hook(step, path) : 0;
}

std::string ErrorText(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { Close(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the error of close (0 on success): a write can surface only there on some file systems.
  int Close() {
    if (fd_ < 0) return 0;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int OpenAtRetrying(int directory, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(directory, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all of `size` bytes at `offset`; gives 0 or the error.
int WriteAllAt(int fd, const char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd, data, size, offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
    offset += written;
  }
  return 0;
}

// Reads the whole file behind `fd`, whose size was `size` when looked at, into `out`; gives 0
// or the error. The buffer is sized once (no regrowth copy for a large chapter); a file that
// has grown since is still read to its end.
int ReadAll(int fd, off_t size, std::string& out) {
  out.clear();
  out.resize(static_cast<std::size_t>(std::max<off_t>(size, 0)));
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = ::read(fd, out.data() + filled, out.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  out.resize(filled);
  char more[65536];
  while (true) {
    const ssize_t got = ::read(fd, more, sizeof more);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    out.append(more, static_cast<std::size_t>(got));
  }
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

void FillSnapshot(FileSnapshot& file, const struct stat& status) {
  file.identity = FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  file.size = status.st_size;
  file.modified_ns = Nanoseconds(status.st_mtim);
  file.changed_ns = Nanoseconds(status.st_ctim);
  file.mode = status.st_mode & 07777;
  file.owner = status.st_uid;
  file.group = status.st_gid;
  file.links = status.st_nlink;
}

// Whether `now` is still the file seen in `seen`: the same file, size, modification time,
// mode and owner, and the same status change time unless `with_change_time` is false (a
// rename of the file itself moves that time; the mode and owner then stand in for it).
bool StillAsSeen(const struct stat& now, const FileSnapshot& seen, bool with_change_time) {
  return static_cast<std::uint64_t>(now.st_dev) == seen.identity.device &&
         static_cast<std::uint64_t>(now.st_ino) == seen.identity.inode && now.st_size == seen.size &&
         Nanoseconds(now.st_mtim) == seen.modified_ns && (now.st_mode & 07777) == seen.mode &&
         now.st_uid == seen.owner && now.st_gid == seen.group &&
         (!with_change_time || Nanoseconds(now.st_ctim) == seen.changed_ns);
}

// Reads every extended attribute through `list` and `get` (the fd or the path forms of
// listxattr and getxattr). A file system without extended attributes gives none. Gives 0 or
// the error.
template <class List, class Get>
int ReadAttributes(List list, Get get, std::vector<std::pair<std::string, std::string>>& out) {
  out.clear();
  // Most chapters have none: one call with a small buffer settles that.
  char small[512];
  ssize_t size = list(small, sizeof small);
  std::string names;
  if (size >= 0) {
    names.assign(small, static_cast<std::size_t>(size));
  } else {
    while (size < 0) {
      if (errno == ENOTSUP) return 0;
      if (errno != ERANGE) return errno;
      size = list(nullptr, 0);
      if (size < 0) continue;
      names.resize(static_cast<std::size_t>(size));
      size = list(names.data(), names.size());
      if (size >= 0) names.resize(static_cast<std::size_t>(size));
    }
  }
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t end = names.find('\0', at);
    const std::string name = names.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? names.size() : end + 1;
    if (name.empty()) continue;
    std::string value;
    while (true) {
      const ssize_t length = get(name.c_str(), nullptr, 0);
      if (length < 0) {
        if (errno == ENODATA) break;  // removed meanwhile
        return errno;
      }
      value.resize(static_cast<std::size_t>(length));
      const ssize_t got = get(name.c_str(), value.data(), value.size());
      if (got >= 0) {
        value.resize(static_cast<std::size_t>(got));
        out.emplace_back(name, std::move(value));
        break;
      }
      if (errno != ERANGE) return errno;
    }
  }
  return 0;
}

int ReadAttributesOfFd(int fd, std::vector<std::pair<std::string, std::string>>& out) {
  return ReadAttributes(
      [fd](char* list, std::size_t size) { return ::flistxattr(fd, list, size); },
      [fd](const char* name, void* value, std::size_t size) { return ::fgetxattr(fd, name, value, size); }, out);
}

int ReadAttributesOfPath(const std::string& path, std::vector<std::pair<std::string, std::string>>& out) {
  return ReadAttributes(
      [&](char* list, std::size_t size) { return ::llistxattr(path.c_str(), list, size); },
      [&](const char* name, void* value, std::size_t size) { return ::lgetxattr(path.c_str(), name, value, size); },
      out);
}

constexpr std::string_view kAccessAcl = "system.posix_acl_access";

// Staging file names: ".velmora-" + 16 hexadecimal digits + a kind.
constexpr std::string_view kStagingPrefix = ".velmora-";
constexpr std::size_t kStagingDigits = 16;
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::string_view kCopySuffix = ".copy";
constexpr std::string_view kRecordSuffix = ".pending";

std::string RandomDigits() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  char digits[kStagingDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(generator()));
  return std::string(digits, kStagingDigits);
}

std::string StagingName(std::string_view digits, std::string_view suffix) {
  std::string name(kStagingPrefix);
  name += digits;
  name += suffix;
  return name;
}

// The 16 digits of a staging name.
std::string_view StagingDigits(std::string_view name) { return name.substr(kStagingPrefix.size(), kStagingDigits); }

// The record of an in-place rewrite, written (and flushed) after the complete copy of the new
// content and before the chapter's first byte changes. It names the chapter (in the record's
// folder), the file it was (inode) and the new size; a checksum tells a whole record from one
// cut short by a crash, which the rewrite never went past.
struct PendingRecord {
  std::string name;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
};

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

int FlushDirectory(int directory) { return ::fsync(directory) == 0 ? 0 : errno; }

// Writes the record `name` in `directory` and makes it and every name made there before it
// durable. Gives 0 or the error; on error no record is left.
int WriteRecord(int directory, const std::string& name, const PendingRecord& record) {
  const std::string text = RecordText(record);
  Fd fd(OpenAtRetrying(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
  if (!fd.valid()) return errno;
  int error = WriteAllAt(fd.get(), text.data(), text.size(), 0);
  if (error == 0 && ::fdatasync(fd.get()) != 0) error = errno;
  if (const int close_error = fd.Close(); error == 0) error = close_error;
  if (error == 0) error = FlushDirectory(directory);
  if (error != 0) ::unlinkat(directory, name.c_str(), 0);
  return error;
}

bool ReadRecord(int directory, const std::string& name, PendingRecord& record) {
  Fd fd(OpenAtRetrying(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) return false;
  std::string text(kRecordMaxBytes, '\0');
  const ssize_t got = ::pread(fd.get(), text.data(), text.size(), 0);
  if (got <= 0) return false;
  text.resize(static_cast<std::size_t>(got));
  return ParseRecord(text, record);
}

constexpr std::size_t kInPlacePiece = std::size_t{1} << 20;

// Copies `size` bytes of `source` over the start of `target` and cuts `target` there, then
// flushes it. `touched` tells whether any byte of `target` may have changed.
std::string CopyInPlace(int target, int source, std::uint64_t size, const std::string& hook_path, bool& touched) {
  touched = false;
  // Reserve the blocks first, so that a full disk stops the rewrite before its first byte
  // rather than half way (file systems that cannot reserve simply go on).
  if (size > 0 && ::fallocate(target, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return ErrorText("no room for the new content", errno);
  }
  std::string piece(std::min<std::uint64_t>(size, kInPlacePiece), '\0');
  for (std::uint64_t offset = 0; offset < size;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, piece.size()));
    const ssize_t got = ::pread(source, piece.data(), want, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return ErrorText("cannot read the new content", errno);
    }
    if (got == 0) return "the new content ended early";
    touched = true;
    if (const int error = WriteAllAt(target, piece.data(), static_cast<std::size_t>(got), static_cast<off_t>(offset));
        error != 0) {
      return ErrorText("in-place write failed", error);
    }
    offset += static_cast<std::uint64_t>(got);
    if (const int fault = InjectedFault(WriteStep::kWriteInPlace, hook_path); fault != 0) {
      return ErrorText("in-place write failed", fault);
    }
  }
  touched = true;
  if (::ftruncate(target, static_cast<off_t>(size)) != 0) return ErrorText("in-place write failed", errno);
  if (::fdatasync(target) != 0) return ErrorText("in-place flush failed", errno);
  return {};
}

enum class Finish { kFinished, kObsolete, kFailed };

// Finishes a recorded in-place rewrite from its copy. kObsolete: the chapter is gone or is
// another file now, so the rewrite no longer applies.
Finish FinishRecorded(int directory, const PendingRecord& record, const std::string& copy_name,
                      const std::string& hook_path, std::string& error) {
  Fd copy(OpenAtRetrying(directory, copy_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  if (!copy.valid()) {
    error = ErrorText("its new content is missing", errno);
    return Finish::kFailed;
  }
  struct stat copy_status;
  if (::fstat(copy.get(), &copy_status) != 0 || static_cast<std::uint64_t>(copy_status.st_size) != record.size) {
    error = "its new content is incomplete";
    return Finish::kFailed;
  }
  Fd target(OpenAtRetrying(directory, record.name.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
  if (!target.valid()) {
    if (errno == ENOENT || errno == ELOOP) return Finish::kObsolete;
    error = ErrorText("cannot open it for writing", errno);
    return Finish::kFailed;
  }
  struct stat status;
  if (::fstat(target.get(), &status) != 0) {
    error = ErrorText("cannot stat it", errno);
    return Finish::kFailed;
  }
  if (static_cast<std::uint64_t>(status.st_ino) != record.inode || !S_ISREG(status.st_mode)) return Finish::kObsolete;
  bool touched = false;
  error = CopyInPlace(target.get(), copy.get(), record.size, hook_path, touched);
  return error.empty() ? Finish::kFinished : Finish::kFailed;
}

// Whether `directory` may take new files: it is writable and searchable for the real user,
// on a file system mounted for writing.
int FolderWriteDenial(const std::string& directory) {
  return ::access(directory.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

bool ProcFdAvailable() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

}  // namespace

void SetWriteFaultHookForTesting(WriteFaultHook hook) { FaultHook() = std::move(hook); }

bool IsStagingFileName(std::string_view name) {
  if (!name.starts_with(kStagingPrefix) || name.size() < kStagingPrefix.size() + kStagingDigits) return false;
  for (char c : StagingDigits(name)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  const std::string_view suffix = name.substr(kStagingPrefix.size() + kStagingDigits);
  return suffix == kTempSuffix || suffix == kCopySuffix || suffix == kRecordSuffix;
}

std::uint64_t ChapterSizeLimit() {
  std::uint64_t available = 0;
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kilobytes = 0;
  std::string unit;
  while (meminfo >> key >> kilobytes) {
    if (key == "MemAvailable:" || key == "SwapFree:") available += kilobytes * 1024;
    std::getline(meminfo, unit);
  }
  if (available == 0) {
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0)
      available = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
  }
  return std::max<std::uint64_t>(available / 3, std::uint64_t{64} << 20);
}

std::string FolderOfPath(const std::string& path) { return DirectoryOf(path); }

ChapterLocation LocateChapter(const std::string& path) {
  ChapterLocation location;
  location.target = path;
  if (path.empty()) {
    location.error = "empty path";
    return location;
  }
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) {
    location.error = ErrorText("cannot open", errno);
    return location;
  }
  if (S_ISLNK(status.st_mode)) {
    location.via_link = true;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
      location.error = ErrorText("cannot resolve the link", errno);
      return location;
    }
    location.target = resolved;
  }
  return location;
}

ChapterRead ReadChapterFile(const ChapterLocation& location, std::uint64_t max_bytes) {
  ChapterRead result;
  if (!location.error.empty()) {
    result.error = location.error;
    return result;
  }
  // O_NONBLOCK: a FIFO in the chapter folder must not hang the run. O_NOFOLLOW: the target is
  // a final target, and one replaced by a link since is not followed.
  Fd fd(OpenRetrying(location.target.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  if (!fd.valid()) {
    result.error = ErrorText("cannot open", errno);
    return result;
  }
  struct stat before;
  if (::fstat(fd.get(), &before) != 0) {
    result.error = ErrorText("cannot stat", errno);
    return result;
  }
  FileSnapshot& file = result.file.emplace();
  file.target = location.target;
  FillSnapshot(file, before);
  if (!S_ISREG(before.st_mode)) {
    result.error = "not a regular file";
    return result;
  }
  if (static_cast<std::uint64_t>(before.st_size) > max_bytes) {
    result.status = ReadStatus::kTooLarge;
    result.error =
        std::to_string(before.st_size) + " bytes, more than the " + std::to_string(max_bytes) + " this run can hold";
    return result;
  }
  if (const int error = ReadAttributesOfFd(fd.get(), file.attributes); error != 0) {
    result.error = ErrorText("cannot read its extended attributes", error);
    return result;
  }
  try {
    if (const int error = ReadAll(fd.get(), before.st_size, result.bytes); error != 0) {
      result.bytes = std::string();
      result.error = ErrorText("read failed", error);
      return result;
    }
  } catch (const std::bad_alloc&) {
    result.bytes = std::string();
    result.status = ReadStatus::kTooLarge;
    result.error = std::to_string(before.st_size) + " bytes, more than the memory available";
    return result;
  }
  struct stat after;
  if (::fstat(fd.get(), &after) != 0 || !StillAsSeen(after, file, /*with_change_time=*/true) ||
      result.bytes.size() != static_cast<std::size_t>(before.st_size)) {
    result.bytes = std::string();
    result.status = ReadStatus::kChanged;
    result.error = "changed while it was read";
    return result;
  }
  if (encoding::HoldsNul(result.bytes)) {
    result.bytes = std::string();
    result.status = ReadStatus::kHoldsNul;
    result.error = "holds a NUL byte";
    return result;
  }
  result.status = ReadStatus::kOk;
  return result;
}

ChapterRead ReadChapterFile(const std::string& path) { return ReadChapterFile(LocateChapter(path)); }

std::string ReadChapterText(const std::string& path) {
  const ChapterLocation location = LocateChapter(path);
  if (!location.error.empty()) return {};
  Fd fd(OpenRetrying(location.target.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK));
  struct stat status;
  if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  std::string bytes;
  if (ReadAll(fd.get(), status.st_size, bytes) != 0) return {};
  bytes.resize(encoding::UpToFirstNul(bytes).size());
  return bytes;
}

bool WriteChapterText(const std::string& path, std::string_view text) {
  RunFolders folders;
  ChapterWriter writer(folders);
  if (writer.Stage(path, text).status != WriteStatus::kOk) return false;
  const std::vector<WriteOutcome> outcomes = writer.Commit();
  return outcomes.size() == 1 && outcomes.front().status == WriteStatus::kOk;
}

std::size_t StagedFilesLimit() {
  static const std::size_t limit = [] {
    struct rlimit limits;
    if (::getrlimit(RLIMIT_NOFILE, &limits) != 0) return std::size_t{64};
    constexpr rlim_t kEnough = rlim_t{1} << 20;
    const rlim_t wanted = limits.rlim_max == RLIM_INFINITY ? kEnough : std::min(limits.rlim_max, kEnough);
    if (limits.rlim_cur != RLIM_INFINITY && limits.rlim_cur < wanted) {
      struct rlimit raised = limits;
      raised.rlim_cur = wanted;
      if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limits = raised;
    }
    const rlim_t current = limits.rlim_cur == RLIM_INFINITY ? kEnough : limits.rlim_cur;
    const rlim_t reserve = std::min<rlim_t>(256, current / 2);
    return std::max<std::size_t>(1, static_cast<std::size_t>((current - reserve) / 2));
  }();
  return limit;
}

// ---------------------------------------------------------------------------------------
// The folders of a run.

namespace {

struct Folder {
  std::string path;
  RunFolders::Take state = RunFolders::Take::kUnavailable;
  std::string error;
  Fd fd;
  bool locked = false;
  struct stat status {};
  // Looked up when first needed, on the thread that stages.
  std::optional<std::string> real_path;
  std::optional<int> write_denial;
  std::optional<bool> default_acl;
  // Chapters (names in this folder) whose recorded in-place rewrite is not finished.
  std::set<std::string> unfinished;
};

}  // namespace

struct RunFolders::Impl {
  Use use;
  std::map<std::string, std::unique_ptr<Folder>> folders;
  std::vector<Repair> repairs;
  const uid_t real_uid = ::getuid();
  const uid_t effective_uid = ::geteuid();
  const gid_t effective_gid = ::getegid();
  std::vector<gid_t> groups;

  explicit Impl(Use u) : use(u) {
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
      groups.resize(static_cast<std::size_t>(count));
      groups.resize(static_cast<std::size_t>(std::max(0, ::getgroups(count, groups.data()))));
    }
  }

  Folder& Get(const std::string& directory) {
    auto found = folders.find(directory);
    if (found != folders.end()) return *found->second;
    auto folder = std::make_unique<Folder>();
    folder->path = directory;
    Open(*folder);
    return *folders.emplace(directory, std::move(folder)).first->second;
  }

  void Open(Folder& folder) {
    folder.fd = Fd(OpenRetrying(folder.path.c_str(), O_RDONLY | O_DIRECTORY));
    if (!folder.fd.valid() || ::fstat(folder.fd.get(), &folder.status) != 0) {
      folder.error = ErrorText("cannot open the folder", errno);
      folder.fd.Close();
      return;
    }
    int locked;
    do {
      locked = ::flock(folder.fd.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK) {
      folder.state = Take::kBusy;
      folder.error = "another run is working in this folder";
      folder.fd.Close();
      return;
    }
    // A file system without advisory locks (some network file systems) is worked on
    // unlocked; what may be another run's is then left alone.
    folder.locked = locked == 0;
    folder.state = Take::kTaken;
    Scan(folder);
  }

  // Finishes the recorded in-place rewrites a killed run left in `folder` and removes its
  // other files. Without the lock (or in a dry run) it only notes the unfinished rewrites.
  void Scan(Folder& folder) {
    const int listing = ::dup(folder.fd.get());
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
      ::close(listing);
      return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
      if (IsStagingFileName(entry->d_name)) names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    if (names.empty()) return;

    const bool repair = use == Use::kWrite && folder.locked;
    std::set<std::string> kept;  // digits of records (and their copies) that must stay
    for (const std::string& name : names) {
      if (!name.ends_with(kRecordSuffix)) continue;
      const std::string digits(StagingDigits(name));
      PendingRecord record;
      if (!ReadRecord(folder.fd.get(), name, record)) continue;  // cut short: the rewrite never began
      const std::string chapter = folder.path + "/" + record.name;
      if (!repair) {
        folder.unfinished.insert(record.name);
        kept.insert(digits);
        continue;
      }
      std::string error;
      switch (FinishRecorded(folder.fd.get(), record, StagingName(digits, kCopySuffix), chapter, error)) {
        case Finish::kFinished:
          repairs.push_back({chapter, true, {}});
          break;
        case Finish::kObsolete:
          break;
        case Finish::kFailed:
          repairs.push_back({chapter, false, error});
          folder.unfinished.insert(record.name);
          kept.insert(digits);
          break;
      }
    }
    if (!repair) return;
    bool removed = false;
    // Records go first, so that a crash from here on never leaves a record without its copy.
    for (const bool records : {true, false}) {
      for (const std::string& name : names) {
        if (name.ends_with(kRecordSuffix) != records || kept.contains(std::string(StagingDigits(name)))) continue;
        removed = ::unlinkat(folder.fd.get(), name.c_str(), 0) == 0 || removed;
      }
      if (records && removed) FlushDirectory(folder.fd.get());
    }
    if (removed) FlushDirectory(folder.fd.get());
  }

  const std::string& RealPath(Folder& folder) {
    if (!folder.real_path) {
      char resolved[PATH_MAX];
      folder.real_path = ::realpath(folder.path.c_str(), resolved) != nullptr ? std::string(resolved) : folder.path;
    }
    return *folder.real_path;
  }

  int WriteDenial(Folder& folder) {
    if (!folder.write_denial) folder.write_denial = FolderWriteDenial(folder.path);
    return *folder.write_denial;
  }

  bool DefaultAcl(Folder& folder) {
    if (!folder.default_acl) {
      folder.default_acl = ::fgetxattr(folder.fd.get(), "system.posix_acl_default", nullptr, 0) >= 0;
    }
    return *folder.default_acl;
  }

  // 0 when the real user may write a chapter seen in `file`, else why not. Its owner may
  // exactly when the owner's write bit is set (an access control list never changes that);
  // anyone else asks the system.
  int FileWriteDenial(const FileSnapshot& file) const {
    if (file.owner == real_uid && real_uid != 0) return (file.mode & S_IWUSR) != 0 ? 0 : EACCES;
    return ::access(file.target.c_str(), W_OK) == 0 ? 0 : errno;
  }

  // Whether an extended attribute can be set on the new file: the user's own namespace and
  // the access control list always, the security label because the system sets it by
  // itself, anything else (trusted.*, other security.* names) only with privileges.
  bool CanCarry(std::string_view name) const {
    return effective_uid == 0 || name.starts_with("user.") || name == kAccessAcl || name == "security.selinux";
  }

  // Whether a new file made in `folder` can be given the owner and group of `file`: it is
  // the user's own with a group the user may give, or the user is privileged.
  bool CanKeepOwner(const FileSnapshot& file, const Folder& folder) const {
    if (effective_uid == 0) return true;
    if (file.owner != effective_uid) return false;
    const gid_t new_group = (folder.status.st_mode & S_ISGID) != 0 ? folder.status.st_gid : effective_gid;
    return file.group == new_group || file.group == effective_gid ||
           std::find(groups.begin(), groups.end(), file.group) != groups.end();
  }
};

RunFolders::RunFolders(Use use) : impl_(std::make_unique<Impl>(use)) {}

RunFolders::~RunFolders() = default;

RunFolders::Take RunFolders::TakeFolder(const std::string& directory, std::string* error) {
  Folder& folder = impl_->Get(directory);
  if (error != nullptr) *error = folder.error;
  return folder.state;
}

bool RunFolders::LiesInside(const std::string& target, const std::string& directory) {
  const std::string& real = impl_->RealPath(impl_->Get(directory));
  if (real == "/") return true;
  return target == real || (target.starts_with(real) && target[real.size()] == '/');
}

std::optional<WriteOutcome> RunFolders::WhyNotWritable(const FileSnapshot& file) {
  auto refuse = [&](WriteStatus status, std::string why) {
    WriteOutcome outcome;
    outcome.path = file.target;
    outcome.status = status;
    outcome.error = std::move(why);
    return outcome;
  };
  Folder& folder = impl_->Get(DirectoryOf(file.target));
  if (folder.state != Take::kTaken) return refuse(WriteStatus::kFailed, folder.error);
  if (folder.unfinished.contains(BaseNameOf(file.target))) {
    return refuse(WriteStatus::kFailed, "an interrupted rewrite of it is not finished; the next run finishes it");
  }
  // A chapter marked read-only stays as it is, also for a process that could write it anyway.
  if ((file.mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return refuse(WriteStatus::kReadOnly, "read-only");
  // Replacing a file needs only the folder's permission; never replace a file the user could
  // not have written.
  if (const int denial = impl_->FileWriteDenial(file); denial != 0) {
    return refuse(WriteStatus::kFailed, ErrorText("not writable", denial));
  }
  // The new content, or the copy an in-place rewrite keeps, is made in the folder.
  if (const int denial = impl_->WriteDenial(folder); denial != 0) {
    return refuse(WriteStatus::kFailed, ErrorText("the folder is not writable", denial));
  }
  if (file.links == 1 && !impl_->CanKeepOwner(file, folder)) {
    return refuse(WriteStatus::kFailed, "its owner or group cannot be kept");
  }
  if (file.links == 1) {
    for (const auto& [name, value] : file.attributes) {
      if (!impl_->CanCarry(name)) {
        return refuse(WriteStatus::kFailed, "its extended attribute " + name + " cannot be carried over");
      }
    }
  }
  return std::nullopt;
}

const std::vector<RunFolders::Repair>& RunFolders::repairs() const { return impl_->repairs; }

// ---------------------------------------------------------------------------------------
// The writer.

struct ChapterWriter::Impl {
  struct Staged {
    std::string path;  // as given; reported in the outcome
    std::string name;  // the target's name in its folder
    Folder* folder = nullptr;
    Fd content;                        // the new content
    std::string temp_name;             // its name in the folder, when it has one
    std::optional<FileSnapshot> seen;  // nothing: a new chapter is created
    bool in_place = false;             // several hard links: rewrite the chapter's own bytes
    std::string error;                 // set when the flush failed for it
  };

  explicit Impl(RunFolders& f) : folders(f) {}

  RunFolders& folders;
  std::vector<Staged> staged;
  std::size_t bytes = 0;

  void Discard(Staged& item) {
    item.content.Close();
    if (!item.temp_name.empty()) ::unlinkat(item.folder->fd.get(), item.temp_name.c_str(), 0);
    item.temp_name.clear();
  }

  // Creates the file for the new content in the chapter's folder and fills it; gives 0 or
  // the error (nothing left behind). The file has no name where the file system allows it.
  static int CreateContent(Staged& item, std::string_view bytes) {
    if (const int fault = InjectedFault(WriteStep::kCreateTemp, item.path); fault != 0) return fault;
    const int directory = item.folder->fd.get();
    // A new chapter gets the usual mode (umask applied); a rewritten one gets its own later.
    const mode_t mode = item.seen ? 0600 : 0666;
    if (ProcFdAvailable()) {
      item.content = Fd(OpenAtRetrying(directory, ".", O_TMPFILE | O_RDWR, mode));
      if (!item.content.valid() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    }
    for (int attempt = 0; attempt < 100 && !item.content.valid(); ++attempt) {
      item.temp_name = StagingName(RandomDigits(), kTempSuffix);
      item.content = Fd(OpenAtRetrying(directory, item.temp_name.c_str(), O_RDWR | O_CREAT | O_EXCL, mode));
      if (!item.content.valid()) {
        item.temp_name.clear();
        if (errno != EEXIST) break;
      }
    }
    if (!item.content.valid()) return errno;
    int error = InjectedFault(WriteStep::kWriteTemp, item.path);
    if (error == 0) error = WriteAllAt(item.content.get(), bytes.data(), bytes.size(), 0);
    return error;
  }

  // Gives the new content the owner, extended attributes and mode of the chapter it
  // replaces; the owner first (a change of owner clears set-user-ID bits), the mode last (it
  // sets the mask of an access control list that came with the attributes).
  std::string CarryMetadata(Staged& item, const FileSnapshot& file) {
    const int fd = item.content.get();
    struct stat status;
    if (::fstat(fd, &status) != 0) return ErrorText("cannot stat the new content", errno);
    if ((status.st_uid != file.owner || status.st_gid != file.group) && ::fchown(fd, file.owner, file.group) != 0) {
      return ErrorText("its owner or group cannot be kept", errno);
    }
    bool has_access_acl = false;
    for (const auto& [name, value] : file.attributes) {
      has_access_acl = has_access_acl || name == kAccessAcl;
      if (!name.starts_with("user.") && name != kAccessAcl) {
        // Attributes the system sets on a new file by itself (a security label) may already
        // be what the chapter had.
        std::string current(value.size() + 1, '\0');
        const ssize_t got = ::fgetxattr(fd, name.c_str(), current.data(), current.size());
        if (got >= 0 && std::string_view(current.data(), static_cast<std::size_t>(got)) == value) continue;
      }
      if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
        return ErrorText(("its extended attribute " + name + " cannot be carried over").c_str(), errno);
      }
    }
    // A folder with a default access control list gives it to every new file.
    if (!has_access_acl && folders.impl_->DefaultAcl(*item.folder) &&
        ::fremovexattr(fd, std::string(kAccessAcl).c_str()) != 0 && errno != ENODATA) {
      return ErrorText("cannot drop the folder's access control list", errno);
    }
    if (::fchmod(fd, file.mode) != 0) return ErrorText("cannot set its mode", errno);
    return {};
  }

  // Gives the unnamed new content of `item` the name `name` in its folder.
  static int NameContent(Staged& item, const std::string& name) {
    const int directory = item.folder->fd.get();
    if (!item.temp_name.empty()) {
      if (::renameat(directory, item.temp_name.c_str(), directory, name.c_str()) != 0) return errno;
    } else {
      char proc_path[64];
      std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", item.content.get());
      if (::linkat(AT_FDCWD, proc_path, directory, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
    }
    item.temp_name = name;
    return 0;
  }

  // Gives the new content a temporary name of its own, if it has none yet.
  static int NameContentTemporarily(Staged& item) {
    if (!item.temp_name.empty()) return 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const int error = NameContent(item, StagingName(RandomDigits(), kTempSuffix));
      if (error != EEXIST) return error;
    }
    return EEXIST;
  }

  // The chapter as it is now, compared with what was read: empty when unchanged, else the
  // outcome to report.
  static std::optional<WriteOutcome> CheckUnchanged(const Staged& item) {
    WriteOutcome outcome;
    outcome.path = item.path;
    struct stat now;
    if (::fstatat(item.folder->fd.get(), item.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
      outcome.error = errno == ENOENT ? "no longer exists" : ErrorText("cannot stat", errno);
      return outcome;
    }
    if (StillAsSeen(now, *item.seen, /*with_change_time=*/true)) return std::nullopt;
    outcome.status = WriteStatus::kChanged;
    outcome.error = "changed during the run";
    return outcome;
  }

  // Swaps the new content with a chapter that existed when it was read. The two names are
  // swapped in one step, which fails when the chapter is gone (a rename would create it
  // anew); the old content, now under the temporary name, is looked at once more and removed
  // (a crash in between leaves it as a staging file, which the next run removes). A chapter
  // that changed in the instant before the swap is swapped back.
  WriteOutcome Replace(Staged& item) {
    if (std::optional<WriteOutcome> changed = CheckUnchanged(item)) return *changed;
    WriteOutcome outcome;
    outcome.path = item.path;
    const int directory = item.folder->fd.get();
    int error = InjectedFault(WriteStep::kLink, item.path);
    if (error == 0) error = NameContentTemporarily(item);
    if (error == 0) error = InjectedFault(WriteStep::kRename, item.path);
    if (error != 0) {
      outcome.error = ErrorText("rename failed", error);
      return outcome;
    }
    if (::renameat2(directory, item.temp_name.c_str(), directory, item.name.c_str(), RENAME_EXCHANGE) != 0) {
      error = errno;
      if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) {
        outcome.error = error == ENOENT ? "no longer exists" : ErrorText("rename failed", error);
        return outcome;
      }
      // A file system that cannot swap: look just before renaming.
      if (std::optional<WriteOutcome> changed = CheckUnchanged(item)) return *changed;
      if (::renameat(directory, item.temp_name.c_str(), directory, item.name.c_str()) != 0) {
        outcome.error = ErrorText("rename failed", errno);
        return outcome;
      }
      item.temp_name.clear();
      outcome.status = WriteStatus::kOk;
      return outcome;
    }
    struct stat old;
    if (::fstatat(directory, item.temp_name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 ||
        !StillAsSeen(old, *item.seen, /*with_change_time=*/false)) {
      ::renameat2(directory, item.temp_name.c_str(), directory, item.name.c_str(), RENAME_EXCHANGE);
      outcome.status = WriteStatus::kChanged;
      outcome.error = "changed during the run";
      return outcome;
    }
    // The chapter has its new content from here on.
    outcome.status = WriteStatus::kOk;
    if (InjectedFault(WriteStep::kRemoveOld, item.path) == 0) ::unlinkat(directory, item.temp_name.c_str(), 0);
    item.temp_name.clear();  // an injected fault leaves the old content where a crash would
    return outcome;
  }

  // Creates a chapter that did not exist, never over a file that appeared meanwhile.
  WriteOutcome Create(Staged& item) {
    WriteOutcome outcome;
    outcome.path = item.path;
    int error = InjectedFault(WriteStep::kLink, item.path);
    if (error == 0) error = InjectedFault(WriteStep::kRename, item.path);
    if (error == 0) {
      if (item.temp_name.empty()) {
        error = NameContent(item, item.name);
        if (error == 0) item.temp_name.clear();
      } else if (::renameat2(item.folder->fd.get(), item.temp_name.c_str(), item.folder->fd.get(), item.name.c_str(),
                             RENAME_NOREPLACE) == 0) {
        item.temp_name.clear();
      } else {
        error = errno;
      }
    }
    if (error == 0) {
      outcome.status = WriteStatus::kOk;
    } else {
      outcome.error = ErrorText("cannot create it", error);
    }
    return outcome;
  }

  // Rewrites a chapter with several hard links in its own bytes, so that every name keeps
  // seeing one file. First the new content gets a name (a complete copy, flushed with the
  // group) and a record of the rewrite is flushed beside it; a run killed part way is
  // finished by the next run from them. A failure before the first byte changes leaves the
  // chapter as it was; one after it is finished at once from the copy, or by the next run.
  WriteOutcome RewriteInPlace(Staged& item) {
    if (std::optional<WriteOutcome> changed = CheckUnchanged(item)) return *changed;
    WriteOutcome outcome;
    outcome.path = item.path;
    const int directory = item.folder->fd.get();
    const std::string digits = RandomDigits();
    const std::string copy_name = StagingName(digits, kCopySuffix);
    const std::string record_name = StagingName(digits, kRecordSuffix);

    int error = InjectedFault(WriteStep::kLink, item.path);
    if (error == 0) error = NameContent(item, copy_name);
    if (error != 0) {
      outcome.error = ErrorText("cannot keep a copy of the new content", error);
      return outcome;
    }
    struct stat copy_status;
    if (::fstat(item.content.get(), &copy_status) != 0) {
      outcome.error = ErrorText("cannot stat the new content", errno);
      return outcome;
    }
    PendingRecord record;
    record.name = item.name;
    record.inode = item.seen->identity.inode;
    record.size = static_cast<std::uint64_t>(copy_status.st_size);
    error = InjectedFault(WriteStep::kRecord, item.path);
    if (error == 0) error = WriteRecord(directory, record_name, record);
    if (error != 0) {
      outcome.error = ErrorText("cannot record the rewrite", error);
      return outcome;
    }
    auto drop_record = [&] {
      ::unlinkat(directory, record_name.c_str(), 0);
      FlushDirectory(directory);
    };

    Fd target(OpenAtRetrying(directory, item.name.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
    struct stat status;
    if (!target.valid() || ::fstat(target.get(), &status) != 0) {
      outcome.error = ErrorText("cannot open for writing", errno);
      drop_record();
      return outcome;
    }
    if (!StillAsSeen(status, *item.seen, /*with_change_time=*/true)) {
      drop_record();
      outcome.status = WriteStatus::kChanged;
      outcome.error = "changed during the run";
      return outcome;
    }
    bool touched = false;
    std::string failure = CopyInPlace(target.get(), item.content.get(), record.size, item.path, touched);
    if (!failure.empty() && !touched) {
      drop_record();
      outcome.error = failure;
      return outcome;
    }
    if (!failure.empty()) {
      // Part of the chapter is new: finish from the copy now, as the next run would.
      std::string again;
      if (FinishRecorded(directory, record, copy_name, item.path, again) != Finish::kFinished) {
        // The record and the copy stay for the next run.
        item.temp_name.clear();
        outcome.error = failure + "; the next run finishes this rewrite";
        return outcome;
      }
    }
    outcome.status = WriteStatus::kOk;
    if (InjectedFault(WriteStep::kFinish, item.path) == 0) {
      // Records go first, so that a crash from here on never leaves a record without its copy.
      ::unlinkat(directory, record_name.c_str(), 0);
    } else {
      item.temp_name.clear();  // a crash here: the record and the copy stay
    }
    return outcome;
  }

  // Stages the rewrite of the chapter seen in `file`.
  WriteOutcome StageSeen(const std::string& path, const FileSnapshot& file, std::string_view new_bytes) {
    if (std::optional<WriteOutcome> refusal = folders.WhyNotWritable(file)) {
      refusal->path = path;
      return *refusal;
    }
    WriteOutcome outcome;
    outcome.path = path;
    Staged item;
    item.path = path;
    item.name = BaseNameOf(file.target);
    item.folder = &folders.impl_->Get(DirectoryOf(file.target));
    item.seen = file;
    item.in_place = file.links > 1;
    if (const int error = CreateContent(item, new_bytes); error != 0) {
      Discard(item);
      outcome.error = ErrorText("cannot write the new content", error);
      return outcome;
    }
    if (!item.in_place) {
      if (std::string error = CarryMetadata(item, file); !error.empty()) {
        Discard(item);
        outcome.error = std::move(error);
        return outcome;
      }
    }
    item.seen->attributes.clear();  // carried over; only the identity and times are compared later
    bytes += new_bytes.size();
    staged.push_back(std::move(item));
    outcome.status = WriteStatus::kOk;
    return outcome;
  }

  // One flush for every new content: one syncfs per file system, which on common file
  // systems costs about what a single fsync does; a lone file is flushed by itself. Starting
  // each file's writeback as soon as it is written (sync_file_range) measured slower: it moves
  // that work onto the thread that reads and cleans, away from the committing helper thread.
  void Flush() {
    std::vector<Staged*> pending;
    for (Staged& item : staged)
      if (item.content.valid()) pending.push_back(&item);
    if (pending.empty()) return;
    auto flush_each = [](const std::vector<Staged*>& items) {
      for (Staged* item : items) {
        int error = InjectedFault(WriteStep::kFlush, item->path);
        if (error == 0 && ::fdatasync(item->content.get()) != 0) error = errno;
        if (error != 0) item->error = ErrorText("flush failed", error);
      }
    };
    if (pending.size() == 1) {
      flush_each(pending);
      return;
    }
    std::map<dev_t, std::vector<Staged*>> by_device;
    for (Staged* item : pending) by_device[item->folder->status.st_dev].push_back(item);
    for (auto& [device, items] : by_device) {
      int error = InjectedFault(WriteStep::kFlush, items.front()->path);
      if (error == 0 && ::syncfs(items.front()->content.get()) != 0) error = errno;
      // syncfs cannot say which file failed; flushing each one can.
      if (error != 0) flush_each(items);
    }
  }
};

ChapterWriter::ChapterWriter(RunFolders& folders) : impl_(std::make_unique<Impl>(folders)) {}

ChapterWriter::~ChapterWriter() {
  for (Impl::Staged& item : impl_->staged) impl_->Discard(item);
}

WriteOutcome ChapterWriter::Stage(const std::string& path, const FileSnapshot& file, std::string_view bytes) {
  if (const int fault = InjectedFault(WriteStep::kExamine, path); fault != 0) {
    WriteOutcome outcome;
    outcome.path = path;
    outcome.error = ErrorText("cannot stat", fault);
    return outcome;
  }
  return impl_->StageSeen(path, file, bytes);
}

WriteOutcome ChapterWriter::Stage(const std::string& path, std::string_view bytes, MissingChapter missing) {
  WriteOutcome outcome;
  outcome.path = path;
  auto fail = [&](std::string error) {
    outcome.status = WriteStatus::kFailed;
    outcome.error = std::move(error);
    return outcome;
  };
  if (path.empty()) return fail("empty path");
  if (const int fault = InjectedFault(WriteStep::kExamine, path); fault != 0) {
    return fail(ErrorText("cannot stat", fault));
  }
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno != ENOENT) return fail(ErrorText("cannot stat", errno));
    if (missing == MissingChapter::kRefuse) return fail("no longer exists");
    // A new chapter.
    Impl::Staged item;
    item.path = path;
    item.name = BaseNameOf(path);
    std::string error;
    if (impl_->folders.TakeFolder(DirectoryOf(path), &error) != RunFolders::Take::kTaken) return fail(error);
    item.folder = &impl_->folders.impl_->Get(DirectoryOf(path));
    if (const int denial = impl_->folders.impl_->WriteDenial(*item.folder); denial != 0) {
      return fail(ErrorText("the folder is not writable", denial));
    }
    if (const int create_error = Impl::CreateContent(item, bytes); create_error != 0) {
      impl_->Discard(item);
      return fail(ErrorText("cannot write the new content", create_error));
    }
    impl_->bytes += bytes.size();
    impl_->staged.push_back(std::move(item));
    outcome.status = WriteStatus::kOk;
    return outcome;
  }
  const ChapterLocation location = LocateChapter(path);
  if (!location.error.empty()) return fail(location.error);
  if (::stat(location.target.c_str(), &status) != 0) return fail(ErrorText("cannot stat", errno));
  if (!S_ISREG(status.st_mode)) return fail("not a regular file");
  FileSnapshot file;
  file.target = location.target;
  FillSnapshot(file, status);
  if (const int error = ReadAttributesOfPath(file.target, file.attributes); error != 0) {
    return fail(ErrorText("cannot read its extended attributes", error));
  }
  return impl_->StageSeen(path, file, bytes);
}

std::vector<WriteOutcome> ChapterWriter::Commit() {
  impl_->Flush();
  std::vector<WriteOutcome> outcomes;
  outcomes.reserve(impl_->staged.size());
  std::set<Folder*> changed;
  for (Impl::Staged& item : impl_->staged) {
    WriteOutcome outcome;
    if (!item.error.empty()) {
      outcome.path = item.path;
      outcome.error = item.error;
    } else if (!item.seen) {
      outcome = impl_->Create(item);
    } else if (item.in_place) {
      outcome = impl_->RewriteInPlace(item);
    } else {
      outcome = impl_->Replace(item);
    }
    if (outcome.status == WriteStatus::kOk) changed.insert(item.folder);
    impl_->Discard(item);
    outcomes.push_back(std::move(outcome));
  }
  // The renames themselves become durable with their folders.
  for (Folder* folder : changed) FlushDirectory(folder->fd.get());
  impl_->staged.clear();
  impl_->bytes = 0;
  return outcomes;
}

std::size_t ChapterWriter::staged_count() const { return impl_->staged.size(); }

std::size_t ChapterWriter::staged_bytes() const { return impl_->bytes; }

}  // namespace velmora::files
