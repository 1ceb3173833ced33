// SPDX-License-Identifier: MIT
// The file system as the chapter files and the listing meet it: native paths, folders listed
// by name, files read whole and written at offsets, the folder's lock, replacements put in
// place by exchange or rename, and what a rewrite must keep (mode, owner, links, extended
// attributes). The chapter writer decides what to do and in which order (files/); a backend
// only carries each step out (backends/posix on Linux).
//
// Errors are errno values (<cerrno>), which every C library names alike: 0 for none,
// otherwise the nearest errno to what the system said (ENOENT for a name that is not there,
// EEXIST for one that is, ENOTSUP for what the file system cannot do, EACCES, ENOSPC, EIO,
// ...). The engine acts on a few of them and reports the rest.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace velmora::platform {

// A path as the program carries it. On POSIX systems the exact bytes the system gives and
// takes, which need not be UTF-8 (a GBK file name stays its GBK bytes). On Windows UTF-8, the
// backend turning it into UTF-16 at every system call (and unpaired UTF-16 surrogates into
// their three-byte forms, so that every name the system gives comes back to it unchanged).
// Neither way loses a character; nothing builds a std::filesystem::path from one, which on
// Windows would read it in the ANSI code page.
using NativePath = std::string;

#ifdef _WIN32
// Whether a NativePath holds UTF-8 (its characters known) rather than the system's own bytes.
inline constexpr bool kNativePathsAreUtf8 = true;
inline constexpr char kPathSeparator = '\\';
// The top of the file system, where the folder chooser opens.
inline constexpr std::string_view kRootFolder = "C:\\";
#else
inline constexpr bool kNativePathsAreUtf8 = false;
inline constexpr char kPathSeparator = '/';
inline constexpr std::string_view kRootFolder = "/";
#endif

using FileError = int;

// "what: " and the error's text, as the system words it.
std::string ErrorText(std::string_view what, FileError error);
// The Error of `what` failing with `error`: its code, and ErrorText's words.
inline Error FileFailure(std::string_view what, FileError error) { return {error, ErrorText(what, error)}; }
// The error's text alone.
std::string ErrorMessage(FileError error);

// --- Paths ------------------------------------------------------------------------------

// The folder part of a path: "." for a bare name, the root for a name at the root.
NativePath FolderOfPath(std::string_view path);
// The last part of a path.
std::string NameOfPath(std::string_view path);

// --- What a file is ---------------------------------------------------------------------

enum class FileKind {
  kRegular,
  kFolder,
  kLink,     // given only where links are not followed
  kSpecial,  // a FIFO, a socket, a device
};

// Which file it is, whatever its names (hard links, symbolic links, a repeated path).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

struct FileStatus {
  FileIdentity identity;
  FileKind kind = FileKind::kRegular;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;  // modification time
  std::int64_t changed_ns = 0;   // status change time
  // Permission bits as POSIX has them (a backend without them gives 0444 for a read-only
  // file and 0666 otherwise).
  unsigned mode = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint64_t links = 1;  // hard links
};

// Extended attributes (user.*, the POSIX access control list, a security label, ...): name
// and value. A file system without them gives none.
using FileAttributes = std::vector<std::pair<std::string, std::string>>;

// The status of what `path` names; of a symbolic link itself unless `follow_links`.
FileError StatusOfPath(const NativePath& path, bool follow_links, FileStatus& status);
// `path` with every symbolic link and every "." and ".." resolved, from the root.
FileError ResolvePath(const NativePath& path, NativePath& resolved);
// The extended attributes of what `path` names, not following a final link.
FileError AttributesOfPath(const NativePath& path, FileAttributes& attributes);

// --- Listing a folder -------------------------------------------------------------------

enum class EntryKind { kFile, kFolder, kSpecial };

struct FolderEntry {
  std::string name;
  // What the entry is, as the folder read gives it where it can (a link alone costs a look):
  // a symbolic link counts as what it leads to, and one whose target is gone as a file.
  EntryKind kind = EntryKind::kFile;
  bool link = false;  // a symbolic link: `kind` is what it leads to
};

