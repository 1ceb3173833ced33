// SPDX-License-Identifier: MIT
// The file system over POSIX and the Linux calls the chapter writer relies on: openat and
// friends relative to an open folder, O_TMPFILE and linkat for unnamed new files,
// renameat2 for swaps and renames that never replace, flock for the folder's lock,
// fdatasync and syncfs, fallocate, and the extended attribute calls.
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

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>

#include "backends/posix/interrupted.h"
#include "backends/posix/memory_limit.h"
#include "platform/files.h"

namespace velmora::platform {
namespace {

constexpr std::string_view kAccessAcl = "system.posix_acl_access";
constexpr char kDefaultAcl[] = "system.posix_acl_default";

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  return RetryOnInterrupt([&] { return ::open(path, flags | O_CLOEXEC, mode); });
}

int OpenAtRetrying(int directory, const char* name, int flags, mode_t mode = 0) {
  return RetryOnInterrupt([&] { return ::openat(directory, name, flags | O_CLOEXEC, mode); });
}

std::int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kFolder;
  if (S_ISLNK(mode)) return FileKind::kLink;
  return FileKind::kSpecial;
}

FileStatus StatusFrom(const struct stat& status) {
  FileStatus out;
  out.identity = FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  out.kind = KindOf(status.st_mode);
  out.size = status.st_size;
  out.modified_ns = Nanoseconds(status.st_mtim);
  out.changed_ns = Nanoseconds(status.st_ctim);
  out.mode = status.st_mode & 07777;
  out.owner = status.st_uid;
  out.group = status.st_gid;
  out.links = status.st_nlink;
  return out;
}

// Reads every extended attribute through `list` and `get` (the fd or the path forms of
// listxattr and getxattr). A file system without extended attributes gives none.
template <class List, class Get>
FileError ReadAttributes(List list, Get get, FileAttributes& out) {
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

bool ProcFdAvailable() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

// Who the process runs as, looked up once.
struct User {
  uid_t real_uid = ::getuid();
  uid_t effective_uid = ::geteuid();
  gid_t effective_gid = ::getegid();
  std::vector<gid_t> groups;

  User() {
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
      groups.resize(static_cast<std::size_t>(count));
      groups.resize(static_cast<std::size_t>(std::max(0, ::getgroups(count, groups.data()))));
    }
  }
};

const User& TheUser() {
  static const User user;
  return user;
}

// Whether an extended attribute can be set on a new file: the user's own namespace and the
// access control list always, the security label because the system sets it by itself,
// anything else (trusted.*, other security.* names) only with privileges.
bool CanCarry(std::string_view name) {
  return TheUser().effective_uid == 0 || name.starts_with("user.") || name == kAccessAcl || name == "security.selinux";
}

// Whether a new file made in the folder `folder` can be given the owner and group of the
// file seen in `status`.
bool CanKeepOwner(const FileStatus& status, const FileStatus& folder) {
  const User& user = TheUser();
  if (user.effective_uid == 0) return true;
  if (status.owner != user.effective_uid) return false;
  const gid_t new_group = (folder.mode & S_ISGID) != 0 ? folder.group : user.effective_gid;
  return status.group == new_group || status.group == user.effective_gid ||
         std::find(user.groups.begin(), user.groups.end(), status.group) != user.groups.end();
}

}  // namespace

std::string ErrorMessage(FileError error) { return std::strerror(error); }

std::string ErrorText(std::string_view what, FileError error) {
  std::string text(what);
  text += ": ";
  text += std::strerror(error);
  return text;
}

NativePath FolderOfPath(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return NativePath(path.substr(0, slash));
}

std::string NameOfPath(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

FileError StatusOfPath(const NativePath& path, bool follow_links, FileStatus& status) {
  struct stat raw;
  if ((follow_links ? ::stat(path.c_str(), &raw) : ::lstat(path.c_str(), &raw)) != 0) return errno;
  status = StatusFrom(raw);
  return 0;
}

FileError ResolvePath(const NativePath& path, NativePath& resolved) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return errno;
  resolved = buffer;
  return 0;
}

