// SPDX-License-Identifier: MIT
// Preloaded into velmora-batch by the safety test (LD_PRELOAD): writes one line for each call
// that makes data or names durable or moves names, in the order the program makes them, to
// the file VELMORA_TEST_CALL_LOG names (the words of a line apart by tabs), so that a test can tell that a flush comes
// before what depends on it. Files and folders are named by their paths (readlink of /proc/self/fd):
//   fdatasync PATH | fsync PATH | syncfs PATH
//   pwrite PATH                  (a write to a file that has a name)
//   rename FROM TO | rename-noreplace FROM TO | exchange FROM TO | link FROM TO | unlink PATH
// Each line is written with one write() to a file opened for appending, so lines of threads
// never mix. Nothing else of the program changes: every call goes on to the C library.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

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

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fdatasync(int fd) {
  static const auto next = Next<int (*)(int)>("fdatasync");
  Log("fdatasync\t" + PathOf(fd));
  return next(fd);
}

int fsync(int fd) {
  static const auto next = Next<int (*)(int)>("fsync");
  Log("fsync\t" + PathOf(fd));
  return next(fd);
}

int syncfs(int fd) {
  static const auto next = Next<int (*)(int)>("syncfs");
  Log("syncfs\t" + PathOf(fd));
  return next(fd);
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
  Log("rename\t" + PathAt(from_fd, from) + "\t" + PathAt(to_fd, to));
  return next(from_fd, from, to_fd, to);
}

int renameat2(int from_fd, const char* from, int to_fd, const char* to, unsigned int flags) {
  static const auto next = Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  const char* what = (flags & RENAME_EXCHANGE) != 0    ? "exchange\t"
                     : (flags & RENAME_NOREPLACE) != 0 ? "rename-noreplace\t"
                                                       : "rename\t";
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
