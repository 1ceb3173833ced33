// SPDX-License-Identifier: MIT
// System calls retried when a signal interrupted them before they did anything (EINTR), and
// the directory stream in an owner that closes it: the one place the POSIX backend does
// either, so that no call site loops on errno or closes a stream by hand.
#pragma once

#include <dirent.h>
#include <errno.h>

#include <memory>

namespace velmora::platform {

// Calls `call` until it no longer fails with EINTR and gives its result: -1 (errno set) or
// what the call gives on success.
template <typename Call>
auto RetryOnInterrupt(Call&& call) {
  while (true) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};
// An open directory stream, closed when it goes (also when a listing's callback throws).
using DirectoryStream = std::unique_ptr<DIR, DirectoryCloser>;

}  // namespace velmora::platform
