// SPDX-License-Identifier: MIT
// The file system over the wide Win32 calls. Paths are UTF-8 inside the program and UTF-16 at
// every call (SystemPath); no ANSI (-A) file function is used, so a name outside the ANSI code
// page reaches the system whole.
//
// How the chapter writer's steps map onto Windows:
// - a new content is a named file of the run (Windows has no unnamed files), written, flushed
//   with FlushFileBuffers, and put in place with MoveFileExW and MOVEFILE_WRITE_THROUGH, one
//   rename that replaces the chapter whole or leaves it as it was;
// - Windows cannot swap two names in one step, so Exchange says ENOTSUP and the writer looks
//   at the chapter just before the rename: a chapter that vanished since it was read is not
//   created again, one that changed is left alone;
// - the read-only attribute is the permission bits 0444 (0666 otherwise), and is honoured
//   here and by the writer, also where the system would let a rename replace such a file;
// - chapters are read sharing reading only (an open fails while another program writes the
//   file), and written letting other readers in;
// - what a rewrite keeps beyond the bytes are the file's attributes (hidden, system, archive,
//   ...) and its creation time, carried as two attributes of their own;
// - the folder's lock is a named semaphore for the folder's identity, which goes with the
//   process; a held folder cannot be renamed or removed meanwhile;
// - the run's own files (a name that starts with a dot: new contents, copies, records) are
//   created hidden and temporary, since a leading dot hides nothing from Explorer; a file
//   that takes a chapter's name sheds both (keeping a hidden chapter hidden).
#include <windows.h>
#include <winioctl.h>
// The member Folder::CreateFile, not the system's macro for CreateFileA or CreateFileW.
#undef CreateFile

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "backends/win32/system_error.h"
#include "backends/win32/wide_text.h"
#include "platform/files.h"

namespace velmora::platform {
namespace {

constexpr std::string_view kAttributesName = "windows.attributes";
constexpr std::string_view kCreationTimeName = "windows.creation-time";
// The attributes a rewritten chapter keeps; the rest belong to the file's kind or storage.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE;
// What the run's own files carry while they have their own names.
constexpr DWORD kOwnFileAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY;

// Between 1601 and 1970, in the 100-nanosecond units of FILETIME.
constexpr std::int64_t kEpochDifference = 116444736000000000LL;

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t Stored(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

}  // namespace

int ErrnoOf(unsigned long error) {
  switch (error) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DELETE_PENDING:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANNOT_MAKE:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_BUSY:
      return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return ENOTSUP;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EIO;
  }
}

namespace {

FileError LastError() { return ErrnoOf(::GetLastError()); }

// The path as the wide calls take it. A long one is made absolute and given the \\?\ prefix,
// which lifts the MAX_PATH limit (and the name normalisation that comes with it).
std::wstring SystemPath(std::string_view utf8) {
  std::wstring path = WideFromUtf8(utf8);
  if (path.size() < MAX_PATH - 12 || path.starts_with(L"\\\\?\\")) return path;
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A name of the run's own files, which a listing never shows as a chapter.
bool IsOwnFileName(std::string_view name) { return name.starts_with('.'); }

std::string Join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && !IsSeparator(path.back())) path += '\\';
  path += name;
  return path;
}

std::int64_t NanosecondsOf(std::int64_t filetime) { return (filetime - kEpochDifference) * 100; }
std::int64_t FiletimeOf(std::int64_t nanoseconds) {
  // Toward minus infinity, so that a time before 1970 does not move forward.
  const std::int64_t units = nanoseconds / 100 - (nanoseconds % 100 < 0 ? 1 : 0);
  return units + kEpochDifference;
}

bool IsLinkTag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

// The status of an open file or folder.
FileError StatusOfHandle(HANDLE handle, FileStatus& status) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return LastError();
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return LastError();
  status = FileStatus{};
  status.identity.device = info.dwVolumeSerialNumber;
  status.identity.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  status.size = static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  status.modified_ns = NanosecondsOf(basic.LastWriteTime.QuadPart);
  status.changed_ns = NanosecondsOf(basic.ChangeTime.QuadPart);
  status.links = info.nNumberOfLinks;
  const DWORD attributes = info.dwFileAttributes;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    status.kind = FileKind::kFolder;
    status.mode = 0777;
  } else {
    status.kind = ::GetFileType(handle) == FILE_TYPE_DISK ? FileKind::kRegular : FileKind::kSpecial;
    status.mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) && IsLinkTag(tag.ReparseTag)) {
      status.kind = FileKind::kLink;  // opened without following it
    }
  }
  return 0;
}

