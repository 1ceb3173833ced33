// SPDX-License-Identifier: MIT
#include "backends/posix/memory_limit.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace velmora::platform::posix {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The groups of a process and the files of its hierarchies, as the system would show them.
TEST(CgroupMemoryRoom, TheTightestLimitLessWhatItsGroupUses) {
  struct File {
    const char* path;
    std::string text;
  };
  struct Case {
    const char* name;
    std::string self;  // /proc/self/cgroup
    std::vector<File> files;
    std::optional<std::uint64_t> room;
  };
  const std::string v1_none = "9223372036854771712\n";
  const std::vector<Case> cases = {
      {"v2, limited",
       "0::/user.slice/run.scope\n",
       {{"user.slice/run.scope/memory.max", std::to_string(1024 * kMiB) + "\n"},
        {"user.slice/run.scope/memory.current", std::to_string(100 * kMiB) + "\n"},
        {"user.slice/memory.max", "max\n"}},
       924 * kMiB},
      {"v2, the parent's limit is tighter",
       "0::/a/b\n",
       {{"a/b/memory.max", std::to_string(4096 * kMiB)},
        {"a/b/memory.current", std::to_string(10 * kMiB)},
        {"a/memory.max", std::to_string(512 * kMiB)},
        {"a/memory.current", std::to_string(500 * kMiB)}},
       12 * kMiB},
      {"v2, no limit anywhere", "0::/a\n", {{"a/memory.max", "max\n"}, {"a/memory.current", "5\n"}}, std::nullopt},
      {"v2, using more than the limit", "0::/a\n", {{"a/memory.max", "100\n"}, {"a/memory.current", "200\n"}}, 0},
      {"v1, memory among other controllers",
       "5:cpu,cpuacct:/x\n4:memory:/process/42\n0::/\n",
       {{"memory/process/42/memory.limit_in_bytes", std::to_string(256 * kMiB) + "\n"},
        {"memory/process/42/memory.usage_in_bytes", std::to_string(56 * kMiB) + "\n"},
        {"memory/process/memory.limit_in_bytes", v1_none},
        {"memory/memory.limit_in_bytes", v1_none}},
       200 * kMiB},
      {"v1, no limit (the largest page-aligned number)",
       "4:memory:/p\n",
       {{"memory/p/memory.limit_in_bytes", v1_none}, {"memory/p/memory.usage_in_bytes", "1000\n"}},
       std::nullopt},
      // Inside a container the group named is the host's; the container sees it at the top.
      {"v2, a group not below the mount",
       "0::/host/container\n",
       {{"memory.max", std::to_string(2048 * kMiB) + "\n"}, {"memory.current", std::to_string(48 * kMiB) + "\n"}},
       2000 * kMiB},
      {"no groups at all", "", {}, std::nullopt},
      {"unreadable limit", "0::/a\n", {{"a/memory.max", "lots\n"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("proc/self/cgroup", c.self);
    fs::create_directories(dir.path() / "cgroup");
    for (const File& file : c.files) dir.Write(std::string("cgroup/") + file.path, file.text);
    EXPECT_EQ(CgroupMemoryRoom((dir.path() / "proc/self/cgroup").string(), (dir.path() / "cgroup").string()), c.room);
  }
}

// A real cgroup v2 group limited to 200 MiB, with a chapter of 150 MB in it: the chapter is
// "too large" and the run goes on; read, it and its new text would have had the run killed.
// Making a group takes a cgroup v2 hierarchy whose memory controller is given to this
// process's own group, writable by it (a delegated systemd scope, a container of its own).
TEST(CgroupMemoryRoom, ARealGroupLimitMakesALargeChapterTooLarge) {
  std::ifstream self("/proc/self/cgroup");
  std::string line, group;
  while (std::getline(self, line)) {
    if (line.starts_with("0::")) group = line.substr(3);
  }
  const fs::path top = "/sys/fs/cgroup";
  if (group.empty() || !fs::exists(top / "cgroup.controllers")) {
    GTEST_SKIP() << "no cgroup v2 hierarchy at /sys/fs/cgroup (cgroup v1 or a hybrid mount): nothing to limit with";
  }
  const fs::path parent = top / group.substr(1);
  std::ifstream controllers(parent / "cgroup.controllers");
  std::string available;
  std::getline(controllers, available);
  if ((" " + available + " ").find(" memory ") == std::string::npos) {
    GTEST_SKIP() << "the memory controller is not given to this process's group (" << parent << ")";
  }
  const fs::path limited = parent / ("velmora-test-" + std::to_string(::getpid()));
  std::error_code error;
  if (!fs::create_directory(limited, error)) {
    GTEST_SKIP() << "cannot make a group under " << parent << ": " << error.message();
  }
  std::ofstream(limited / "memory.max") << 200 * kMiB << "\n";
  std::ofstream(limited / "memory.swap.max") << 0 << "\n";

  TempDir dir;
  std::string chapter(150'000'000, 'a');
  dir.Write("n/big.txt", chapter);
  dir.Write("n/small.txt", "a");
  chapter.clear();
  chapter.shrink_to_fit();
  const pid_t child = ::fork();
  if (child == 0) {
    std::ofstream(limited / "cgroup.procs") << ::getpid() << "\n";
    const std::string folder = (dir.path() / "n").string();
    ::execl(VELMORA_BATCH_EXECUTABLE, "velmora-batch", "-q", "--ad", "a", folder.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  fs::remove(limited, error);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 1);  // the large chapter is named, the small one cleaned
  EXPECT_EQ(dir.Read("n/small.txt"), "");
  EXPECT_EQ(fs::file_size(dir.path() / "n" / "big.txt"), 150'000'000u);
}

}  // namespace
}  // namespace velmora::platform::posix
