// SPDX-License-Identifier: MIT
// The I/O floor of a batch run: reads every file of a directory and of the folders below it
// (a library of novels; folders whose names start with a dot left out) whole and writes the same
// bytes back in place (truncated, then written), with no text work and no flush: what a plain
// rewrite costs. The batch benchmark reports velmora-batch against it, with and without a
// `sync` after it. With --read-only it only reads every file whole, into one buffer reused
// from file to file: the floor of a run that finds nothing to change.
//
//   velmora_io_floor [--read-only] DIRECTORY

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool ReadWhole(int fd, std::string& bytes) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return true;
}

bool WriteWhole(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool RewriteSameBytes(const std::string& path, std::string& buffer, bool read_only) {
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const bool read = ReadWhole(in, buffer);
  ::close(in);
  if (!read) return false;
  if (read_only) return true;
  const int out = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (out < 0) return false;
  const bool written = WriteWhole(out, buffer);
  return ::close(out) == 0 && written;
}

// Rewrites (or reads) every regular file of `directory` and of its folders; counts them.
void RewriteFolder(const std::string& directory, std::string& buffer, bool read_only, std::size_t& files,
                   std::size_t& failed) {
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) {
    std::fprintf(stderr, "%s: %s\n", directory.c_str(), std::strerror(errno));
    ++failed;
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] == '.') continue;  // ".", "..", a backup folder
    const std::string path = directory + "/" + entry->d_name;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN || type == DT_LNK) {
      struct stat info {};
      if (::stat(path.c_str(), &info) != 0) continue;
      type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      RewriteFolder(path, buffer, read_only, files, failed);
    } else if (type == DT_REG) {
      ++files;
      if (!RewriteSameBytes(path, buffer, read_only)) ++failed;
    }
  }
  ::closedir(listing);
}

}  // namespace

int main(int argc, char** argv) {
  const bool read_only = argc == 3 && std::strcmp(argv[1], "--read-only") == 0;
  if (argc != 2 && !read_only) {
    std::fprintf(stderr, "usage: %s [--read-only] DIRECTORY\n", argv[0]);
    return 2;
  }
  std::string buffer;
  std::size_t files = 0;
  std::size_t failed = 0;
  RewriteFolder(argv[argc - 1], buffer, read_only, files, failed);
  std::printf("%zu files %s, %zu failed\n", files - std::min(files, failed), read_only ? "read" : "rewritten", failed);
  return failed == 0 && files > 0 ? 0 : 1;
}