// Whether the open file is a symbolic link or a junction itself (opened without following).
bool IsLink(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  return ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
         (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLinkTag(tag.ReparseTag);
}

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

struct SearchCloser {
  void operator()(HANDLE search) const {
    if (search != INVALID_HANDLE_VALUE) ::FindClose(search);
  }
};
// A folder's listing in progress, closed when it goes (also when a listing's callback throws).
using OwnedSearch = std::unique_ptr<void, SearchCloser>;

// Opens what `path` names to look at it: never blocked by how others hold it open.
OwnedHandle OpenToLookAt(const std::string& path, bool follow_links) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return OwnedHandle(::CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   flags, nullptr));
}

// Opens the file at `path` with `access` and `share`, never through a link in its last part.
FileError OpenExisting(const std::string& path, DWORD access, DWORD share, HANDLE& out) {
  OwnedHandle handle(::CreateFileW(SystemPath(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) return LastError();
  if (IsLink(handle.get())) return ELOOP;
  out = handle.release();
  return 0;
}

// Whether the calling user may have `desired` access to what `path` names, by its security
// descriptor; 0, EACCES, or the error that kept the question from being asked.
FileError AccessDenial(const std::string& path, DWORD desired) {
  const std::wstring system_path = SystemPath(path);
  const SECURITY_INFORMATION asked =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  ::GetFileSecurityW(system_path.c_str(), asked, nullptr, 0, &needed);
  if (needed == 0) return LastError();
  std::vector<BYTE> descriptor(needed);
  if (!::GetFileSecurityW(system_path.c_str(), asked, descriptor.data(), needed, &needed)) return LastError();
  HANDLE process_token_handle = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &process_token_handle)) {
    return LastError();
  }
  const OwnedHandle process_token(process_token_handle);
  HANDLE token_handle = nullptr;
  if (!::DuplicateToken(process_token.get(), SecurityImpersonation, &token_handle)) return LastError();
  const OwnedHandle token(token_handle);
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  ::MapGenericMask(&desired, &mapping);
  PRIVILEGE_SET privileges{};
  DWORD privileges_size = sizeof privileges;
  DWORD granted = 0;
  BOOL allowed = FALSE;
  const BOOL checked = ::AccessCheck(descriptor.data(), token.get(), desired, &mapping, &privileges, &privileges_size,
                                     &granted, &allowed);
  if (!checked) return LastError();
  return allowed ? 0 : EACCES;
}

// Whether the volume of `path` takes no writes at all.
bool OnReadOnlyVolume(const std::string& path) {
  wchar_t root[MAX_PATH + 1] = {};
  if (!::GetVolumePathNameW(SystemPath(path).c_str(), root, MAX_PATH)) return false;
  DWORD flags = 0;
  if (!::GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) return false;
  return (flags & FILE_READ_ONLY_VOLUME) != 0;
}

FileError ReadAttributes(HANDLE handle, FileAttributes& attributes) {
  attributes.clear();
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return LastError();
  char text[32];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(basic.FileAttributes & kKeptAttributes));
  attributes.emplace_back(std::string(kAttributesName), text);
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(basic.CreationTime.QuadPart));
  attributes.emplace_back(std::string(kCreationTimeName), text);
  return 0;
}

// The folders' locks: one named semaphore per folder identity, held from TryLock until the
// folder closes. The name is the same in every session, so two runs never meet in one folder
// on this computer.
std::mutex locks_mutex;
std::map<std::intptr_t, HANDLE>& Locks() {
  static std::map<std::intptr_t, HANDLE> locks;
  return locks;
}

void ReleaseLock(std::intptr_t folder) {
  const std::lock_guard<std::mutex> guard(locks_mutex);
  const auto it = Locks().find(folder);
  if (it == Locks().end()) return;
  ::ReleaseSemaphore(it->second, 1, nullptr);
  ::CloseHandle(it->second);
  Locks().erase(it);
}

}  // namespace