// Calls `on_entry` for every entry of `folder` but "." and "..", in the order the file system
// gives them, until it returns false. An error part way ends the listing; what was listed
// stays listed. Gives the error that kept the folder from being listed at all, or 0.
FileError ListFolder(const NativePath& folder, const std::function<bool(const FolderEntry&)>& on_entry);

// --- Open files -------------------------------------------------------------------------

// An open file; closed when it goes.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool is_open() const { return handle_ != kClosed; }
  // Closes it, giving the error of the close itself: on some file systems a failed write
  // shows only there.
  FileError Close();

  FileError Status(FileStatus& status) const;
  // The whole file from its start, whose size was `expected_size` when looked at: the
  // buffer is sized once, and a file that has grown since is still read to its end.
  FileError ReadAll(std::int64_t expected_size, std::string& bytes) const;
  // Up to `size` bytes at `offset`; `got` is 0 at the end of the file.
  FileError ReadAt(std::uint64_t offset, char* data, std::size_t size, std::size_t& got) const;
  // All of `bytes` at `offset`.
  FileError WriteAt(std::uint64_t offset, std::string_view bytes) const;
  // Sets aside the room for `size` bytes without changing the file's size, so that a full
  // disk shows before the first byte is written: ENOSPC (or EDQUOT, EFBIG) when there is
  // none. 0 also where the file system cannot set room aside.
  FileError Reserve(std::uint64_t size) const;
  FileError Truncate(std::uint64_t size) const;
  // Makes the file's data durable.
  FileError FlushData() const;
  // Sets the file's modification time (nanoseconds since 1970), leaving its access time.
  FileError SetModifiedTime(std::int64_t modified_ns) const;
  // Makes everything written to the file's file system durable at once; ENOTSUP where the
  // system has no such call.
  FileError FlushFileSystem() const;
  FileError Attributes(FileAttributes& attributes) const;

 private:
  friend class Folder;
  friend FileError OpenForReading(const NativePath& path, File& file);
  friend Result<void> KeepMetadata(const File& file, const FileStatus& status, const FileAttributes& attributes,
                                   bool folder_gives_acl);
  static constexpr std::intptr_t kClosed = -1;
  explicit File(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = kClosed;  // the system's descriptor or handle
};

// Opens the file at `path` for reading: never through a symbolic link in its last part
// (ELOOP when that part is one), never waiting (a FIFO opens at once, and is then no regular
// file), never as a terminal.
FileError OpenForReading(const NativePath& path, File& file);

// --- Folders ----------------------------------------------------------------------------

enum class Access { kRead, kReadWrite };
enum class LockResult {
  kLocked,       // this process holds the folder's lock until it closes the folder or ends
  kBusy,         // another process holds it
  kUnsupported,  // the file system has no such lock (some network file systems)
};

// An open folder, whose files are named relative to it: a folder renamed meanwhile is
// still the same folder.
class Folder {
 public:
  Folder() = default;
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  FileError Open(const NativePath& path);
  bool is_open() const { return handle_ != kClosed; }
  void Close();
  const NativePath& path() const { return path_; }

  FileError Status(FileStatus& status) const;
  // The folder's exclusive advisory lock, taken without waiting. No lock file: it goes with
  // the process.
  LockResult TryLock() const;
  // Every name in the folder but "." and "..".
  FileError ListNames(const std::function<void(const std::string& name)>& on_name) const;

