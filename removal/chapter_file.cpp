#include "removal/chapter_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <utility>

namespace velmora::removal {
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

// Reads a file whole; the bytes are kept even when they hold a NUL.
ChapterRead ReadWhole(const std::string& path) {
  ChapterRead result;
  if (path.empty()) {
    result.error = "empty path";
    return result;
  }
  // O_NONBLOCK: a FIFO in the chapter folder must not hang the run.
  Fd fd(OpenRetrying(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) {
    result.error = ErrorText("cannot open", errno);
    return result;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    result.error = ErrorText("cannot stat", errno);
    return result;
  }
  result.identity = FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  result.mode = st.st_mode & 07777;
  if (!S_ISREG(st.st_mode)) {
    result.error = "not a regular file";
    return result;
  }
  if (const int error = ReadAll(fd.get(), st.st_size, result.bytes); error != 0) {
    result.bytes.clear();
    result.bytes.shrink_to_fit();
    result.error = ErrorText("read failed", error);
    return result;
  }
  if (std::memchr(result.bytes.data(), '\0', result.bytes.size()) != nullptr) {
    result.status = ReadStatus::kHoldsNul;
    result.error = "holds a NUL byte";
    return result;
  }
  result.status = ReadStatus::kOk;
  return result;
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

std::string RandomSuffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix(8, 'x');
  for (char& c : suffix) c = kAlphabet[generator() % (sizeof kAlphabet - 1)];
  return suffix;
}

int FlushDirectory(const std::string& directory) {
  Fd fd(OpenRetrying(directory.c_str(), O_RDONLY | O_DIRECTORY));
  if (!fd.valid()) return errno;
  return ::fsync(fd.get()) == 0 ? 0 : errno;
}

int FlushFile(const std::string& path) {
  Fd fd(OpenRetrying(path.c_str(), O_RDONLY));
  if (!fd.valid()) return errno;
  return ::fdatasync(fd.get()) == 0 ? 0 : errno;
}

constexpr std::size_t kInPlacePiece = std::size_t{1} << 20;

}  // namespace

void SetWriteFaultHookForTesting(WriteFaultHook hook) { FaultHook() = std::move(hook); }

ChapterRead ReadChapterFile(const std::string& path) {
  ChapterRead result = ReadWhole(path);
  if (result.status != ReadStatus::kOk) {
    result.bytes.clear();
    result.bytes.shrink_to_fit();
  }
  return result;
}

std::string ReadChapterText(const std::string& path) {
  ChapterRead read = ReadWhole(path);
  if (read.status == ReadStatus::kUnreadable) return {};
  const auto nul = read.bytes.find('\0');
  if (nul != std::string::npos) read.bytes.resize(nul);
  return std::move(read.bytes);
}

bool WriteChapterText(const std::string& path, std::string_view text) {
  ChapterWriter writer;
  if (writer.Stage(path, text).status != WriteStatus::kOk) return false;
  const std::vector<WriteOutcome> outcomes = writer.Commit();
  return outcomes.size() == 1 && outcomes.front().status == WriteStatus::kOk;
}

struct ChapterWriter::Impl {
  struct Staged {
    std::string path;    // as given; reported in the outcome
    std::string target;  // the file rewritten: a symbolic link's final target
    std::string temp;    // the new content, beside the target; empty when none could be made
    std::string memory;  // the new content when there is no temporary file
    dev_t device = 0;
    bool in_place = false;  // rewrite the target's own bytes instead of renaming over it
    bool created = false;   // the target did not exist
    std::string error;      // set when the flush failed for it
  };
  std::vector<Staged> staged;
  std::size_t bytes = 0;
  const uid_t real_uid = ::getuid();

  // 0 when the real user may write a chapter with this status, else why not. Its owner may
  // exactly when the owner's write bit is set (an access control list never changes that);
  // anyone else asks the system.
  int WriteDenial(const std::string& target, const struct stat& status) const {
    if (status.st_uid == real_uid && real_uid != 0) return (status.st_mode & S_IWUSR) != 0 ? 0 : EACCES;
    return ::access(target.c_str(), W_OK) == 0 ? 0 : errno;
  }

  // Puts a staged temporary file in place of a chapter that existed when it was staged. The
  // two names are swapped in one step, which fails when the chapter is gone where a rename
  // would create it anew; the old content, now under the temporary name, is then removed (a
  // crash in between leaves it there as a hidden copy of the old chapter, never a loss).
  static int ReplaceExisting(Staged& item) {
    if (::renameat2(AT_FDCWD, item.temp.c_str(), AT_FDCWD, item.target.c_str(), RENAME_EXCHANGE) != 0) {
      const int error = errno;
      if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return error;
      // A file system that cannot swap: look just before renaming.
      struct stat status;
      if (::lstat(item.target.c_str(), &status) != 0) return errno;
      if (::rename(item.temp.c_str(), item.target.c_str()) != 0) return errno;
      item.temp.clear();
      return 0;
    }
    if (::unlink(item.temp.c_str()) != 0) {
      // What took the chapter's place since staging is not a file (a directory): swap back.
      const int error = errno;
      ::renameat2(AT_FDCWD, item.temp.c_str(), AT_FDCWD, item.target.c_str(), RENAME_EXCHANGE);
      return error;
    }
    item.temp.clear();
    return 0;
  }

