// SPDX-License-Identifier: MIT
// A library the tests preload into velmora-batch (LD_PRELOAD): it writes, in the order the
// calls happen, every write into a file, every flush (fdatasync, fsync, syncfs) and every
// swap of two names (renameat2 with RENAME_EXCHANGE) to the file named by
// VELMORA_TEST_CALL_LOG, one line each, with the files they touch as device:inode:
//
//   write DEV:INO        a pwrite into that file
//   fdatasync DEV:INO    once it has returned 0
//   fsync DEV:INO dir|file
//   syncfs DEV           once it has returned 0: everything written on DEV before is durable
//   exchange DEV:INO DEV:INO DIR_DEV:DIR_INO   before the swap: the file under the first name
//                        (the new content) and under the second (the chapter), in the folder
//
// Flushes are written after they return and swaps before they happen, so a flush written
// before a swap did complete before it.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>

namespace {

std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}

void Log(const std::string& line) {
  const char* path = ::getenv("VELMORA_TEST_CALL_LOG");
  if (path == nullptr) return;
  std::lock_guard<std::mutex> hold(LogLock());
  static FILE* log = ::fopen(path, "ae");
  if (log == nullptr) return;
  ::fputs((line + "\n").c_str(), log);
  ::fflush(log);
}

std::string Id(const struct stat& status) {
  return std::to_string(static_cast<unsigned long long>(status.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(status.st_ino));
}

std::string IdOfFd(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return "?";
  return Id(status);
}

std::string IdAt(int folder, const char* name) {
  struct stat status {};
  if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return "?";
  return Id(status);
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  Log("write " + IdOfFd(fd));
  return real(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
  static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  Log("write " + IdOfFd(fd));
  return real(fd, data, size, offset);
}

int fdatasync(int fd) {
  static const auto real = Next<int (*)(int)>("fdatasync");
  const int result = real(fd);
  if (result == 0) Log("fdatasync " + IdOfFd(fd));
  return result;
}

int fsync(int fd) {
  static const auto real = Next<int (*)(int)>("fsync");
  const int result = real(fd);
  struct stat status {};
  if (result == 0 && ::fstat(fd, &status) == 0) {
    Log("fsync " + Id(status) + (S_ISDIR(status.st_mode) ? " dir" : " file"));
  }
  return result;
}

int syncfs(int fd) {
  static const auto real = Next<int (*)(int)>("syncfs");
  const int result = real(fd);
  struct stat status {};
  if (result == 0 && ::fstat(fd, &status) == 0) {
    Log("syncfs " + std::to_string(static_cast<unsigned long long>(status.st_dev)));
  }
  return result;
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned int flags) {
  static const auto real = Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  if ((flags & RENAME_EXCHANGE) != 0) {
    Log("exchange " + IdAt(from_folder, from) + " " + IdAt(to_folder, to) + " " + IdOfFd(to_folder));
  }
  return real(from_folder, from, to_folder, to, flags);
}

}  // extern "C"