std::string ErrorMessage(FileError error) {
  // In the terms Windows users meet these errors in (another program holding a chapter open
  // is the common one); the rest as the C library of the POSIX build words them.
  switch (error) {
    case 0:
      return "Success";
    case EPERM:
      return "Operation not permitted";
    case ENOENT:
      return "No such file or directory";
    case EIO:
      return "Input/output error";
    case ENOMEM:
      return "Cannot allocate memory";
    case EACCES:
      return "access denied";
    case EBUSY:
      return "in use by another program";
    case EEXIST:
      return "File exists";
    case EXDEV:
      return "Invalid cross-device link";
    case ENOTDIR:
      return "Not a directory";
    case EISDIR:
      return "Is a directory";
    case EINVAL:
      return "Invalid argument";
    case EMFILE:
      return "Too many open files";
    case EFBIG:
      return "File too large";
    case ENOSPC:
      return "No space left on device";
    case EROFS:
      return "the drive is read-only";
    case ENAMETOOLONG:
      return "File name too long";
    case ENOTEMPTY:
      return "Directory not empty";
    case ELOOP:
      return "Too many levels of symbolic links";
    case ENOTSUP:
      return "Operation not supported";
    default:
      return std::strerror(error);
  }
}

std::string ErrorText(std::string_view what, FileError error) {
  std::string text(what);
  text += ": ";
  text += ErrorMessage(error);
  return text;
}

NativePath FolderOfPath(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator == std::string_view::npos) {
    // "C:name" lies in the current folder of drive C.
    return path.size() >= 2 && path[1] == ':' ? NativePath(path.substr(0, 2)) : NativePath(".");
  }
  // The root keeps its separator: "C:\" and "\".
  if (separator == 0 || (separator == 2 && path[1] == ':')) return NativePath(path.substr(0, separator + 1));
  return NativePath(path.substr(0, separator));
}

std::string NameOfPath(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator != std::string_view::npos) return std::string(path.substr(separator + 1));
  return std::string(path.size() >= 2 && path[1] == ':' ? path.substr(2) : path);
}

FileError StatusOfPath(const NativePath& path, bool follow_links, FileStatus& status) {
  const OwnedHandle handle = OpenToLookAt(path, follow_links);
  if (handle.get() == INVALID_HANDLE_VALUE) return LastError();
  return StatusOfHandle(handle.get(), status);
}

FileError ResolvePath(const NativePath& path, NativePath& resolved) {
  const OwnedHandle handle = OpenToLookAt(path, /*follow_links=*/true);
  if (handle.get() == INVALID_HANDLE_VALUE) return LastError();
  const DWORD needed = ::GetFinalPathNameByHandleW(handle.get(), nullptr, 0, FILE_NAME_NORMALIZED);
  if (needed == 0) return LastError();
  std::wstring final_path(needed, L'\0');
  const DWORD length = ::GetFinalPathNameByHandleW(handle.get(), final_path.data(), needed, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= needed) return LastError();
  final_path.resize(length);
  if (final_path.starts_with(L"\\\\?\\UNC\\")) {
    final_path = L"\\\\" + final_path.substr(8);
  } else if (final_path.starts_with(L"\\\\?\\")) {
    final_path.erase(0, 4);
  }
  resolved = Utf8FromWide(final_path);
  return 0;
}

FileError AttributesOfPath(const NativePath& path, FileAttributes& attributes) {
  const OwnedHandle handle = OpenToLookAt(path, /*follow_links=*/false);
  if (handle.get() == INVALID_HANDLE_VALUE) return LastError();
  return ReadAttributes(handle.get(), attributes);
}

