// SPDX-License-Identifier: MIT
// A fresh directory per test, removed afterwards, with small file helpers. Names and paths
// are native path bytes (platform/files.h), joined with the platform's separator, so the same
// test runs wherever the program does.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::testing {

class TempDir {
 public:
  // A new directory of its own in the system's temporary folder.
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The directory's native path bytes.
  const std::string& native() const { return native_; }
  // Native path bytes of a name inside the directory.
  std::string Native(std::string_view name) const;
  // Writes bytes to a file inside the directory (creating parent folders) and returns its path.
  std::filesystem::path Write(std::string_view name, std::string_view bytes) const;
  std::string Read(std::string_view name) const;

 private:
  std::filesystem::path path_;
  std::string native_;
};

// The std::filesystem path of native path bytes, and back, without a code-page conversion.
std::filesystem::path PathOfNative(std::string_view native);
std::string NativeOfPath(const std::filesystem::path& path);

// The whole content of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace velmora::testing
