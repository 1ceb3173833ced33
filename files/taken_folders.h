// SPDX-License-Identifier: MIT
// The folders a run has taken, each opened, locked and repaired once: what RunFolders keeps,
// the writer puts new content into and the undo puts old content back into. Shared by the
// three through this interface; nothing outside files/ needs it.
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
#include "files/run_folders.h"
#include "platform/files.h"

namespace velmora::files {

// One folder a run has taken.
struct RunFolder {
  std::string path;
  // Taken, or why not (set when the folder is first opened).
  platform::Result<void> taken;
  platform::Folder handle;
  bool locked = false;
  platform::FileStatus status;
  // Looked up when first needed, on the thread that stages.
  std::optional<std::string> real_path;
  std::optional<platform::FileError> write_denial;
  std::optional<bool> gives_acl;
  // The files (numbers) in this folder whose recorded in-place rewrite is not finished: every
  // name of such a file is left alone, not only the one the record names.
  std::set<std::uint64_t> unfinished;
  // Every spelling of the folder the run asked for (TakenFolders::folders_).
  std::vector<std::string> spellings;
  // Rewrites staged here and not yet committed or discarded; staged on one thread, committed
  // on another. The folder stays open while there are any.
  std::atomic<std::size_t> staged{0};
  // Called once before the folder closes (its backup lets go of it).
  std::function<void()> on_close;
};

class TakenFolders {
 public:
  using Use = RunFolders::Use;
  using Repair = RunFolders::Repair;

  explicit TakenFolders(Use use);

  // The folder `directory`, taken (opened, locked, repaired) the first time it is asked for,
  // and again after it was closed. Opened now, it is refused (IsReplaced) before it is
  // locked when it is not the folder `listed` (when given).
  RunFolder& Get(const std::string& directory, const platform::FileIdentity* listed = nullptr);
  // The folder the run took under the spelling `directory`, if it holds one; never opens it.
  RunFolder* Find(const std::string& directory);
  // Whether the run holds the folder `identity` open now.
  bool Holds(const platform::FileIdentity& identity) const;
  // Closes the folders that hold no uncommitted rewrite and that `needed` does not want.
  void CloseIdle(const std::function<bool(const platform::FileIdentity&)>& needed);
  const std::string& RealPath(RunFolder& folder);
  platform::FileError WriteDenial(RunFolder& folder);
  bool GivesNewFilesAnAcl(RunFolder& folder);

  // Removes the file `name` of `folder` in the background (an old content, a staging file).
  void RemoveLater(const platform::Folder& folder, std::string name);
  // Waits until every removal asked for is done.
  void WaitForRemovals();

  std::size_t open_count() const { return taken_.size(); }
  const std::vector<Repair>& repairs() const { return repairs_; }
  const std::vector<std::string>& removed() const { return removed_; }

 private:
  void Open(RunFolder& folder, const platform::FileIdentity* listed);
  // Finishes the recorded in-place rewrites a killed run left in `folder` and removes its
  // other files. Without the lock (or in a dry run) it only notes the unfinished rewrites.
  void Scan(RunFolder& folder);
  // For a record of `folder` that cannot be read (`why`): the chapters its mark is bound to
  // are left unfinished, and named.
  void KeepUnread(RunFolder& folder, const std::string& record_name, const std::string& why);

  Use use_;
  std::vector<std::unique_ptr<RunFolder>> taken_;
  // Every spelling of a folder asked for, to the one RunFolder that stands for it.
  std::map<std::string, RunFolder*> folders_;
  std::vector<Repair> repairs_;
  std::vector<std::string> removed_;  // leftovers of killed runs removed, as paths
  // Declared after the folders, so that every removal is done before they close.
  BackgroundRemoval removal_;
};

}  // namespace velmora::files
