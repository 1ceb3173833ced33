// SPDX-License-Identifier: MIT
// The chapters of a novel read as UTF-8 for the suggestions, on a helper thread: while one
// piece is counted the next chapters are read and decoded, a bounded amount ahead.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "encoding/detection.h"

namespace velmora::app {

class ChapterTextFeed {
 public:
  struct Piece {
    // Index into the paths given. A chapter whose encoding its own bytes cannot tell comes first
    // as no text, in its place, and once more after the last chapter, with its text, when the
    // novel's other chapters share an encoding it is well formed in (encoding::InNovel).
    std::size_t chapter = 0;
    bool first = false;  // the chapter's first piece: a chapter begins here
    bool text = false;   // false: the chapter gives no text (unreadable, no text, unclear)
    std::string utf8;    // ends just after a line break, but the chapter's last piece
  };

  // Starts reading `paths` in order. A chapter whose `whole` is true comes as one piece (a
  // novel kept as one file is cut at its headings, which needs its whole text); `whole` may
  // be shorter than `paths`, the rest false. With `half_width` the text comes as the
  // cleaning looks for ads in it, converted to half-width (text::ToHalfWidthUtf8), so that
  // the width forms of one line are counted as the one line the cleaning finds.
  ChapterTextFeed(std::vector<std::string> paths, std::uint64_t max_bytes, std::vector<bool> whole,
                  bool half_width = false);
  // Stops the reading where it is.
  ~ChapterTextFeed();
  ChapterTextFeed(const ChapterTextFeed&) = delete;
  ChapterTextFeed& operator=(const ChapterTextFeed&) = delete;

  // The next piece, in the order of the chapters; false after the last.
  bool Next(Piece& piece);

 private:
  void ReadAll();
  // Hands the chapter's pieces, read in its own encoding or, when it cannot tell, in `shared`
  // (kUnclear for none), and adds what it tells to `novel` when given; a chapter left alone
  // the second time hands nothing. False for a chapter that cannot tell its encoding.
  bool ReadChapter(std::size_t index, encoding::ChapterEncoding shared, encoding::NovelEncoding* novel);
  // False once the reading is to stop.
  bool Hand(Piece piece);

  const std::vector<std::string> paths_;
  const std::uint64_t max_bytes_;
  const std::vector<bool> whole_;
  const bool half_width_;
  std::mutex mutex_;
  std::condition_variable has_piece_;  // for the taker
  std::condition_variable has_room_;   // for the reader
  bool taker_waits_ = false;
  bool reader_waits_ = false;
  std::deque<Piece> pieces_;
  std::size_t queued_bytes_ = 0;
  bool done_ = false;
  std::atomic<bool> quit_ = false;
  std::deque<Piece> taken_;  // the taker's own, taken at once
  std::thread reader_;       // last: started once everything above is ready
};

}  // namespace velmora::app
