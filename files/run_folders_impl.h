// SPDX-License-Identifier: MIT
// Inside the chapter files: the state of a run's folders, which RunFolders keeps and the
// writer puts new content into.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "files/background_removal.h"
#include "files/chapter_file.h"
#include "platform/files.h"

namespace velmora::files {

// One folder a run has taken.
struct RunFolder {
  std::string path;
  RunFolders::Take state = RunFolders::Take::kUnavailable;
  std::string error;
  platform::Folder handle;
  bool locked = false;
  platform::FileStatus status;
  // Looked up when first needed, on the thread that stages.
  std::optional<std::string> real_path;
  std::optional<platform::FileError> write_denial;
  std::optional<bool> gives_acl;
  // Chapters (names in this folder) whose recorded in-place rewrite is not finished.
  std::set<std::string> unfinished;
  // Every spelling of the folder the run asked for (RunFolders::Impl::folders).
  std::vector<std::string> spellings;
  // Rewrites staged here and not yet committed or discarded; staged on one thread, committed
  // on another. The folder stays open while there are any.
  std::atomic<std::size_t> staged{0};
  // Called once before the folder closes (its backup lets go of it).
  std::function<void()> on_close;
};

struct RunFolders::Impl {
  Use use;
  std::vector<std::unique_ptr<RunFolder>> taken;
  // Every spelling of a folder asked for, to the one RunFolder that stands for it.
  std::map<std::string, RunFolder*> folders;
  std::vector<Repair> repairs;
  std::vector<std::string> removed;  // leftovers of killed runs removed, as paths
  // Declared after the folders, so that every removal is done before they close.
  BackgroundRemoval removal;

  explicit Impl(Use u);

  // The folder `directory`, taken (opened, locked, repaired) the first time it is asked for,
  // and again after it was closed.
  RunFolder& Get(const std::string& directory);
  // Closes the folders that hold no uncommitted rewrite and that `needed` does not want.
  void CloseIdle(const std::function<bool(const platform::FileIdentity&)>& needed);
  const std::string& RealPath(RunFolder& folder);
  platform::FileError WriteDenial(RunFolder& folder);
  bool GivesNewFilesAnAcl(RunFolder& folder);

 private:
  void Open(RunFolder& folder);
  // Finishes the recorded in-place rewrites a killed run left in `folder` and removes its
  // other files. Without the lock (or in a dry run) it only notes the unfinished rewrites.
  void Scan(RunFolder& folder);
};

}  // namespace velmora::files