FileError ListFolder(const NativePath& folder, const std::function<bool(const FolderEntry&)>& on_entry) {
  WIN32_FIND_DATAW found;
  const OwnedSearch search(::FindFirstFileExW(SystemPath(Join(folder, "*")).c_str(), FindExInfoBasic, &found,
                                              FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (search.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A folder with no entry at all (a drive's empty root) is listed, empty.
    if (error == ERROR_FILE_NOT_FOUND) return 0;
    // A file there: the systems word it differently (a bad name, a path not found).
    FileStatus status;
    if (StatusOfPath(folder, /*follow_links=*/true, status) == 0 && status.kind != FileKind::kFolder) return ENOTDIR;
    return ErrnoOf(error);
  }
  FolderEntry entry;
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    entry.name = Utf8FromWide(name);
    entry.kind = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::kFolder : EntryKind::kFile;
    entry.link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLinkTag(found.dwReserved0);
    if (entry.link) {
      // A link counts as what it leads to; one whose target is gone stays a file.
      FileStatus target;
      entry.kind = StatusOfPath(Join(folder, entry.name), /*follow_links=*/true, target) != 0 ? EntryKind::kFile
                   : target.kind == FileKind::kFolder                                         ? EntryKind::kFolder
                   : target.kind == FileKind::kRegular                                        ? EntryKind::kFile
                                                                                              : EntryKind::kSpecial;
    }
    if (!on_entry(entry)) break;
  } while (::FindNextFileW(search.get(), &found));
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
  const BOOL closed = ::CloseHandle(Handle(handle_));
  handle_ = kClosed;
  return closed ? 0 : LastError();
}

FileError File::Status(FileStatus& status) const { return StatusOfHandle(Handle(handle_), status); }

FileError File::ReadAll(std::int64_t expected_size, std::string& out) const {
  out.clear();
  out.resize(static_cast<std::size_t>(std::max<std::int64_t>(expected_size, 0)));
  std::size_t filled = 0;
  std::uint64_t offset = 0;
  while (filled < out.size()) {
    std::size_t got = 0;
    if (const FileError error = ReadAt(offset, out.data() + filled, out.size() - filled, got); error != 0) return error;
    if (got == 0) break;
    filled += got;
    offset += got;
  }
  out.resize(filled);
  char more[65536];
  while (true) {
    std::size_t got = 0;
    if (const FileError error = ReadAt(offset, more, sizeof more, got); error != 0) return error;
    if (got == 0) return 0;
    out.append(more, got);
    offset += got;
  }
}

FileError File::ReadAt(std::uint64_t offset, char* data, std::size_t size, std::size_t& got) const {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!::ReadFile(Handle(handle_), data, asked, &read, &at)) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_HANDLE_EOF) return ErrnoOf(error);
    read = 0;
  }
  got = read;
  return 0;
}

FileError File::WriteAt(std::uint64_t offset, std::string_view bytes) const {
  while (!bytes.empty()) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(Handle(handle_), bytes.data(), asked, &written, &at)) return LastError();
    if (written == 0) return EIO;
    bytes.remove_prefix(written);
    offset += written;
  }
  return 0;
}

FileError File::Reserve(std::uint64_t size) const {
  if (size == 0) return 0;
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (::SetFileInformationByHandle(Handle(handle_), FileAllocationInfo, &allocation, sizeof allocation)) return 0;
  // File systems that cannot reserve simply go on.
  const FileError error = LastError();
  return error == ENOSPC ? error : 0;
}

FileError File::Truncate(std::uint64_t size) const {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFileInformationByHandle(Handle(handle_), FileEndOfFileInfo, &end, sizeof end) ? 0 : LastError();
}

FileError File::FlushData() const { return ::FlushFileBuffers(Handle(handle_)) ? 0 : LastError(); }

FileError File::SetModifiedTime(std::int64_t modified_ns) const {
  const std::int64_t units = FiletimeOf(modified_ns);
  FILETIME time{static_cast<DWORD>(units), static_cast<DWORD>(static_cast<std::uint64_t>(units) >> 32)};
  return ::SetFileTime(Handle(handle_), nullptr, nullptr, &time) ? 0 : LastError();
}

// A whole volume is flushed only through a handle to the volume, which takes an
// administrator; the writer then flushes each file.
FileError File::FlushFileSystem() const { return ENOTSUP; }

FileError File::Attributes(FileAttributes& attributes) const { return ReadAttributes(Handle(handle_), attributes); }

FileError OpenForReading(const NativePath& path, File& file) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Other programs may read it meanwhile, not write it; one that writes it keeps it from us.
  // Renaming it stays possible, so that a handle of ours never holds up a rewrite.
  if (const FileError error = OpenExisting(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, handle);
      error != 0) {
    return error;
  }
  file = File(Stored(handle));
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
  // Without FILE_SHARE_DELETE: nobody renames or removes the folder while it is open, so its
  // path keeps naming it.
  OwnedHandle handle(::CreateFileW(SystemPath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) return LastError();
  FileStatus status;
  if (StatusOfHandle(handle.get(), status) != 0 || status.kind != FileKind::kFolder) return ENOTDIR;
  handle_ = Stored(handle.release());
  return 0;
}

void Folder::Close() {
  if (handle_ == kClosed) return;
  ReleaseLock(handle_);
  ::CloseHandle(Handle(handle_));
  handle_ = kClosed;
}

FileError Folder::Status(FileStatus& status) const { return StatusOfHandle(Handle(handle_), status); }

