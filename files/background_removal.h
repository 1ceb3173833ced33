// SPDX-License-Identifier: MIT
// Removing the run's own names of old chapter contents beside the commit rather than in it.
//
// Removing the last name of a file frees its blocks, and a file system that tells the disk
// about freed blocks as it frees them (ext4 mounted with discard, without a journal) waits
// for the disk there: about as long as the rename that put the new content in place, or far
// longer for a large chapter. Those waits need not hold up the next chapter's swap; a few
// threads wait for them side by side.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace velmora::files {

class BackgroundRemoval {
 public:
  // `threads` removing at once (at least one), started when first needed.
  explicit BackgroundRemoval(std::size_t threads);
  // Finishes every removal asked for, then ends the threads.
  ~BackgroundRemoval();
  BackgroundRemoval(const BackgroundRemoval&) = delete;
  BackgroundRemoval& operator=(const BackgroundRemoval&) = delete;

  // Removes `name` from `folder`, which must stay open until Wait or the destructor returns.
  // An error is ignored: what stays is a staging file, which the next run in the folder
  // removes.
  void Remove(const platform::Folder& folder, std::string name);
  // Returns once every removal asked for so far is done.
  void Wait();

 private:
  void Work();

  const std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;  // work queued, or the end
  std::condition_variable idle_;  // nothing queued and nothing being removed
  std::deque<std::pair<const platform::Folder*, std::string>> queue_;
  std::size_t busy_ = 0;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace velmora::files
