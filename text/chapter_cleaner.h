// SPDX-License-Identifier: MIT
// One chapter's whole transformation: pick its encoding, convert its width, replace the
// advertisement texts. Shared by the window's batch command and the command-line tool.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encoding/detection.h"
#include "text/pattern_ad.h"

namespace velmora::text {

// kKeep: no width conversion, only the ads go.
enum class Width { kHalf, kFull, kKeep };

// An ad is a text, found as it is, or a pattern (text/pattern_ad.h).
enum class AdKind { kText, kPattern };

inline constexpr std::string_view kMarker = "=====";

struct CleanSettings {
  CleanSettings() = default;
  // {width, mark, ads} as before the later members came: those keep their defaults.
  CleanSettings(Width width_, bool mark_, std::vector<std::string> ads_, std::vector<AdKind> kinds_ = {},
                bool delete_lines_ = false)
      : width(width_), mark(mark_), ads(std::move(ads_)), kinds(std::move(kinds_)), delete_lines(delete_lines_) {}

  Width width = Width::kHalf;
  bool mark = false;             // replace each occurrence by "=====" instead of deleting it
  std::vector<std::string> ads;  // UTF-8 as typed, applied in order; CR LF or LF between lines
  // What each ad is, by index; an ad past the end is a text. A pattern that does not compile
  // is looked for nowhere: callers check patterns with PatternAd::Compile first.
  std::vector<AdKind> kinds;
  // A line that holds nothing but ads (and whitespace) goes with its line break, instead of
  // staying as an empty line. Not with `mark`.
  bool delete_lines = false;
  // The time all pattern ads together may take on one chapter: a pattern still searching
  // then leaves the chapter as it was (CleanResult::over_limit), as a pattern past its
  // match limits does. PCRE2's limits bound one attempt at a match, and a long line is the
  // start of as many attempts as it has characters.
  std::chrono::milliseconds pattern_time = std::chrono::seconds(10);
};

struct CleanResult {
  std::string text;              // the new content, ready to be written
  std::size_t replacements = 0;  // occurrences replaced, all ads together
  encoding::ChapterEncoding encoding = encoding::ChapterEncoding::kGbk;
  // The chapter's own bytes told its encoding plainly (encoding::Detection): it speaks for the
  // other chapters of its novel.
  bool plain = false;
  std::vector<std::size_t> per_ad;  // occurrences replaced of each ad, in the order of the settings
  // A pattern ad that hit its match limits (its index): the chapter is given back as it
  // was, with no replacement, and is to be left alone.
  std::optional<std::size_t> over_limit;
};

// Where an ad was found, in the chapter's converted text (CleanDetails::converted): the
// bytes an occurrence took away. An ad found across the replacement of an earlier ad (ads
// "BC" then "AD" in "ABCD") takes in what that one replaced too: "ABCD", at 0.
struct FoundAd {
  std::size_t offset = 0;
  std::size_t length = 0;
  std::size_t ad = 0;  // index into CleanSettings::ads
};

// A chapter's cleaning with what a preview shows of it.
struct CleanDetails {
  CleanResult result;
  // The text after the width conversion and before any ad was replaced, in the chapter's
  // encoding, byte-order mark included; the chapter itself when it is of mixed encodings.
  std::string converted;
  encoding::ChapterEncoding encoding = encoding::ChapterEncoding::kGbk;
  std::vector<FoundAd> found;  // ad after ad, each left to right
};

// Prepares the ads once for a whole run (each in every encoding a chapter comes in, with CR LF
// and with LF line breaks; each pattern compiled), then cleans chapter after chapter. A text ad is
// looked for in the form the width conversion gives it, as the chapters are converted
// before the ads are looked for: "ｗｗｗ．" typed in full-width form is found as "www." in
// half-width mode. A pattern is matched as written.
class ChapterCleaner {
 public:
  explicit ChapterCleaner(CleanSettings settings);