LockResult Folder::TryLock() const {
  FileStatus status;
  if (Status(status) != 0) return LockResult::kUnsupported;
  {
    const std::lock_guard<std::mutex> guard(locks_mutex);
    if (Locks().contains(handle_)) return LockResult::kLocked;
  }
  wchar_t name[96];
  std::swprintf(name, 96, L"Global\\Velmora.Folder.%llx.%llx", static_cast<unsigned long long>(status.identity.device),
                static_cast<unsigned long long>(status.identity.inode));
  OwnedHandle semaphore(::CreateSemaphoreW(nullptr, 1, 1, name));
  if (semaphore == nullptr) return LockResult::kUnsupported;
  if (::WaitForSingleObject(semaphore.get(), 0) != WAIT_OBJECT_0) return LockResult::kBusy;
  const std::lock_guard<std::mutex> guard(locks_mutex);
  Locks().emplace(handle_, semaphore.release());
  return LockResult::kLocked;
}

FileError Folder::ListNames(const std::function<void(const std::string& name)>& on_name) const {
  return ListFolder(path_, [&](const FolderEntry& entry) {
    on_name(entry.name);
    return true;
  });
}

FileError Folder::StatusOf(const std::string& name, FileStatus& status) const {
  return StatusOfPath(Join(path_, name), /*follow_links=*/false, status);
}

FileError Folder::OpenFile(const std::string& name, Access access, File& file) const {
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD rights = access == Access::kRead ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  // Readers are let in while it is written; nobody writes it meanwhile.
  const DWORD share = access == Access::kRead ? FILE_SHARE_READ | FILE_SHARE_DELETE : FILE_SHARE_READ;
  if (const FileError error = OpenExisting(Join(path_, name), rights, share, handle); error != 0) return error;
  file = File(Stored(handle));
  return 0;
}