FileError AttributesOfPath(const NativePath& path, FileAttributes& attributes) {
  return ReadAttributes(
      [&](char* list, std::size_t size) { return ::llistxattr(path.c_str(), list, size); },
      [&](const char* name, void* value, std::size_t size) { return ::lgetxattr(path.c_str(), name, value, size); },
      attributes);
}

FileError ListFolder(const NativePath& folder, const std::function<bool(const FolderEntry&)>& on_entry) {
  const DirectoryStream dir(::opendir(folder.c_str()));
  if (dir == nullptr) return errno;
  const int fd = ::dirfd(dir.get());
  FolderEntry entry;
  while (const dirent* raw = ::readdir(dir.get())) {
    const std::string_view name = raw->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = raw->d_type;
    if (type == DT_LNK || type == DT_UNKNOWN) {
      // A link counts as what it leads to; one whose target is gone stays a file.
      struct stat status;
      type = ::fstatat(fd, raw->d_name, &status, 0) != 0 ? DT_REG
             : S_ISDIR(status.st_mode)                   ? DT_DIR
             : S_ISREG(status.st_mode)                   ? DT_REG
                                                         : DT_FIFO;
    }
    entry.name.assign(name);
    entry.link = raw->d_type == DT_LNK;
    if (raw->d_type == DT_UNKNOWN) {
      struct stat own;
      entry.link = ::fstatat(fd, raw->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
    }
    entry.kind = type == DT_DIR ? EntryKind::kFolder : type == DT_REG ? EntryKind::kFile : EntryKind::kSpecial;
    if (!on_entry(entry)) break;
  }
  return 0;
}

// --- File ---------------------------------------------------------------------------------

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

File::~File() { Close(); }

FileError File::Close() {
  if (handle_ == kClosed) return 0;
  const int result = ::close(Fd(handle_));
  handle_ = kClosed;
  return result == 0 ? 0 : errno;
}

FileError File::Status(FileStatus& status) const {
  struct stat raw;
  if (::fstat(Fd(handle_), &raw) != 0) return errno;
  status = StatusFrom(raw);
  return 0;
}

FileError File::ReadAll(std::int64_t expected_size, std::string& out) const {
  out.clear();
  out.resize(static_cast<std::size_t>(std::max<std::int64_t>(expected_size, 0)));
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = RetryOnInterrupt([&] { return ::read(Fd(handle_), out.data() + filled, out.size() - filled); });
    if (got < 0) return errno;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  out.resize(filled);
  char more[65536];
  while (true) {
    const ssize_t got = RetryOnInterrupt([&] { return ::read(Fd(handle_), more, sizeof more); });
    if (got < 0) return errno;
    if (got == 0) return 0;
    out.append(more, static_cast<std::size_t>(got));
  }
}

FileError File::ReadAt(std::uint64_t offset, char* data, std::size_t size, std::size_t& got) const {
  const ssize_t read = RetryOnInterrupt([&] { return ::pread(Fd(handle_), data, size, static_cast<off_t>(offset)); });
  if (read < 0) return errno;
  got = static_cast<std::size_t>(read);
  return 0;
}

FileError File::WriteAt(std::uint64_t offset, std::string_view bytes) const {
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    const ssize_t written =
        RetryOnInterrupt([&] { return ::pwrite(Fd(handle_), data, size, static_cast<off_t>(offset)); });
    if (written < 0) return errno;
    data += written;
    size -= static_cast<std::size_t>(written);
    offset += static_cast<std::uint64_t>(written);
  }
  return 0;
}

