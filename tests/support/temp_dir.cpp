// SPDX-License-Identifier: MIT
#include "tests/support/temp_dir.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/files.h"

namespace velmora::testing {

// On Windows the bytes go in as a char8_t string, so std::filesystem reads them as UTF-8;
// elsewhere they become the path unchanged.
std::filesystem::path PathOfNative(std::string_view native) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(native.begin(), native.end()));
#else
  return std::filesystem::path(std::string(native));
#endif
}

// The inverse of PathOfNative: on Windows the UTF-8 form is copied byte for byte into a plain
// string.
std::string NativeOfPath(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
#else
  return path.string();
#endif
}

TempDir::TempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  // create_directory returns false when the name already exists, so a clash moves on to the next
  // random name instead of sharing another test's directory; failures land in error rather than
  // throwing.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    // "velmora-test-" plus 16 hex digits is 29 characters, which fits in 32 with the terminating
    // NUL.
    std::snprintf(name, sizeof name, "velmora-test-%016llx", static_cast<unsigned long long>(random()));
    std::error_code error;
    if (std::filesystem::create_directory(base / name, error)) {
      path_ = base / name;
      native_ = NativeOfPath(path_);
      return;
    }
  }
  // Reached only after all 100 attempts fail.
  throw std::runtime_error("no new folder could be made in " + base.string());
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Read-only entries left by a test must not block the clean-up.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // perm_options::add keeps each entry's other bits and only grants the owner full rights.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
  }
  // Runs after the permissions pass; any failure is ignored, so a leftover directory does not fail
  // the test.
  std::filesystem::remove_all(path_, ignored);
}

// The name is appended as given, so a name holding further separators addresses a nested file.
std::string TempDir::Native(std::string_view name) const {
  std::string native = native_;
  native += platform::kPathSeparator;
  native += name;
  return native;
}

std::filesystem::path TempDir::Write(std::string_view name, std::string_view bytes) const {
  const std::filesystem::path file = PathOfNative(Native(name));
  // Throws when the folders cannot be made, since the error_code overload is not used.
  std::filesystem::create_directories(file.parent_path());
  WriteFileBytes(file, bytes);
  return file;
}

std::string TempDir::Read(std::string_view name) const { return ReadFileBytes(PathOfNative(Native(name))); }

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A stream that failed to open yields equal iterators at once, giving the empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes) {
  // trunc drops whatever an earlier Write left there.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream state covers a failed open as well as a failed write.
  if (!out) throw std::runtime_error("cannot write " + NativeOfPath(path));
}

}  // namespace velmora::testing