FileError Folder::CreateFile(const std::string& name, unsigned mode, File& file) const {
  DWORD attributes = (mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : 0;
  if (IsOwnFileName(name)) attributes |= kOwnFileAttributes;
  // Shared for deletion so that the file can be renamed into place while it is still open.
  HANDLE handle = ::CreateFileW(SystemPath(Join(path_, name)).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  file = File(Stored(handle));
  return 0;
}

FileError Folder::CreateUnnamedFile(unsigned, File&) const { return ENOTSUP; }

FileError Folder::NameUnnamedFile(const File&, const std::string&) const { return ENOTSUP; }

namespace {

// A file of the run's own that is about to take the name `to` sheds the attributes it had
// under its own name; it stays hidden where it replaces a hidden file. Done before the rename,
// so that no moment shows a chapter hidden or temporary that was not.
void ShedOwnAttributes(const std::string& folder, const std::string& from, const std::string& to) {
  if (!IsOwnFileName(from) || IsOwnFileName(to)) return;
  const std::wstring from_path = SystemPath(Join(folder, from));
  const DWORD attributes = ::GetFileAttributesW(from_path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kOwnFileAttributes) == 0) return;
  const DWORD replaced = ::GetFileAttributesW(SystemPath(Join(folder, to)).c_str());
  DWORD shed = kOwnFileAttributes;
  if (replaced != INVALID_FILE_ATTRIBUTES && (replaced & FILE_ATTRIBUTE_HIDDEN) != 0) shed &= ~FILE_ATTRIBUTE_HIDDEN;
  const DWORD left = attributes & ~shed & ~FILE_ATTRIBUTE_NORMAL;
  ::SetFileAttributesW(from_path.c_str(), left == 0 ? FILE_ATTRIBUTE_NORMAL : left);
}

}  // namespace

FileError Folder::Rename(const std::string& from, const std::string& to) const {
  ShedOwnAttributes(path_, from, to);
  return ::MoveFileExW(SystemPath(Join(path_, from)).c_str(), SystemPath(Join(path_, to)).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : LastError();
}

FileError Folder::RenameNoReplace(const std::string& from, const std::string& to) const {
  ShedOwnAttributes(path_, from, to);
  return ::MoveFileExW(SystemPath(Join(path_, from)).c_str(), SystemPath(Join(path_, to)).c_str(),
                       MOVEFILE_WRITE_THROUGH)
             ? 0
             : LastError();
}

FileError Folder::Exchange(const std::string&, const std::string&) const { return ENOTSUP; }

FileError Folder::LinkInto(const std::string& name, const Folder& into, const std::string& to) const {
  return ::CreateHardLinkW(SystemPath(Join(into.path_, to)).c_str(), SystemPath(Join(path_, name)).c_str(), nullptr)
             ? 0
             : LastError();
}

FileError Folder::RenameInto(const std::string& name, const Folder& into, const std::string& to) const {
  // Without MOVEFILE_COPY_ALLOWED: between two volumes it fails (EXDEV) rather than copying.
  return ::MoveFileExW(SystemPath(Join(path_, name)).c_str(), SystemPath(Join(into.path_, to)).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : LastError();
}

FileError Folder::ExchangeWith(const std::string&, const Folder&, const std::string&) const { return ENOTSUP; }

FileError Folder::CreateFolder(const std::string& name, unsigned) const {
  return ::CreateDirectoryW(SystemPath(Join(path_, name)).c_str(), nullptr) ? 0 : LastError();
}

FileError Folder::RemoveFolder(const std::string& name) const {
  return ::RemoveDirectoryW(SystemPath(Join(path_, name)).c_str()) ? 0 : LastError();
}

FileError Folder::Remove(const std::string& name) const {
  return ::DeleteFileW(SystemPath(Join(path_, name)).c_str()) ? 0 : LastError();
}

// Renames are written through and new files flushed with their data; a folder has no flush
// of its own that an ordinary user may ask for.
FileError Folder::Flush() const { return 0; }

FileError Folder::WriteDenial() const {
  if (OnReadOnlyVolume(path_)) return EROFS;
  return AccessDenial(path_, FILE_ADD_FILE | FILE_TRAVERSE);
}

bool Folder::GivesNewFilesAnAcl() const { return false; }

// --- What a rewrite keeps -----------------------------------------------------------------

FileError WriteDenial(const NativePath& path, const FileStatus& status) {
  // The read-only attribute is checked here: a rename may replace such a file all the same.
  if ((status.mode & 0222) == 0) return EACCES;
  if (OnReadOnlyVolume(path)) return EROFS;
  return AccessDenial(path, FILE_WRITE_DATA);
}

Result<void> CanKeepMetadata(const FileStatus&, const FileAttributes& attributes, const FileStatus&) {
  for (const auto& [name, value] : attributes) {
    if (name != kAttributesName && name != kCreationTimeName)
      return Error{0, "its attribute " + name + " cannot be carried over"};
  }
  return {};
}

Result<void> KeepMetadata(const File& file, const FileStatus& status, const FileAttributes& attributes, bool) {
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(Handle(file.handle_), FileBasicInfo, &basic, sizeof basic)) {
    return FileFailure("cannot look at the new content", LastError());
  }
  DWORD kept = 0;
  for (const auto& [name, value] : attributes) {
    if (name == kAttributesName) {
      kept = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 16)) & kKeptAttributes;
    } else if (name == kCreationTimeName) {
      basic.CreationTime.QuadPart = std::strtoll(value.c_str(), nullptr, 10);
    } else {
      return Error{0, "its attribute " + name + " cannot be carried over"};
    }
  }
  // A file of the run's own stays hidden and temporary until it takes the chapter's name.
  const DWORD own = basic.FileAttributes & kOwnFileAttributes;
  DWORD new_attributes =
      (basic.FileAttributes & ~kKeptAttributes & ~FILE_ATTRIBUTE_NORMAL & ~FILE_ATTRIBUTE_TEMPORARY) | kept | own;
  if ((status.mode & 0222) == 0) new_attributes |= FILE_ATTRIBUTE_READONLY;
  basic.FileAttributes = new_attributes == 0 ? FILE_ATTRIBUTE_NORMAL : new_attributes;
  // Times left at zero stay as they are.
  basic.LastAccessTime.QuadPart = 0;
  basic.LastWriteTime.QuadPart = 0;
  basic.ChangeTime.QuadPart = 0;
  if (!::SetFileInformationByHandle(Handle(file.handle_), FileBasicInfo, &basic, sizeof basic)) {
    return FileFailure("cannot give it its attributes", LastError());
  }
  return {};
}

// --- What the system allows a run ---------------------------------------------------------

// The C runtime's heap on Windows keeps freed blocks for reuse; nothing to set.
void KeepChapterBuffersBetweenChapters() {}

std::uint64_t AvailableMemory() {
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  if (!::GlobalMemoryStatusEx(&memory)) return 0;
  // What may still be committed: free memory and free room in the page file.
  return memory.ullAvailPageFile;
}

// Windows has no small limit of its own, but every open file holds kernel memory: a group of
// some thousands of staged chapters is plenty.
std::uint64_t OpenFileLimit() { return 16384; }

}  // namespace velmora::platform