FileError File::Reserve(std::uint64_t size) const {
  if (size == 0 || ::fallocate(Fd(handle_), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return 0;
  // File systems that cannot reserve simply go on.
  return errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? errno : 0;
}

FileError File::Truncate(std::uint64_t size) const {
  return ::ftruncate(Fd(handle_), static_cast<off_t>(size)) == 0 ? 0 : errno;
}

FileError File::FlushData() const { return ::fdatasync(Fd(handle_)) == 0 ? 0 : errno; }

FileError File::SetModifiedTime(std::int64_t modified_ns) const {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(modified_ns / 1'000'000'000);
  times[1].tv_nsec = static_cast<long>(modified_ns % 1'000'000'000);
  if (times[1].tv_nsec < 0) {
    times[1].tv_nsec += 1'000'000'000;
    --times[1].tv_sec;
  }
  return ::futimens(Fd(handle_), times) == 0 ? 0 : errno;
}

FileError File::FlushFileSystem() const { return ::syncfs(Fd(handle_)) == 0 ? 0 : errno; }

FileError File::Attributes(FileAttributes& attributes) const {
  const int fd = Fd(handle_);
  return ReadAttributes(
      [fd](char* list, std::size_t size) { return ::flistxattr(fd, list, size); },
      [fd](const char* name, void* value, std::size_t size) { return ::fgetxattr(fd, name, value, size); }, attributes);
}

FileError OpenForReading(const NativePath& path, File& file) {
  const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return errno;
  file = File(fd);
  return 0;
}

// --- Folder -------------------------------------------------------------------------------

Folder::Folder(Folder&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)), path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kClosed);
    path_ = std::move(other.path_);
  }
  return *this;
}

Folder::~Folder() { Close(); }

FileError Folder::Open(const NativePath& path) {
  Close();
  path_ = path;
  const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return errno;
  handle_ = fd;
  return 0;
}

void Folder::Close() {
  if (handle_ == kClosed) return;
  ::close(Fd(handle_));
  handle_ = kClosed;
}

FileError Folder::Status(FileStatus& status) const {
  struct stat raw;
  if (::fstat(Fd(handle_), &raw) != 0) return errno;
  status = StatusFrom(raw);
  return 0;
}

LockResult Folder::TryLock() const {
  const int locked = RetryOnInterrupt([&] { return ::flock(Fd(handle_), LOCK_EX | LOCK_NB); });
  if (locked == 0) return LockResult::kLocked;
  return errno == EWOULDBLOCK ? LockResult::kBusy : LockResult::kUnsupported;
}

FileError Folder::ListNames(const std::function<void(const std::string& name)>& on_name) const {
  const int listing = ::dup(Fd(handle_));
  if (listing < 0) return errno;
  const DirectoryStream dir(::fdopendir(listing));
  if (dir == nullptr) {
    const int error = errno;
    ::close(listing);
    return error;
  }
  // The duplicate shares the folder's read position: start from the beginning.
  ::rewinddir(dir.get());
  std::string name;
  while (const dirent* entry = ::readdir(dir.get())) {
    name = entry->d_name;
    if (name != "." && name != "..") on_name(name);
  }
  return 0;
}

