// SPDX-License-Identifier: MIT
// Windows' error codes as the errno values every Error of the program holds: the window's
// refusals and the file system's failures name the same codes as on Linux.
#include "backends/win32/system_error.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>

namespace velmora::platform {
namespace {

TEST(ErrnoOf, GivesTheNearestErrnoValue) {
  const struct {
    DWORD windows_error;
    int expected;
  } rows[] = {
      {ERROR_SUCCESS, 0},
      {ERROR_FILE_NOT_FOUND, ENOENT},
      {ERROR_PATH_NOT_FOUND, ENOENT},
      {ERROR_ACCESS_DENIED, EACCES},
      {ERROR_SHARING_VIOLATION, EBUSY},
      {ERROR_ALREADY_EXISTS, EEXIST},
      {ERROR_DISK_FULL, ENOSPC},
      {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
      {ERROR_INVALID_PARAMETER, EINVAL},
      {ERROR_INVALID_WINDOW_HANDLE, EIO},  // none nearer
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.windows_error);
    EXPECT_EQ(ErrnoOf(row.windows_error), row.expected);
  }
}

}  // namespace
}  // namespace velmora::platform
