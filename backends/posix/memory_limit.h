// SPDX-License-Identifier: MIT
// How much memory a process may still take under its control groups (Linux cgroup v1 and v2),
// which /proc/meminfo does not show: a container or a service limited to 1 GiB on a machine
// of 64 GiB is killed at 1 GiB. The file system and the terminal backend use it; tests give
// it fixture files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::platform::posix {

// The room left under the tightest memory limit of the control groups the process belongs
// to: for each limited group from its own up to the hierarchy's top, the limit less what the
// group uses now, and the least of them. `self_cgroup` is the file that names the process's
// groups (/proc/self/cgroup), `cgroup_root` where the hierarchies are mounted
// (/sys/fs/cgroup: cgroup v2 there, v1 in one folder per controller, "memory/"). Nothing when
// no group is limited or none can be read. A group named but not found below the mount (as
// inside a container, which sees its own group as the top) is looked for at the top.
std::optional<std::uint64_t> CgroupMemoryRoom(const std::string& self_cgroup, const std::string& cgroup_root);

}  // namespace velmora::platform::posix
