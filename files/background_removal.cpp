// SPDX-License-Identifier: MIT
#include "files/background_removal.h"

#include <algorithm>

namespace velmora::files {

BackgroundRemoval::BackgroundRemoval(std::size_t threads) : max_threads_(std::max<std::size_t>(1, threads)) {}

BackgroundRemoval::~BackgroundRemoval() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void BackgroundRemoval::Remove(const platform::Folder& folder, std::string name) {
  bool queued = false;
  {
    std::lock_guard lock(mutex_);
    // One more thread while there is more queued than the idle ones take.
    if (threads_.size() < max_threads_ && queue_.size() + 1 > threads_.size() - busy_) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (...) {
        // No thread to be had: the ones there are take it, or the caller does.
      }
    }
    queued = !threads_.empty();
    if (queued) queue_.emplace_back(&folder, std::move(name));
  }
  if (queued) {
    wake_.notify_one();
  } else {
    folder.Remove(name);
  }
}

void BackgroundRemoval::Wait() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
}

void BackgroundRemoval::Work() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return ending_ || !queue_.empty(); });
    if (queue_.empty()) return;  // ending, and nothing left
    auto [folder, name] = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    lock.unlock();
    folder->Remove(name);
    lock.lock();
    --busy_;
    if (queue_.empty() && busy_ == 0) idle_.notify_all();
  }
}

}  // namespace velmora::files
