// SPDX-License-Identifier: MIT
// Preloaded into velmora-batch by the safety test (LD_PRELOAD). It does two things, each when
// the environment asks for it.
//
// It writes one line for each call that makes data or names durable or moves names, in the
// order the program makes them, to the file VELMORA_TEST_CALL_LOG names (the words of a line
// apart by tabs), so that a test can tell that a flush comes before what depends on it. Files
// and folders are named by their paths (readlink of /proc/self/fd):
//   fdatasync PATH | fsync PATH | syncfs PATH
//   pwrite PATH                  (a write to a file that has a name)
//   rename FROM TO | rename-noreplace FROM TO | exchange FROM TO | link FROM TO | unlink PATH
//
// And it fails one call, as the system would: VELMORA_TEST_FAIL_CALL=KIND:N:ERRNO fails the
// N-th call of KIND (1 is the first) on a path under VELMORA_TEST_FAIL_UNDER with ERRNO
// (EIO, EMFILE, ENOSPC, EACCES), where KIND is
//   open    open, openat (and their 64-bit names)
//   read    read, pread
//   fsync   fsync, fdatasync, syncfs
//   rename  renameat, renameat2 (also a swap)
// and logs "failed KIND PATH" when it does, so that a test that fails the first, the second,
// ... call in turn knows when a run made fewer calls than that: every step of a run can be
// made to fail, also one nobody named.
//
// Each line is written with one write() to a file opened for appending, so lines of threads
// never mix. Nothing else of the program changes: every other call goes on to the C library.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

std::string PathOf(int fd) {
  if (fd == AT_FDCWD) return ".";
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t got = ::readlink(link, path, sizeof path - 1);
  return got < 0 ? "?" : std::string(path, static_cast<std::size_t>(got));
}

std::string PathAt(int fd, const char* name) {
  if (name == nullptr || name[0] == '\0') return PathOf(fd);
  if (name[0] == '/') return name;
  return PathOf(fd) + "/" + name;
}

void Log(const std::string& line) {
  static const int log = [] {
    const char* path = std::getenv("VELMORA_TEST_CALL_LOG");
    return path == nullptr ? -1 : ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }();
  if (log < 0) return;
  const int saved = errno;
  const std::string text = line + "\n";
  if (::write(log, text.data(), text.size()) < 0) errno = saved;
  errno = saved;
}

// The one call to fail, read from the environment once.
struct Failure {
  std::string kind;
  long nth = 0;
  int error = EIO;
  std::string under;
};

const Failure& Asked() {
  static const Failure failure = [] {
    Failure asked;
    const char* value = std::getenv("VELMORA_TEST_FAIL_CALL");
    const char* under = std::getenv("VELMORA_TEST_FAIL_UNDER");
    if (value == nullptr || under == nullptr) return asked;
    const std::string_view text = value;
    const std::size_t first = text.find(':');
    const std::size_t second = text.find(':', first + 1);
    if (first == std::string_view::npos) return asked;
    asked.kind = std::string(text.substr(0, first));
    asked.nth = std::strtol(std::string(text.substr(first + 1, second - first - 1)).c_str(), nullptr, 10);
    const std::string_view name = second == std::string_view::npos ? "EIO" : text.substr(second + 1);
    asked.error = name == "EMFILE" ? EMFILE : name == "ENOSPC" ? ENOSPC : name == "EACCES" ? EACCES : EIO;
    asked.under = under;
    return asked;
  }();
  return failure;
}

