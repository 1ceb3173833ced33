// SPDX-License-Identifier: MIT
#include "backends/posix/memory_limit.h"

#include <sys/stat.h>
#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>

namespace velmora::platform::posix {
namespace {

// v1 gives this (or more) for "no limit": the largest page-aligned 63-bit number.
constexpr std::uint64_t kNoLimitFrom = std::uint64_t{1} << 62;

std::optional<std::string> FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

std::optional<std::uint64_t> Number(const std::string& path) {
  const std::optional<std::string> line = FirstLine(path);
  if (!line) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(line->data(), line->data() + line->size(), value);
  if (error != std::errc() || end == line->data()) return std::nullopt;
  return value;
}

bool IsFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The least room under the limits of `group` (a path from the top of a hierarchy mounted at
// `top`, such as "/a/b") and of every group above it, with the files of that version.
std::optional<std::uint64_t> LeastRoom(const std::string& top, const std::string& named, const char* limit_file,
                                       const char* usage_file) {
  // The part of the path below the top, shortened a group at a time; empty is the top.
  std::string_view group = named;
  while (group.ends_with('/')) group.remove_suffix(1);
  if (!IsFolder(top + std::string(group))) group = {};
  std::optional<std::uint64_t> least;
  while (true) {
    const std::string folder = top + std::string(group) + "/";
    // v2 writes "max" for none, v1 a number near 2^63.
    const std::optional<std::uint64_t> limit = Number(folder + limit_file);
    if (limit && *limit < kNoLimitFrom) {
      const std::uint64_t used = Number(folder + usage_file).value_or(0);
      const std::uint64_t room = *limit > used ? *limit - used : 0;
      least = least ? std::min(*least, room) : room;
    }
    if (group.empty()) break;
    group = group.substr(0, group.rfind('/'));
  }
  return least;
}

}  // namespace

std::optional<std::uint64_t> CgroupMemoryRoom(const std::string& self_cgroup, const std::string& cgroup_root) {
  std::ifstream in(self_cgroup);
  std::optional<std::uint64_t> least;
  auto take = [&](std::optional<std::uint64_t> room) {
    if (room) least = least ? std::min(*least, *room) : *room;
  };
  for (std::string line; std::getline(in, line);) {
    // "ID:CONTROLLERS:PATH"; the path may itself hold colons.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view id = std::string_view(line).substr(0, first);
    const std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
    std::string group = line.substr(second + 1);
    if (group.empty() || group.front() != '/') continue;
    if (id == "0" && controllers.empty()) {
      take(LeastRoom(cgroup_root, group, "memory.max", "memory.current"));
      continue;
    }
    std::stringstream names{std::string(controllers)};
    for (std::string name; std::getline(names, name, ',');) {
      if (name == "memory") {
        take(LeastRoom(cgroup_root + "/memory", group, "memory.limit_in_bytes", "memory.usage_in_bytes"));
      }
    }
  }
  return least;
}

}  // namespace velmora::platform::posix
