// The file system as the program meets it: native paths.
#pragma once

#include <string>
#include <string_view>

namespace velmora::platform {

// A path as the program carries it. On POSIX systems the exact bytes the system gives and
// takes, which need not be UTF-8 (a GBK file name stays its GBK bytes). On Windows UTF-8, the
// backend turning it into UTF-16 at every system call (and unpaired UTF-16 surrogates into
// their three-byte forms, so that every name the system gives comes back to it unchanged).
// Neither way loses a character; nothing builds a std::filesystem::path from one, which on
// Windows would read it in the ANSI code page.
using NativePath = std::string;

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
// The top of the file system, where the folder chooser opens.
inline constexpr std::string_view kRootFolder = "C:\\";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr std::string_view kRootFolder = "/";
#endif

}  // namespace velmora::platform
