// SPDX-License-Identifier: MIT
// Ads that vary from chapter to chapter, given as regular expressions (PCRE2, compiled once
// for a run). A pattern is matched on a chapter's converted text character by character in
// the chapter's own encoding, and never across a byte that is no character there.
//
// The pattern is UTF-8 and PCRE2's syntax, with Unicode properties (\d, \w and [[:alpha:]]
// take Chinese digits and ideographs too). ^ and $ match at the start and end of every line,
// `.` never takes a line break, and a line break is LF or CR LF (\R matches either). \C (one
// byte of a character) is refused: a match is always made of whole characters.
//
// The text of a chapter is matched in stretches of well-formed characters: a byte that is no
// character in the chapter's encoding ends one stretch and starts the next, so no match
// takes it in and no lookaround sees past it. A stretch that starts after such a byte is no
// line start for ^, one that ends before it no line end for $.
//
// A pattern that takes too long on a text gives kOverLimit for that text, which the cleaner
// then leaves as it is: one attempt at a match that passes PCRE2's match, depth or heap limit
// (nested repeats over a long line) or the stack of its compiled matcher, or a search whose
// time is up. The limits bound one attempt; only the time bounds all the attempts of a long
// line together (each of its characters is the start of one), which is looked at between
// stretches of a few hundred bytes of start positions.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "text/text_transforms.h"

namespace velmora::text {

// Where one match lies, in bytes of the text matched.
struct PatternMatch {
  std::size_t offset = 0;
  std::size_t length = 0;
};

enum class PatternOutcome { kDone, kOverLimit };

// A text as patterns see it: UTF-8 in stretches of well-formed characters, with the offset
// in the text of every byte for a text in another encoding. Made once for several patterns
// while the text stays as it is; a UTF-8 text is not copied, and must outlive this.
class PatternText {
 public:
  struct Stretch {
    std::size_t begin = 0, end = 0;  // in utf8()
    bool line_start = true;          // begin is the text's start or follows a line break
    bool line_end = true;            // end is the text's end or comes before a line break
  };

  // text[start..] walked by `walk`; bytes before `start` are never looked at.
  PatternText(std::string_view text, std::size_t start, CharWalk walk);

  std::string_view utf8() const { return utf8_; }
  const std::vector<Stretch>& stretches() const { return stretches_; }
  // The text's offset of byte `at` of utf8() (at most its size).
  std::size_t Place(std::size_t at) const { return place_.empty() ? at : place_[at]; }

 private:
  void DecodeGbk(std::string_view text, std::size_t start);
  void DecodeCharacters(std::string_view text, std::size_t start, CharWalk walk);

  std::string_view utf8_;
  std::string decoded_;               // for a text in another encoding
  std::vector<std::uint32_t> place_;  // by byte of decoded_, and its end; empty for UTF-8
  std::vector<Stretch> stretches_;
};

class PatternAd {
 public:
  // The compiled pattern, or the refusal (code 0) whose words (UTF-8) say why: the position
  // (in characters of the pattern, from 1) and PCRE2's message for an invalid pattern;
  // "matches the empty string" for one that could match nothing at all, since removing
  // nothing everywhere is never what was meant.
  static platform::Result<std::shared_ptr<const PatternAd>> Compile(std::string_view pattern);

  ~PatternAd();
  PatternAd(const PatternAd&) = delete;
  PatternAd& operator=(const PatternAd&) = delete;

  using Deadline = std::chrono::steady_clock::time_point;
  static constexpr Deadline kNoDeadline = Deadline::max();

  // Every match in text[start..], left to right and without overlap, walked by `walk`;
  // offsets are those of `text`. Bytes before `start` are never matched nor looked at. On
  // kOverLimit, `matches` holds what was found before the limit or `deadline` was hit.
  PatternOutcome FindAll(std::string_view text, std::size_t start, CharWalk walk, std::vector<PatternMatch>& matches,
                         Deadline deadline = kNoDeadline) const;
  // The same on a text decoded already.
  PatternOutcome FindAll(const PatternText& text, std::vector<PatternMatch>& matches,
                         Deadline deadline = kNoDeadline) const;

  const std::string& pattern() const { return pattern_; }

 private:
  struct Code;
  PatternAd(std::string pattern, std::unique_ptr<Code> code);

  std::string pattern_;
  std::unique_ptr<Code> code_;
};

}  // namespace velmora::text
