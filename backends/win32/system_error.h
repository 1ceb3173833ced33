// SPDX-License-Identifier: MIT
// Windows' own error codes (GetLastError) as the program's errors are: the nearest errno
// value, the code every FileError and platform::Error holds on every system.
#pragma once

namespace velmora::platform {

// The nearest errno value to a Windows error code (a DWORD); EIO for one with no nearer.
int ErrnoOf(unsigned long windows_error);

}  // namespace velmora::platform
