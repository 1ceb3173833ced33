// SPDX-License-Identifier: MIT
#include "tests/support/batch_fixture.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace velmora::testing {

// Writes three of the four chapters and lists all four, so `names` and `paths` stay in the same
// order; kVanished is listed but never written, so its path names no file when a run reaches it.
MixedNovel::MixedNovel(const TempDir& dir) {
  dir.Write(kGood, kChapterGbk);
  dir.Write(kNul, kNulContent);
  const auto read_only = dir.Write(kReadOnly, kChapterGbk);
  // Leaves only the three read bits, so the chapter can still be read but every write to it fails
  // for want of permission.
  std::filesystem::permissions(read_only, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                              std::filesystem::perms::others_read);
  for (std::string_view name : {kGood, kNul, kReadOnly, kVanished}) {
    names.emplace_back(name);
    paths.push_back(dir.Native(name));
  }
}

std::string DescribeDirectory(const TempDir& dir) {
  std::map<std::string, std::string> files;
  // The map sorts the entries by file name, so the listing comes out in the same order whatever
  // order the directory iterator yields.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    files[entry.path().filename().string()] = ReadFileBytes(entry.path());
  }
  std::string listing = "directory " + dir.path().string() + ":\n";
  for (const auto& [name, bytes] : files) {
    listing += "  " + name + " (" + std::to_string(bytes.size()) + " bytes):";
    // Shows at most the first 64 bytes as hex pairs, high nibble first: byte 0xB9 gives index 11
    // ('B') and then 9, making " B9".
    for (unsigned char byte : bytes.substr(0, 64)) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      listing += ' ';
      listing += kHex[byte >> 4];
      listing += kHex[byte & 15];
    }
    listing += bytes.size() > 64 ? " ...\n" : "\n";
  }
  return listing;
}

}  // namespace velmora::testing