  // `bytes` is a chapter's whole content and holds no NUL character. It is cleaned in its own
  // encoding (encoding::DetectEncoding), after its byte-order mark, which is kept. An ad that
  // encoding cannot hold (a simplified character in Big5) is not looked for there. A
  // multi-line ad is looked for with LF between its lines in a chapter that has no CR LF
  // anywhere. A chapter of mixed encodings is given back unchanged, with no replacement:
  // there is no telling which of its bytes mean what; so is one that may be Big5 or GBK
  // (kUnclear), unless both readings give the same bytes, which are then those of GBK.
  // `novel` is the encoding the other chapters of its novel share (encoding::NovelEncoding),
  // for a chapter that cannot tell on its own (encoding::InNovel); kUnclear for none.
  CleanResult Clean(std::string_view bytes,
                    encoding::ChapterEncoding novel = encoding::ChapterEncoding::kUnclear) const;
  // The same for a chapter the caller is done with: `bytes` is emptied as soon as the width
  // conversion has read it, so that a replacement which lengthens the text (an ad shorter
  // than "=====") never runs while the original is still held. A long chapter then takes
  // about twice its size at the peak instead of three times.
  CleanResult CleanOwned(std::string&& bytes,
                         encoding::ChapterEncoding novel = encoding::ChapterEncoding::kUnclear) const;
  // The same as Clean, keeping the converted text and where each ad was found in it.
  CleanDetails CleanWithDetails(std::string_view bytes,
                                encoding::ChapterEncoding novel = encoding::ChapterEncoding::kUnclear) const;

  const CleanSettings& settings() const { return settings_; }

 private:
  // An ad in each encoding a chapter walks in (indexed by encoding::TextEncoding), with CR LF
  // and with LF between its lines; nothing where the encoding cannot hold it.
  struct PreparedAd {
    static constexpr std::size_t kEncodings = 5;
    std::string utf8_crlf, utf8_lf;
    std::array<std::optional<std::string>, kEncodings> crlf, lf;
    // GBK's other form of an ad that holds the euro sign: A2E3 (GB18030's) where the first has
    // 0x80 (code page 936's). Both are found.
    std::optional<std::string> gbk_euro_crlf, gbk_euro_lf;
    std::shared_ptr<const PatternAd> pattern;  // a pattern ad: the strings above are unused
  };
  // A chapter after its width conversion, which owns its bytes: the ads are replaced in it
  // with nothing left that points into the chapter as it came, which may be gone by then.
  struct ConvertedChapter {
    std::string text;  // byte-order mark included
    std::size_t body_start = 0;
    encoding::ChapterEncoding encoding = encoding::ChapterEncoding::kGbk;
    encoding::TextEncoding walk = encoding::TextEncoding::kUtf8;
    bool crlf = false;  // a multi-line ad is looked for with CR LF between its lines
  };

  bool HasPatterns() const;
  // Clean, filling `details` (its `result` left alone) when given.
  CleanResult Cleaned(std::string_view bytes, encoding::ChapterEncoding novel, CleanDetails* details) const;
  // The same in `chapter_encoding`, whatever the bytes show.
  CleanResult CleanedAs(encoding::ChapterEncoding chapter_encoding, std::string_view bytes,
                        CleanDetails* details) const;
  CleanResult Unchanged(encoding::ChapterEncoding chapter_encoding, std::string bytes, CleanDetails* details) const;
  ConvertedChapter Convert(encoding::ChapterEncoding chapter_encoding, std::string_view bytes,
                           CleanDetails* details) const;
  // Replaces the ads in the converted text. A pattern over its limits gives a result with
  // `over_limit` set and no text: the caller gives the chapter back as it was.
  CleanResult ReplaceAds(ConvertedChapter converted, CleanDetails* details) const;

  CleanSettings settings_;
  std::vector<PreparedAd> prepared_;
  // kMarker in each encoding, indexed by encoding::TextEncoding: in UTF-16 its units.
  std::array<std::string, PreparedAd::kEncodings> markers_;
};

}  // namespace velmora::text
