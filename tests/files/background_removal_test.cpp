// SPDX-License-Identifier: MIT
#include "files/background_removal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace velmora::files {
namespace {

namespace fs = std::filesystem;
using velmora::testing::TempDir;

std::size_t CountNames(const fs::path& directory) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(directory)) ++count;
  return count;
}

// More names than threads, so that every thread takes several: each name is gone once Wait
// returns, and once the removal goes when nobody waited; a name already gone is no error.
TEST(BackgroundRemoval, EveryNameIsGoneAfterWaitAndAtTheEnd) {
  TempDir dir;
  platform::Folder folder;
  ASSERT_EQ(folder.Open(dir.path().string()), 0);
  for (const bool wait : {true, false}) {
    SCOPED_TRACE(wait ? "wait" : "end");
    for (int i = 0; i < 64; ++i) dir.Write("old" + std::to_string(i), "old content");
    {
      BackgroundRemoval removal(4);
      for (int i = 0; i < 64; ++i) removal.Remove(folder, "old" + std::to_string(i));
      removal.Remove(folder, "never there");
      if (wait) {
        removal.Wait();
        EXPECT_EQ(CountNames(dir.path()), 0u);
      }
    }
    EXPECT_EQ(CountNames(dir.path()), 0u);
  }
}

}  // namespace
}  // namespace velmora::files