  static void Discard(Staged& item) {
    if (!item.temp.empty()) ::unlink(item.temp.c_str());
    item.temp.clear();
  }

  // Creates and fills the temporary file for `item`; gives 0, or the error after removing
  // whatever it made. `existing` is the target's status when it exists.
  static int WriteTemp(Staged& item, std::string_view bytes, const struct stat* existing, bool& temp_made) {
    temp_made = false;
    const std::string directory = DirectoryOf(item.target);
    const std::string prefix = directory + "/." + BaseNameOf(item.target) + ".tmp-";
    Fd fd;
    if (const int fault = InjectedFault(WriteStep::kCreateTemp, item.path); fault != 0) return fault;
    for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
      item.temp = prefix + RandomSuffix();
      // A new chapter gets the usual mode (umask applied); a rewritten one gets its own below.
      fd = Fd(OpenRetrying(item.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, existing ? 0600 : 0666));
      if (!fd.valid() && errno != EEXIST) break;
    }
    if (!fd.valid()) {
      const int error = errno;
      item.temp.clear();
      return error;
    }
    temp_made = true;
    auto fail = [&](int error) {
      fd.Close();
      Discard(item);
      return error;
    };
    int error = InjectedFault(WriteStep::kWriteTemp, item.path);
    if (error == 0) error = WriteAllAt(fd.get(), bytes.data(), bytes.size(), 0);
    if (error != 0) return fail(error);
    struct stat temp_status;
    if (::fstat(fd.get(), &temp_status) != 0) return fail(errno);
    item.device = temp_status.st_dev;
    if (existing != nullptr && !item.in_place) {
      if (temp_status.st_uid != existing->st_uid || temp_status.st_gid != existing->st_gid) {
        // Only a privileged process may give a file away; when it cannot, the chapter is
        // rewritten in place so that it keeps its owner, with the temporary file as the copy
        // of the new content.
        if (::fchown(fd.get(), existing->st_uid, existing->st_gid) != 0) item.in_place = true;
      }
      if (!item.in_place && ::fchmod(fd.get(), existing->st_mode & 07777) != 0) return fail(errno);
    }
    if (const int close_error = fd.Close(); close_error != 0) return fail(close_error);
    return 0;
  }

  // Puts the new content into the target's own bytes; on failure restores the original.
  static std::string RewriteInPlace(const Staged& item) {
    Fd target(OpenRetrying(item.target.c_str(), O_RDWR));
    if (!target.valid()) return ErrorText("cannot open for writing", errno);
    struct stat target_status;
    if (::fstat(target.get(), &target_status) != 0) return ErrorText("cannot stat", errno);
    std::string original;
    if (const int error = ReadAll(target.get(), target_status.st_size, original); error != 0) {
      return ErrorText("cannot read", error);
    }
    Fd source;
    if (!item.temp.empty()) {
      source = Fd(OpenRetrying(item.temp.c_str(), O_RDONLY));
      if (!source.valid()) return ErrorText("cannot open the new content", errno);
    }

    int error = 0;
    off_t offset = 0;
    std::string piece;
    while (error == 0) {
      std::string_view chunk;
      if (source.valid()) {
        piece.resize(kInPlacePiece);
        const ssize_t got = ::pread(source.get(), piece.data(), piece.size(), offset);
        if (got < 0) {
          if (errno == EINTR) continue;
          error = errno;
          break;
        }
        chunk = std::string_view(piece.data(), static_cast<std::size_t>(got));
      } else {
        const auto at = static_cast<std::size_t>(offset);
        chunk = std::string_view(item.memory).substr(at, kInPlacePiece);
      }
      if (chunk.empty()) break;
      if (const int fault = InjectedFault(WriteStep::kWriteInPlace, item.path); fault != 0) {
        WriteAllAt(target.get(), chunk.data(), chunk.size() / 2, offset);
        error = fault;
        break;
      }
      error = WriteAllAt(target.get(), chunk.data(), chunk.size(), offset);
      offset += static_cast<off_t>(chunk.size());
    }
    if (error == 0 && ::ftruncate(target.get(), offset) != 0) error = errno;
    if (error == 0 && ::fdatasync(target.get()) != 0) error = errno;
    if (error == 0) return {};

    std::string message = ErrorText("in-place write failed", error);
    if (target.valid()) {
      const bool restored = WriteAllAt(target.get(), original.data(), original.size(), 0) == 0 &&
                            ::ftruncate(target.get(), static_cast<off_t>(original.size())) == 0 &&
                            ::fdatasync(target.get()) == 0;
      if (!restored) message += "; the original bytes could not be put back";
    }
    return message;
  }