// Whether this call, of `kind` on `path`, is the one to fail; counts it when it is of the kind.
bool FailThis(std::string_view kind, const std::string& path) {
  static std::atomic<long> count{0};
  const Failure& asked = Asked();
  if (asked.nth <= 0 || kind != asked.kind) return false;
  if (!(path.starts_with(asked.under) && (path.size() == asked.under.size() || path[asked.under.size()] == '/'))) {
    return false;
  }
  if (count.fetch_add(1) + 1 != asked.nth) return false;
  Log("failed\t" + std::string(kind) + "\t" + path);
  return true;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fdatasync(int fd) {
  static const auto next = Next<int (*)(int)>("fdatasync");
  const std::string path = PathOf(fd);
  if (FailThis("fsync", path)) return errno = Asked().error, -1;
  Log("fdatasync\t" + path);
  return next(fd);
}

int fsync(int fd) {
  static const auto next = Next<int (*)(int)>("fsync");
  const std::string path = PathOf(fd);
  if (FailThis("fsync", path)) return errno = Asked().error, -1;
  Log("fsync\t" + path);
  return next(fd);
}

int syncfs(int fd) {
  static const auto next = Next<int (*)(int)>("syncfs");
  const std::string path = PathOf(fd);
  if (FailThis("fsync", path)) return errno = Asked().error, -1;
  Log("syncfs\t" + path);
  return next(fd);
}

int openat64(int fd, const char* name, int flags, ...) {
  static const auto next = Next<int (*)(int, const char*, int, ...)>("openat64");
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, unsigned int));
    va_end(arguments);
  }
  if (Asked().nth > 0 && FailThis("open", PathAt(fd, name))) return errno = Asked().error, -1;
  return next(fd, name, flags, mode);
}

int openat(int fd, const char* name, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, unsigned int));
    va_end(arguments);
  }
  return openat64(fd, name, flags, mode);
}

int open64(const char* name, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, unsigned int));
    va_end(arguments);
  }
  return openat64(AT_FDCWD, name, flags, mode);
}

int open(const char* name, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, unsigned int));
    va_end(arguments);
  }
  return openat64(AT_FDCWD, name, flags, mode);
}

ssize_t read(int fd, void* data, size_t size) {
  static const auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
  if (Asked().nth > 0 && FailThis("read", PathOf(fd))) return errno = Asked().error, -1;
  return next(fd, data, size);
}

ssize_t pread64(int fd, void* data, size_t size, off64_t offset) {
  static const auto next = Next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
  if (Asked().nth > 0 && FailThis("read", PathOf(fd))) return errno = Asked().error, -1;
  return next(fd, data, size, offset);
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) {
  return pread64(fd, data, size, static_cast<off64_t>(offset));
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  const std::string path = PathOf(fd);
  if (path.find(" (deleted)") == std::string::npos) Log("pwrite\t" + path);
  return next(fd, data, size, offset);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  return pwrite64(fd, data, size, static_cast<off64_t>(offset));
}

int renameat(int from_fd, const char* from, int to_fd, const char* to) {
  static const auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
  if (FailThis("rename", PathAt(from_fd, from))) return errno = Asked().error, -1;
  Log("rename\t" + PathAt(from_fd, from) + "\t" + PathAt(to_fd, to));
  return next(from_fd, from, to_fd, to);
}

int renameat2(int from_fd, const char* from, int to_fd, const char* to, unsigned int flags) {
  static const auto next = Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  const char* what = (flags & RENAME_EXCHANGE) != 0    ? "exchange\t"
                     : (flags & RENAME_NOREPLACE) != 0 ? "rename-noreplace\t"
                                                       : "rename\t";
  if (FailThis("rename", PathAt(from_fd, from))) return errno = Asked().error, -1;
  Log(what + PathAt(from_fd, from) + "\t" + PathAt(to_fd, to));
  return next(from_fd, from, to_fd, to, flags);
}

int linkat(int from_fd, const char* from, int to_fd, const char* to, int flags) {
  static const auto next = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
  Log("link\t" + PathAt(from_fd, from) + "\t" + PathAt(to_fd, to));
  return next(from_fd, from, to_fd, to, flags);
}

int unlinkat(int fd, const char* name, int flags) {
  static const auto next = Next<int (*)(int, const char*, int)>("unlinkat");
  Log("unlink\t" + PathAt(fd, name));
  return next(fd, name, flags);
}

}  // extern "C"