  // The status of `name` itself, not following a link.
  FileError StatusOf(const std::string& name, FileStatus& status) const;
  // Opens `name`: never through a link, never waiting, never as a terminal.
  FileError OpenFile(const std::string& name, Access access, File& file) const;
  // Creates `name`, which must not exist (EEXIST), for reading and writing, with the
  // permission bits `mode` as the user's defaults (umask) allow.
  FileError CreateFile(const std::string& name, unsigned mode, File& file) const;
  // Creates a file for reading and writing that has no name in the folder (nothing shows in
  // it, and a crash leaves nothing behind); ENOTSUP where the file system cannot.
  FileError CreateUnnamedFile(unsigned mode, File& file) const;
  // Gives a file made by CreateUnnamedFile the name `name`, which must not exist.
  FileError NameUnnamedFile(const File& file, const std::string& name) const;
  // Renames `from` to `to`, replacing a file of that name.
  FileError Rename(const std::string& from, const std::string& to) const;
  // Renames `from` to `to` only while nothing is called `to` (EEXIST).
  FileError RenameNoReplace(const std::string& from, const std::string& to) const;
  // Swaps the two names in one step: ENOENT when either is gone, ENOTSUP where the file
  // system cannot swap.
  FileError Exchange(const std::string& first, const std::string& second) const;
  FileError Remove(const std::string& name) const;
  // Makes the names made, changed and removed in the folder durable.
  FileError Flush() const;

  // Between two folders of one file system (EXDEV otherwise), `to` open in the folder `into`:
  // gives the file `name` the second name `to` there (EEXIST when it is taken; ENOTSUP where
  // the file system has no hard links), ...
  FileError LinkInto(const std::string& name, const Folder& into, const std::string& to) const;
  // ... renames `name` to `to` there, replacing a file of that name, ...
  FileError RenameInto(const std::string& name, const Folder& into, const std::string& to) const;
  // ... or swaps `name` and `to` there in one step (ENOENT when either is gone, ENOTSUP where
  // the file system cannot swap).
  FileError ExchangeWith(const std::string& name, const Folder& into, const std::string& to) const;

  // Creates the folder `name` with the permission bits `mode` as the user's defaults allow
  // (EEXIST when the name is taken).
  FileError CreateFolder(const std::string& name, unsigned mode) const;
  // Removes the empty folder `name`.
  FileError RemoveFolder(const std::string& name) const;

  // 0 when the user may make files in the folder (it is writable and searchable for the
  // real user, on a file system mounted for writing); otherwise why not.
  FileError WriteDenial() const;
  // Whether the folder gives every new file an access control list of its own.
  bool GivesNewFilesAnAcl() const;

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
  NativePath path_;
};

// --- What a rewrite keeps ---------------------------------------------------------------

// 0 when the user may write the file seen in `status` at `path`; otherwise why not. Its
// owner may exactly when the owner's write bit is set (an access control list never changes
// that); anyone else asks the system.
FileError WriteDenial(const NativePath& path, const FileStatus& status);

// Done when a new file made in the folder whose status is `folder` can be given the owner,
// group and extended attributes of the file seen in `status`; otherwise why not (code 0).
// The owner and group can be kept when the file is the user's own with a group the user may
// give, or by a privileged user; an attribute can be carried over when it is the user's own
// (user.*), the access control list or the security label the system sets itself, and any
// other only by a privileged user.
Result<void> CanKeepMetadata(const FileStatus& status, const FileAttributes& attributes, const FileStatus& folder);

// Gives `file`, new in a folder, the owner, group, extended attributes and mode of the file
// seen in `status`: the owner first (a change of owner clears set-user-ID bits), the mode
// last (it sets the mask of an access control list that came with the attributes). When the
// folder gave the new file an access control list of its own (`folder_gives_acl`) and the
// file seen had none, it is taken away.
Result<void> KeepMetadata(const File& file, const FileStatus& status, const FileAttributes& attributes,
                          bool folder_gives_acl);

// --- What the system allows a run -------------------------------------------------------

// Memory available now, swap included; 0 when the system does not say.
std::uint64_t AvailableMemory();
// Lets buffers of chapter size (up to 32 MB) come from the heap and stay there between
// chapters, rather than be mapped afresh and given back each time, which costs every page's
// fault again on the next chapter. Process-wide: called once at each program's start.
void KeepChapterBuffersBetweenChapters();
// How many files the process may hold open, once the soft limit has been raised as far as
// the hard limit allows (at most 2^20). Raised on the first call only.
std::uint64_t OpenFileLimit();

}  // namespace velmora::platform