  // One flush for every temporary file: one syncfs per file system, which on common file
  // systems costs about what a single fsync does; a lone file is flushed by itself. Starting
  // each file's writeback as soon as it is written (sync_file_range) measured slower: it moves
  // that work onto the thread that reads and cleans, away from the committing helper thread.
  void FlushTemps() {
    std::vector<Staged*> temps;
    for (Staged& item : staged)
      if (!item.temp.empty()) temps.push_back(&item);
    if (temps.empty()) return;
    auto flush_each = [](const std::vector<Staged*>& items) {
      for (Staged* item : items) {
        int error = InjectedFault(WriteStep::kFlush, item->path);
        if (error == 0) error = FlushFile(item->temp);
        if (error != 0) item->error = ErrorText("flush failed", error);
      }
    };
    if (temps.size() == 1) {
      flush_each(temps);
      return;
    }
    std::map<dev_t, std::vector<Staged*>> by_device;
    for (Staged* item : temps) by_device[item->device].push_back(item);
    for (auto& [device, items] : by_device) {
      int error = InjectedFault(WriteStep::kFlush, items.front()->path);
      if (error == 0) {
        Fd fd(OpenRetrying(items.front()->temp.c_str(), O_RDONLY));
        error = !fd.valid() ? errno : (::syncfs(fd.get()) == 0 ? 0 : errno);
      }
      // syncfs cannot say which file failed; flushing each one can.
      if (error != 0) flush_each(items);
    }
  }
};

ChapterWriter::ChapterWriter() : impl_(std::make_unique<Impl>()) {}

ChapterWriter::~ChapterWriter() {
  for (Impl::Staged& item : impl_->staged) Impl::Discard(item);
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
  Impl::Staged item;
  item.path = path;
  item.target = path;
  struct stat status;
  bool exists = ::lstat(path.c_str(), &status) == 0;
  if (exists && S_ISLNK(status.st_mode)) {
    // The link stays; its final target gets the new content.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return fail(ErrorText("cannot resolve the link", errno));
    item.target = resolved;
    exists = ::stat(item.target.c_str(), &status) == 0;
  }
  if (!exists && errno != ENOENT) return fail(ErrorText("cannot stat", errno));
  if (!exists && missing == MissingChapter::kRefuse) return fail("no longer exists");
  if (exists) {
    if (!S_ISREG(status.st_mode)) return fail("not a regular file");
    // A chapter marked read-only stays as it is, also for a process that could write it anyway.
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      outcome.status = WriteStatus::kReadOnly;
      outcome.error = "read-only";
      return outcome;
    }
    // Renaming over a file needs only the directory's permission; never replace a file the
    // user could not have written.
    if (const int denial = impl_->WriteDenial(item.target, status); denial != 0) {
      return fail(ErrorText("not writable", denial));
    }
    // Every name of a file with several hard links must see the new content.
    item.in_place = status.st_nlink > 1;
  }
  item.created = !exists;

  bool temp_made = false;
  const int error = Impl::WriteTemp(item, bytes, exists ? &status : nullptr, temp_made);
  if (error != 0) {
    if (temp_made || !exists) return fail(ErrorText("cannot write a temporary copy", error));
    // No temporary file can be made beside it (a directory without write permission):
    // rewrite in place from memory, which still lets a failure be undone.
    item.in_place = true;
    item.memory.assign(bytes);
  }
  impl_->bytes += bytes.size();
  impl_->staged.push_back(std::move(item));
  outcome.status = WriteStatus::kOk;
  return outcome;
}

std::vector<WriteOutcome> ChapterWriter::Commit() {
  impl_->FlushTemps();
  std::vector<WriteOutcome> outcomes;
  outcomes.reserve(impl_->staged.size());
  std::set<std::string> renamed_in;
  for (Impl::Staged& item : impl_->staged) {
    WriteOutcome outcome;
    outcome.path = item.path;
    outcome.status = WriteStatus::kFailed;
    if (!item.error.empty()) {
      outcome.error = item.error;
    } else if (item.in_place) {
      outcome.error = Impl::RewriteInPlace(item);
    } else {
      int error = InjectedFault(WriteStep::kRename, item.path);
      if (error == 0) {
        if (!item.created) {
          error = Impl::ReplaceExisting(item);
        } else if (::rename(item.temp.c_str(), item.target.c_str()) == 0) {
          item.temp.clear();
        } else {
          error = errno;
        }
      }
      if (error == 0) {
        renamed_in.insert(DirectoryOf(item.target));
      } else {
        outcome.error = ErrorText("rename failed", error);
      }
    }
    if (outcome.error.empty()) outcome.status = WriteStatus::kOk;
    Impl::Discard(item);
    outcomes.push_back(std::move(outcome));
  }
  // The renames themselves become durable with their directories.
  for (const std::string& directory : renamed_in) FlushDirectory(directory);
  impl_->staged.clear();
  impl_->bytes = 0;
  return outcomes;
}

std::size_t ChapterWriter::staged_count() const { return impl_->staged.size(); }

std::size_t ChapterWriter::staged_bytes() const { return impl_->bytes; }

}  // namespace velmora::removal
