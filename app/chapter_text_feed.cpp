// SPDX-License-Identifier: MIT
#include "app/chapter_text_feed.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "encoding/characters.h"
#include "encoding/detection.h"
#include "files/chapter_read.h"
#include "text/text_transforms.h"

namespace velmora::app {
namespace {

// How much decoded text may wait to be counted (twice that at most: what the taker took at
// once and what waits after it), and how much of a chapter is decoded at a time: a long
// chapter is never held as UTF-8 whole beside its bytes.
constexpr std::size_t kQueuedBytes = std::size_t{2} << 20;
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

// Where the piece that starts at `start` ends: just after the first line break from `start`
// + kPieceBytes on, or at the end. In GBK and Big5 a line break is never the second byte of
// a pair, so a piece cut there decodes as the whole text would.
std::size_t PieceEnd(std::string_view bytes, std::size_t start) {
  if (bytes.size() - start <= kPieceBytes) return bytes.size();
  const std::size_t line_break = bytes.find('\n', start + kPieceBytes);
  return line_break == std::string_view::npos ? bytes.size() : line_break + 1;
}

}  // namespace

ChapterTextFeed::ChapterTextFeed(std::vector<std::string> paths, std::uint64_t max_bytes, std::vector<bool> whole,
                                 bool half_width)
    : paths_(std::move(paths)),
      max_bytes_(max_bytes),
      whole_(std::move(whole)),
      half_width_(half_width),
      reader_([this] { ReadAll(); }) {}

ChapterTextFeed::~ChapterTextFeed() {
  {
    const std::lock_guard lock(mutex_);
    quit_.store(true);
  }
  has_room_.notify_one();
  reader_.join();
}

bool ChapterTextFeed::Next(Piece& piece) {
  if (taken_.empty()) {
    // Everything waiting at once: one lock for many pieces, so that the two threads seldom
    // meet at the lock (a wait there is a sleep and a wake-up, tens of microseconds on a
    // virtual machine).
    std::unique_lock lock(mutex_);
    if (pieces_.empty() && !done_) {
      taker_waits_ = true;
      has_piece_.wait(lock, [this] { return !pieces_.empty() || done_; });
      taker_waits_ = false;
    }
    taken_.swap(pieces_);
    queued_bytes_ = 0;
    const bool wake = reader_waits_;
    lock.unlock();
    if (wake) has_room_.notify_one();
  }
  if (taken_.empty()) return false;
  piece = std::move(taken_.front());
  taken_.pop_front();
  return true;
}

bool ChapterTextFeed::Hand(Piece piece) {
  // Converted here, on the reading thread, while the pieces before are counted.
  if (half_width_ && !piece.utf8.empty()) piece.utf8 = text::ToHalfWidthUtf8(piece.utf8);
  std::unique_lock lock(mutex_);
  // One piece always fits, however long, so that a long line still comes through.
  if (!quit_ && !pieces_.empty() && queued_bytes_ >= kQueuedBytes) {
    reader_waits_ = true;
    has_room_.wait(lock, [this] { return quit_ || queued_bytes_ < kQueuedBytes; });
    reader_waits_ = false;
  }
  if (quit_) return false;
  queued_bytes_ += piece.utf8.capacity();
  pieces_.push_back(std::move(piece));
  const bool wake = taker_waits_;
  lock.unlock();
  if (wake) has_piece_.notify_one();
  return true;
}

void ChapterTextFeed::ReadAll() {
  encoding::NovelEncoding novel;
  std::vector<std::size_t> waiting;
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    if (quit_.load()) break;
    if (!ReadChapter(i, encoding::ChapterEncoding::kUnclear, &novel)) waiting.push_back(i);
  }
  // The chapters that could not tell their encoding, read again now that the novel's other
  // chapters have told theirs.
  if (const encoding::ChapterEncoding shared = novel.Shared(); shared != encoding::ChapterEncoding::kUnclear) {
    for (const std::size_t i : waiting) {
      if (quit_.load()) break;
      ReadChapter(i, shared, nullptr);
    }
  }
  {
    const std::lock_guard lock(mutex_);
    done_ = true;
  }
  has_piece_.notify_one();
}

bool ChapterTextFeed::ReadChapter(std::size_t index, encoding::ChapterEncoding shared, encoding::NovelEncoding* novel) {
  Piece piece;
  piece.chapter = index;
  piece.first = true;
  files::ChapterRead read = files::ReadChapterFile(files::LocateChapter(paths_[index]), max_bytes_);
  encoding::ChapterEncoding chapter_encoding = encoding::ChapterEncoding::kUnclear;
  if (read.status == files::ReadStatus::kOk) {
    const encoding::Detection detection = encoding::DetectChapter(read.bytes);
    if (novel != nullptr) novel->Add(detection);
    chapter_encoding = encoding::InNovel(detection.encoding, read.bytes, shared);
  }
  if (read.status != files::ReadStatus::kOk || encoding::IsLeftAlone(chapter_encoding)) {
    // The first time, an empty piece all the same: the chapters after it are not held up.
    if (novel != nullptr) Hand(std::move(piece));
    return read.status != files::ReadStatus::kOk || chapter_encoding != encoding::ChapterEncoding::kUnclear;
  }
  piece.text = true;
  const encoding::TextEncoding text_encoding = encoding::TextEncodingOf(chapter_encoding);
  if (text_encoding == encoding::TextEncoding::kUtf8) {
    piece.utf8 = std::move(read.bytes);  // as it is, byte-order mark and all
    Hand(std::move(piece));
    return true;
  }
  const std::string_view bytes = std::string_view(read.bytes).substr(encoding::ByteOrderMark(chapter_encoding).size());
  // UTF-16 is decoded whole: its line breaks are two bytes, at even offsets.
  const bool in_pieces = !(index < whole_.size() && whole_[index]) && (text_encoding == encoding::TextEncoding::kGbk ||
                                                                       text_encoding == encoding::TextEncoding::kBig5);
  std::size_t start = 0;
  do {
    const std::size_t end = in_pieces ? PieceEnd(bytes, start) : bytes.size();
    encoding::AppendAsUtf8(piece.utf8, bytes.substr(start, end - start), text_encoding);
    start = end;
    if (!Hand(std::move(piece))) return true;
    piece = Piece{index, false, true, {}};
  } while (start < bytes.size());
  return true;
}

}  // namespace velmora::app