FileError Folder::StatusOf(const std::string& name, FileStatus& status) const {
  struct stat raw;
  if (::fstatat(Fd(handle_), name.c_str(), &raw, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  status = StatusFrom(raw);
  return 0;
}

FileError Folder::OpenFile(const std::string& name, Access access, File& file) const {
  const int flags = (access == Access::kRead ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
  const int fd = OpenAtRetrying(Fd(handle_), name.c_str(), flags);
  if (fd < 0) return errno;
  file = File(fd);
  return 0;
}

FileError Folder::CreateFile(const std::string& name, unsigned mode, File& file) const {
  const int fd = OpenAtRetrying(Fd(handle_), name.c_str(), O_RDWR | O_CREAT | O_EXCL, static_cast<mode_t>(mode));
  if (fd < 0) return errno;
  file = File(fd);
  return 0;
}

FileError Folder::CreateUnnamedFile(unsigned mode, File& file) const {
  // Naming it later goes through /proc/self/fd.
  if (!ProcFdAvailable()) return ENOTSUP;
  const int fd = OpenAtRetrying(Fd(handle_), ".", O_TMPFILE | O_RDWR, static_cast<mode_t>(mode));
  if (fd < 0) return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? ENOTSUP : errno;
  file = File(fd);
  return 0;
}

FileError Folder::NameUnnamedFile(const File& file, const std::string& name) const {
  // Straight from the descriptor where the system allows it (privileged, or since Linux 6.10
  // the process that opened it), else through its /proc entry, which costs a longer lookup.
  static std::atomic<bool> straight{true};
  if (straight.load(std::memory_order_relaxed)) {
    if (::linkat(Fd(file.handle_), "", Fd(handle_), name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return errno;
    straight.store(false, std::memory_order_relaxed);
  }
  char proc_path[64];
  std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", Fd(file.handle_));
  return ::linkat(AT_FDCWD, proc_path, Fd(handle_), name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

FileError Folder::Rename(const std::string& from, const std::string& to) const {
  return ::renameat(Fd(handle_), from.c_str(), Fd(handle_), to.c_str()) == 0 ? 0 : errno;
}

FileError Folder::RenameNoReplace(const std::string& from, const std::string& to) const {
  return ::renameat2(Fd(handle_), from.c_str(), Fd(handle_), to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

FileError Folder::Exchange(const std::string& first, const std::string& second) const {
  if (::renameat2(Fd(handle_), first.c_str(), Fd(handle_), second.c_str(), RENAME_EXCHANGE) == 0) return 0;
  return errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ? ENOTSUP : errno;
}

FileError Folder::Remove(const std::string& name) const {
  return ::unlinkat(Fd(handle_), name.c_str(), 0) == 0 ? 0 : errno;
}

FileError Folder::Flush() const { return ::fsync(Fd(handle_)) == 0 ? 0 : errno; }

FileError Folder::LinkInto(const std::string& name, const Folder& into, const std::string& to) const {
  if (::linkat(Fd(handle_), name.c_str(), Fd(into.handle_), to.c_str(), 0) == 0) return 0;
  return errno == EPERM || errno == EOPNOTSUPP ? ENOTSUP : errno;
}

FileError Folder::RenameInto(const std::string& name, const Folder& into, const std::string& to) const {
  return ::renameat(Fd(handle_), name.c_str(), Fd(into.handle_), to.c_str()) == 0 ? 0 : errno;
}

FileError Folder::ExchangeWith(const std::string& name, const Folder& into, const std::string& to) const {
  if (::renameat2(Fd(handle_), name.c_str(), Fd(into.handle_), to.c_str(), RENAME_EXCHANGE) == 0) return 0;
  return errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ? ENOTSUP : errno;
}

FileError Folder::CreateFolder(const std::string& name, unsigned mode) const {
  return ::mkdirat(Fd(handle_), name.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

FileError Folder::RemoveFolder(const std::string& name) const {
  return ::unlinkat(Fd(handle_), name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

FileError Folder::WriteDenial() const { return ::access(path_.c_str(), W_OK | X_OK) == 0 ? 0 : errno; }

bool Folder::GivesNewFilesAnAcl() const { return ::fgetxattr(Fd(handle_), kDefaultAcl, nullptr, 0) >= 0; }

// --- What a rewrite keeps -----------------------------------------------------------------

FileError WriteDenial(const NativePath& path, const FileStatus& status) {
  const uid_t real_uid = TheUser().real_uid;
  if (status.owner == real_uid && real_uid != 0) return (status.mode & S_IWUSR) != 0 ? 0 : EACCES;
  return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

Result<void> CanKeepMetadata(const FileStatus& status, const FileAttributes& attributes, const FileStatus& folder) {
  if (!CanKeepOwner(status, folder)) return Error{0, "its owner or group cannot be kept"};
  for (const auto& [name, value] : attributes) {
    if (!CanCarry(name)) return Error{0, "its extended attribute " + name + " cannot be carried over"};
  }
  return {};
}

Result<void> KeepMetadata(const File& file, const FileStatus& status, const FileAttributes& attributes,
                          bool folder_gives_acl) {
  const int fd = Fd(file.handle_);
  struct stat now;
  if (::fstat(fd, &now) != 0) return FileFailure("cannot stat the new content", errno);
  if ((now.st_uid != status.owner || now.st_gid != status.group) && ::fchown(fd, status.owner, status.group) != 0) {
    return FileFailure("its owner or group cannot be kept", errno);
  }
  bool has_access_acl = false;
  for (const auto& [name, value] : attributes) {
    has_access_acl = has_access_acl || name == kAccessAcl;
    if (!name.starts_with("user.") && name != kAccessAcl) {
      // Attributes the system sets on a new file by itself (a security label) may already
      // be what the chapter had.
      std::string current(value.size() + 1, '\0');
      const ssize_t got = ::fgetxattr(fd, name.c_str(), current.data(), current.size());
      if (got >= 0 && std::string_view(current.data(), static_cast<std::size_t>(got)) == value) continue;
    }
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
      return FileFailure("its extended attribute " + name + " cannot be carried over", errno);
    }
  }
  // A folder with a default access control list gives it to every new file.
  if (!has_access_acl && folder_gives_acl && ::fremovexattr(fd, std::string(kAccessAcl).c_str()) != 0 &&
      errno != ENODATA) {
    return FileFailure("cannot drop the folder's access control list", errno);
  }
  if (::fchmod(fd, status.mode) != 0) return FileFailure("cannot set its mode", errno);
  return {};
}

// --- What the system allows a run ---------------------------------------------------------

// Chapters come and go one after the other in buffers of a few like sizes (the bytes read,
// the converted text, the new text). By default the C library maps each buffer from 128 KB on
// afresh and unmaps it when freed, and gives the heap's top back as soon as 128 KB lie free
// there, so every chapter faulted all its pages in again: on a virtual machine, where a fresh
// page costs about 10 us and an unmapping more, that was most of a run over 500 chapters of
// 200 KB that changed nothing (1.7 s against 0.3 s). Buffers below 32 MB now come from the
// heap, and up to twice that stays there between chapters; larger chapters still get
// mappings of their own, given back at once.
void KeepChapterBuffersBetweenChapters() {
#if defined(__GLIBC__)
  constexpr int kHeapBufferBytes = 32 << 20;
  mallopt(M_MMAP_THRESHOLD, kHeapBufferBytes);
  mallopt(M_TRIM_THRESHOLD, 2 * kHeapBufferBytes);
#endif
}

std::uint64_t AvailableMemory() {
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
  // A control group's limit kills the process long before the machine runs short.
  if (const std::optional<std::uint64_t> room = posix::CgroupMemoryRoom("/proc/self/cgroup", "/sys/fs/cgroup")) {
    available = available == 0 ? *room : std::min(available, *room);
  }
  return available;
}

std::uint64_t OpenFileLimit() {
  static const std::uint64_t limit = [] {
    struct rlimit limits;
    if (::getrlimit(RLIMIT_NOFILE, &limits) != 0) return std::uint64_t{0};
    constexpr rlim_t kEnough = rlim_t{1} << 20;
    const rlim_t wanted = limits.rlim_max == RLIM_INFINITY ? kEnough : std::min(limits.rlim_max, kEnough);
    if (limits.rlim_cur != RLIM_INFINITY && limits.rlim_cur < wanted) {
      struct rlimit raised = limits;
      raised.rlim_cur = wanted;
      if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limits = raised;
    }
    return static_cast<std::uint64_t>(limits.rlim_cur == RLIM_INFINITY ? kEnough : limits.rlim_cur);
  }();
  return limit;
}

}  // namespace velmora::platform
