// SPDX-License-Identifier: MIT
// Finding the ad for the user (velmora-batch --suggest): the lines, and pairs of lines,
// that recur in a large share of a novel's chapters, most frequent first.
//
// Counting. The text is given in the form the cleaning looks for ads in (half-width, see
// app/chapter_text_feed.h), so that the width forms of one line count as that line. Each
// chapter (UTF-8) is split into lines at LF; each line is trimmed of
// leading and trailing whitespace (ASCII whitespace, the ideographic space U+3000 that
// starts Chinese paragraphs, the no-break space, a byte-order mark) and counted at most
// once per chapter. A pair is two lines that follow each other with only whitespace and
// blank lines between them; its ad keeps those bytes (CR LF as LF), so that it matches the
// chapters as written, indentation included.
//
// Never suggested, however often they recur (see ClassifyLine):
//  - empty lines, and lines without a letter, digit or ideograph ("……", "***", "——");
//  - chapter headings: 第X章 / 第X节 / 第X回 / 第X卷 / 第X集 / 第X部 / 第X篇 with Chinese,
//    Arabic or full-width numerals, also after "正文", whatever title follows; "Chapter N"
//    (N in Arabic or Roman numerals); and "正文" alone, in any brackets. A heading whose
//    title names a site (a web address, "最新章节" and their kin: "第12章 最新章节
//    www.xs12.com") is no heading but an ad, suggested as any line is;
//  - chapter-end markers, which belong to the novel's layout as headings do, not to a
//    site: "（本章完）", "未完待续", "全书完", "To be continued" and their kin, in any
//    brackets or punctuation; a marker with anything more on its line ("本章完，求月票")
//    is an ordinary line;
//  - lines with fewer than two letters, digits or ideographs ("“嗯。”"): never an ad, and
//    as an ad they would cut into the story wherever they occur inside other lines.
//
// Ranking. A line or pair is suggested when it is in at least `min_share` of the chapters
// and in at least two. A pair is suggested only when it adds something over its two
// lines: they mostly come together (the pair is in at least 4/5 of the chapters of its
// more frequent line), so that one ad removes the whole block, line break included. Its
// lines are then left out where they occur nowhere else (in no more chapters than the
// pair) and listed after the pair otherwise, so that the list applies in order. A
// line belongs to at most one suggested pair (the most frequent one), so a block of three
// lines comes out as a pair and a line. The order: most chapters first (a pair ranks
// with its more frequent line and goes before it), then longer ads, then by bytes, so
// that the order is stable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora::cli {

struct SuggestOptions {
  double min_share = 0.2;  // a share of the chapters, 0..1
  std::size_t max_suggestions = 20;
};

struct AdSuggestion {
  std::string ad;            // UTF-8, ready to give as an ad; LF between the lines of a pair
  std::size_t lines = 1;     // 1, or 2 for a pair
  std::size_t chapters = 0;  // how many chapters hold it
};

enum class LineKind {
  kCandidate,   // may be suggested
  kEmpty,       // nothing after trimming
  kNoContent,   // no letter, digit or ideograph: punctuation, symbols, whitespace
  kHeading,     // 第X章 and its kin, Chapter N
  kChapterEnd,  // （本章完） and its kin
  kTooShort,    // a single letter, digit or ideograph
};

// What a line is, for suggesting; `line` is UTF-8 (trimmed or not).
LineKind ClassifyLine(std::string_view line);

// `line` without its leading and trailing whitespace, as counted.
std::string_view TrimLine(std::string_view line);

// Chapter after chapter; the texts need not outlive the call.
class AdSuggester {
 public:
  void AddChapter(std::string_view utf8) {
    StartChapter();
    AddLines(utf8);
  }
  // The same in pieces, so that a long chapter need not be held whole: StartChapter, then
  // its text in order, each piece ending just after a line break (but the chapter's last).
  void StartChapter();
  void AddLines(std::string_view utf8);
  std::size_t chapter_count() const { return chapter_starts_.size(); }
  std::vector<AdSuggestion> Suggestions(const SuggestOptions& options = {}) const;

 private:
  struct Line {
    std::uint64_t hash;
    const char* text;  // in blocks_; nullptr while the line is met in one chapter only
    std::uint32_t length;
    std::uint32_t chapters;      // how many chapters hold it
    std::uint32_t last_chapter;  // 1-based, the last chapter counted
  };
  // One non-empty line of a chapter, with what separates it from the one before.
  struct Step {
    std::uint32_t line;
    std::uint32_t joint;  // kNoJoint for the first line of a chapter
  };
  static constexpr std::uint32_t kNoJoint = UINT32_MAX;

  std::uint32_t Intern(std::string_view text, std::uint64_t hash);
  // Counts one line of `utf8` (the piece in hand) and its joint to the line before; gives
  // where the joint to the next line starts.
  std::size_t CountLine(std::string_view utf8, std::string_view trimmed, std::uint64_t hash, std::size_t previous_end);
  std::uint32_t InternJoint(std::string_view raw);
  std::string_view LineText(std::uint32_t id) const { return {lines_[id].text, lines_[id].length}; }
  const char* Store(std::string_view text);
  void Grow();

  // Every distinct line once, in blocks that never move (a growing string would copy all
  // of them again each time it grows).
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* block_at_ = nullptr;
  std::size_t block_free_ = 0;
  std::vector<Line> lines_;           // by id
  std::vector<std::uint64_t> slots_;  // open addressing, see Slot()
  std::vector<std::string> joints_;   // by id
  std::unordered_map<std::string, std::uint32_t> joint_ids_;
  std::string joint_buffer_;
  std::vector<Step> steps_;
  std::vector<std::size_t> chapter_starts_;  // index into steps_
  // What follows the chapter's last line so far, in the pieces read: the start of the joint
  // to the next line, which may come in the next piece.
  bool line_met_ = false;
  std::string pending_joint_;
};

// All chapters at once.
std::vector<AdSuggestion> SuggestAds(std::span<const std::string_view> chapters, const SuggestOptions& options = {});

// A novel kept as one file, cut at its chapter headings (ClassifyLine's kHeading, at the
// start of a line) into the chapters the suggestions count in; the text before the first
// heading goes with the first chapter. A text with no heading is one piece.
std::vector<std::string_view> SplitAtHeadings(std::string_view utf8);

}  // namespace velmora::cli
