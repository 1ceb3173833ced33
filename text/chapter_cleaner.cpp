// SPDX-License-Identifier: MIT
#include "text/chapter_cleaner.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "encoding/characters.h"
#include "text/text_transforms.h"

namespace velmora::text {
namespace {

using encoding::ChapterEncoding;

// Line breaks of a multi-line ad, as typed (CR LF or LF alone), made uniform.
std::string WithLineBreaks(std::string_view text, bool crlf) {
  std::string out;
  out.reserve(text.size() * 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // the LF that follows decides
    if (text[i] == '\n' && crlf) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

constexpr std::array<CharWalk, 5> kWalks = {CharWalk::kGbk, CharWalk::kBig5, CharWalk::kUtf8, CharWalk::kUtf16Le,
                                            CharWalk::kUtf16Be};

// A GBK ad with its euro signs (0x80, a character of one byte in the walk) as the pair GB18030
// gives them, A2E3; nothing when it holds none.
std::optional<std::string> EuroAsPair(const std::optional<std::string>& gbk) {
  if (!gbk || gbk->find('\x80') == std::string::npos) return std::nullopt;
  std::string out;
  for (std::size_t pos = 0; pos < gbk->size();) {
    const encoding::Character c = encoding::CharacterAt(CharWalk::kGbk, *gbk, pos);
    if (c.length == 1 && (*gbk)[pos] == '\x80') {
      out += "\xA2\xE3";
    } else {
      out.append(*gbk, pos, c.length);
    }
    pos += c.length;
  }
  return out;
}

// Whether a chapter's text holds a CR LF, in its own encoding.
bool HoldsCrLf(std::string_view bytes, CharWalk walk) {
  switch (walk) {
    case CharWalk::kUtf16Le:
      return bytes.find(std::string_view("\r\0\n\0", 4)) != std::string_view::npos;
    case CharWalk::kUtf16Be:
      return bytes.find(std::string_view("\0\r\0\n", 4)) != std::string_view::npos;
    default:
      return bytes.find("\r\n") != std::string_view::npos;
  }
}

// An ad in the form the chapters have after the width conversion.
std::string Converted(std::string_view ad, Width width) {
  switch (width) {
    case Width::kHalf:
      return ToHalfWidthUtf8(ad);
    case Width::kFull:
      return ToFullWidthUtf8(ad);
    case Width::kKeep:
      break;
  }
  return std::string(ad);
}

// `matches` (left to right, not overlapping) of text[start..] replaced by `replacement`.
void ReplaceMatches(std::string& text, const std::vector<PatternMatch>& matches, std::string_view replacement) {
  if (matches.empty()) return;
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (const PatternMatch& match : matches) {
    out.append(text, copied, match.offset - copied);
    out.append(replacement);
    copied = match.offset + match.length;
  }
  out.append(text, copied);
  text = std::move(out);
}

// Whether text[begin, end) holds only spaces, tabs and ideographic spaces.
bool OnlyWhitespace(std::string_view text, std::size_t begin, std::size_t end, CharWalk walk) {
  for (std::size_t pos = begin; pos < end;) {
    const encoding::Character c = encoding::CharacterAt(walk, text, pos);
    if (c.scalar != U' ' && c.scalar != U'\t' && c.scalar != U'\u3000') return false;
    pos += c.length;
  }
  return true;
}

// Takes out of text[start..] every line that an ad was removed from (one of `places`, left to right)
// and that holds nothing but whitespace now, with its line break (LF or CR LF). Lines are
// found along the chapter's walk, so a byte that only looks like LF inside a character
// ends no line.
void DeleteEmptiedLines(std::string& text, std::size_t start, const std::vector<std::size_t>& places, CharWalk walk) {
  if (places.empty()) return;
  std::string out;
  out.reserve(text.size());
  out.append(text, 0, start);
  std::size_t next_place = 0;
  std::size_t line = start;
  while (line < text.size()) {
    // The line's content ends before its CR LF or LF; the next line starts after it.
    std::size_t pos = line;
    std::size_t content_end = text.size();
    std::size_t after = text.size();
    std::size_t last_cr = std::string::npos;
    while (pos < text.size()) {
      const encoding::Character c = encoding::CharacterAt(walk, text, pos);
      if (c.scalar == U'\n') {
        content_end = last_cr != std::string::npos ? last_cr : pos;
        after = pos + c.length;
        break;
      }
      last_cr = c.scalar == U'\r' ? pos : std::string::npos;
      pos += c.length;
    }
    bool emptied = false;
    while (next_place < places.size() && places[next_place] <= content_end) {
      emptied = emptied || places[next_place] >= line;
      ++next_place;
    }
    if (!emptied || !OnlyWhitespace(text, line, content_end, walk)) out.append(text, line, after - line);
    line = after;
  }
  text = std::move(out);
}

// How the text after some ads were replaced relates to the converted text: the spans
// replaced so far, in order, each with where it sits now and what it took away then. Gives
// the span of the converted text behind a span of the current one.
class ReplacedSpans {
 public:
  // The converted text's offset of current offset `p` as a start: inside a replacement, the
  // start of what it replaced; right after one, the byte after what it replaced.
  std::size_t Start(std::size_t p) const {
    auto it = std::upper_bound(spans_.begin(), spans_.end(), p, [](std::size_t v, const Span& s) { return v < s.now; });
    if (it == spans_.begin()) return p;
    --it;
    if (p < it->now + it->now_length) return it->then;
    return it->then + it->then_length + (p - it->now - it->now_length);
  }

  // The same for `q` as an end: inside a replacement, the end of what it replaced; right
  // before one, nothing of it.
  std::size_t End(std::size_t q) const {
    auto it = std::lower_bound(spans_.begin(), spans_.end(), q, [](const Span& s, std::size_t v) { return s.now < v; });
    if (it == spans_.begin()) return q;
    --it;
    if (q <= it->now + it->now_length) return it->then + it->then_length;
    return it->then + it->then_length + (q - it->now - it->now_length);
  }

  // Takes in one ad's pass: `matches` (current offsets, left to right, each `find_length`
  // bytes) were replaced by `replacement_length` bytes. Each gives the span of the converted
  // text it took away, appended to `found`. A match that covers part of an earlier
  // replacement takes in all of what that replaced; the rest of that replacement stays, and
  // stands for all of it too.
  void Apply(const std::vector<std::size_t>& matches, std::size_t find_length, std::size_t replacement_length,
             std::size_t ad, std::vector<FoundAd>& found) {
    std::vector<PatternMatch> spans;
    spans.reserve(matches.size());
    for (const std::size_t m : matches) spans.push_back({m, find_length});
    Apply(spans, replacement_length, ad, found);
  }

  // The same for matches of their own lengths (a pattern's).
  void Apply(const std::vector<PatternMatch>& matches, std::size_t replacement_length, std::size_t ad,
             std::vector<FoundAd>& found) {
    std::vector<Span> next;
    next.reserve(spans_.size() + matches.size());
    std::size_t i = 0;
    std::ptrdiff_t shift = 0;
    auto moved = [&](std::size_t now) { return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(now) + shift); };
    for (const PatternMatch& match : matches) {
      const std::size_t m = match.offset;
      const std::size_t find_length = match.length;
      const std::size_t end = m + find_length;
      const std::size_t then_start = Start(m);
      const std::size_t then_end = End(end);
      found.push_back({then_start, then_end - then_start, ad});
      for (; i < spans_.size() && spans_[i].now + spans_[i].now_length <= m; ++i) {
        next.push_back({moved(spans_[i].now), spans_[i].now_length, spans_[i].then, spans_[i].then_length});
      }
      while (i < spans_.size() && spans_[i].now < end) {
        Span& s = spans_[i];
        // What is left of a replacement the match cut still stands for all it replaced.
        if (s.now < m) next.push_back({moved(s.now), m - s.now, s.then, s.then_length});
        if (s.now + s.now_length > end) {
          s = Span{end, s.now + s.now_length - end, s.then, s.then_length};
          break;
        }
        ++i;
      }
      next.push_back({moved(m), replacement_length, then_start, then_end - then_start});
      shift += static_cast<std::ptrdiff_t>(replacement_length) - static_cast<std::ptrdiff_t>(find_length);
    }
    for (; i < spans_.size(); ++i) {
      next.push_back({moved(spans_[i].now), spans_[i].now_length, spans_[i].then, spans_[i].then_length});
    }
    spans_ = std::move(next);
  }

  // Where each replacement sits in the current text, left to right.
  template <typename Visit>
  void ForEachNow(Visit visit) const {
    for (const Span& span : spans_) visit(span.now, span.now_length);
  }

 private:
  struct Span {
    std::size_t now, now_length;    // in the current text
    std::size_t then, then_length;  // in the converted text
  };
  std::vector<Span> spans_;  // by `now`, never overlapping there; by `then` too
};

}  // namespace

ChapterCleaner::ChapterCleaner(CleanSettings settings) : settings_(std::move(settings)) {
  for (const CharWalk walk : kWalks) {
    markers_[static_cast<std::size_t>(walk)] = encoding::EncodeExact(kMarker, walk).value_or(std::string(kMarker));
  }
  prepared_.reserve(settings_.ads.size());
  for (std::size_t k = 0; k < settings_.ads.size(); ++k) {
    PreparedAd prepared;
    if (k < settings_.kinds.size() && settings_.kinds[k] == AdKind::kPattern) {
      // One that does not compile stays null, and is looked for nowhere.
      if (auto compiled = PatternAd::Compile(settings_.ads[k])) prepared.pattern = std::move(compiled.value());
      prepared_.push_back(std::move(prepared));
      continue;
    }
    const std::string ad = Converted(settings_.ads[k], settings_.width);
    prepared.utf8_crlf = WithLineBreaks(ad, /*crlf=*/true);
    prepared.utf8_lf = WithLineBreaks(ad, /*crlf=*/false);
    // Exactly or not at all: a '?' in place of what GBK lacks would match every question mark.
    for (const CharWalk walk : kWalks) {
      const auto index = static_cast<std::size_t>(walk);
      prepared.crlf[index] = encoding::EncodeExact(prepared.utf8_crlf, walk);
      prepared.lf[index] = encoding::EncodeExact(prepared.utf8_lf, walk);
    }
    const auto gbk = static_cast<std::size_t>(CharWalk::kGbk);
    prepared.gbk_euro_crlf = EuroAsPair(prepared.crlf[gbk]);
    prepared.gbk_euro_lf = EuroAsPair(prepared.lf[gbk]);
    // A UTF-8 chapter keeps its damaged bytes, and an ad typed with some is looked for as typed
    // (it matches nothing: a match is made of whole characters).
    prepared.crlf[static_cast<std::size_t>(CharWalk::kUtf8)] = prepared.utf8_crlf;
    prepared.lf[static_cast<std::size_t>(CharWalk::kUtf8)] = prepared.utf8_lf;
    prepared_.push_back(std::move(prepared));
  }
}

CleanResult ChapterCleaner::Clean(std::string_view bytes, ChapterEncoding novel) const {
  return Cleaned(bytes, novel, nullptr);
}

CleanResult ChapterCleaner::CleanOwned(std::string&& bytes, ChapterEncoding novel) const {
  std::string chapter = std::move(bytes);
  const encoding::Detection detection = encoding::DetectChapter(chapter);
  const ChapterEncoding detected = encoding::InNovel(detection.encoding, chapter, novel);
  // One that may be Big5 or GBK is cleaned as Clean cleans it, when both readings agree.
  if (detected == ChapterEncoding::kUnclear) return Cleaned(chapter, novel, nullptr);
  if (encoding::IsLeftAlone(detected)) return Unchanged(detected, std::move(chapter), nullptr);
  // A pattern may hit its limits, and the chapter must then come back as it was: it is kept.
  if (HasPatterns()) return Cleaned(chapter, novel, nullptr);
  ConvertedChapter converted = Convert(detected, chapter, nullptr);
  // The converted text owns its bytes: the chapter goes before a replacement may lengthen it.
  std::string().swap(chapter);
  CleanResult result = ReplaceAds(std::move(converted), nullptr);
  result.plain = detection.plain;
  return result;
}

CleanDetails ChapterCleaner::CleanWithDetails(std::string_view bytes, ChapterEncoding novel) const {
  CleanDetails details;
  details.result = Cleaned(bytes, novel, &details);
  details.encoding = details.result.encoding;
  return details;
}

bool ChapterCleaner::HasPatterns() const {
  return std::any_of(prepared_.begin(), prepared_.end(), [](const PreparedAd& ad) { return ad.pattern != nullptr; });
}

CleanResult ChapterCleaner::Cleaned(std::string_view bytes, ChapterEncoding novel, CleanDetails* details) const {
  const encoding::Detection detection = encoding::DetectChapter(bytes);
  const ChapterEncoding detected = encoding::InNovel(detection.encoding, bytes, novel);
  if (detected != ChapterEncoding::kUnclear) {
    CleanResult result = CleanedAs(detected, bytes, details);
    result.plain = detection.plain;
    return result;
  }
  // Big5 or GBK: when both readings give the same bytes (nothing either would change, as in
  // most short texts of hanzi), nothing depends on the guess, and the chapter is rewritten.
  CleanResult as_gbk = CleanedAs(ChapterEncoding::kGbk, bytes, details);
  const CleanResult as_big5 = CleanedAs(ChapterEncoding::kBig5, bytes, nullptr);
  if (as_gbk.text == as_big5.text) return as_gbk;
  if (details != nullptr) *details = CleanDetails();
  return CleanedAs(ChapterEncoding::kUnclear, bytes, details);
}

CleanResult ChapterCleaner::CleanedAs(ChapterEncoding chapter_encoding, std::string_view bytes,
                                      CleanDetails* details) const {
  if (encoding::IsLeftAlone(chapter_encoding)) return Unchanged(chapter_encoding, std::string(bytes), details);
  CleanResult result = ReplaceAds(Convert(chapter_encoding, bytes, details), details);
  if (result.over_limit) {
    result.text.assign(bytes);
    if (details != nullptr) details->converted.assign(bytes);
  }
  return result;
}

CleanResult ChapterCleaner::Unchanged(ChapterEncoding chapter_encoding, std::string bytes,
                                      CleanDetails* details) const {
  CleanResult result;
  result.per_ad.assign(prepared_.size(), 0);
  result.encoding = chapter_encoding;
  if (details != nullptr) details->converted = bytes;
  result.text = std::move(bytes);
  return result;
}

ChapterCleaner::ConvertedChapter ChapterCleaner::Convert(ChapterEncoding chapter_encoding, std::string_view bytes,
                                                         CleanDetails* details) const {
  ConvertedChapter converted;
  converted.encoding = chapter_encoding;
  converted.walk = encoding::TextEncodingOf(chapter_encoding);
  std::string_view body = bytes;
  const std::string_view mark = encoding::ByteOrderMark(chapter_encoding);
  converted.text.assign(mark);
  body.remove_prefix(mark.size());
  converted.body_start = converted.text.size();
  switch (settings_.width) {
    case Width::kHalf:
      AppendHalfWidth(converted.text, body, converted.walk);
      break;
    case Width::kFull:
      AppendFullWidth(converted.text, body, converted.walk);
      break;
    case Width::kKeep:
      converted.text.append(body);
      break;
  }
  // Which form of a multi-line ad to look for is settled on the chapter as it came.
  const bool multi_line =
      std::any_of(prepared_.begin(), prepared_.end(), [](const PreparedAd& ad) { return ad.utf8_crlf != ad.utf8_lf; });
  converted.crlf = multi_line && HoldsCrLf(body, converted.walk);
  if (details != nullptr) details->converted = converted.text;
  return converted;
}

CleanResult ChapterCleaner::ReplaceAds(ConvertedChapter converted, CleanDetails* details) const {
  CleanResult result;
  result.per_ad.assign(prepared_.size(), 0);
  result.encoding = converted.encoding;
  result.text = std::move(converted.text);
  const CharWalk walk = converted.walk;
  const std::size_t body_start = converted.body_start;
  const std::string_view replacement =
      settings_.mark ? std::string_view(markers_[static_cast<std::size_t>(walk)]) : std::string_view();
  ReplacedSpans spans;
  const bool track = details != nullptr || settings_.delete_lines;
  std::vector<std::size_t> matches;
  std::vector<PatternMatch> pattern_matches;
  std::optional<PatternText> pattern_text;  // the text as the patterns see it, while it stays as it is
  std::vector<FoundAd> found;
  std::optional<PatternAd::Deadline> deadline;  // of all the patterns together, from the first

  for (std::size_t k = 0; k < prepared_.size(); ++k) {
    const PreparedAd& ad = prepared_[k];
    if (ad.pattern != nullptr) {
      pattern_matches.clear();
      // Decoded once for the patterns in a row that change nothing.
      if (!pattern_text) pattern_text.emplace(result.text, body_start, walk);
      if (!deadline) deadline = std::chrono::steady_clock::now() + settings_.pattern_time;
      if (ad.pattern->FindAll(*pattern_text, pattern_matches, *deadline) == PatternOutcome::kOverLimit) {
        // The caller, which still holds the chapter, gives it back as it was.
        CleanResult over;
        over.per_ad.assign(prepared_.size(), 0);
        over.encoding = converted.encoding;
        over.over_limit = k;
        if (details != nullptr) details->found.clear();
        return over;
      }
      if (!pattern_matches.empty()) pattern_text.reset();
      ReplaceMatches(result.text, pattern_matches, replacement);
      result.per_ad[k] = pattern_matches.size();
      result.replacements += pattern_matches.size();
      if (track && !pattern_matches.empty()) spans.Apply(pattern_matches, replacement.size(), k, found);
      continue;
    }
    const bool use_crlf = ad.utf8_crlf == ad.utf8_lf || converted.crlf;
    const std::optional<std::string>& encoded = (use_crlf ? ad.crlf : ad.lf)[static_cast<std::size_t>(walk)];
    if (!encoded) continue;  // the encoding cannot hold it, so this chapter cannot contain it
    const std::optional<std::string>& euro = use_crlf ? ad.gbk_euro_crlf : ad.gbk_euro_lf;
    for (const std::optional<std::string>* form : {&encoded, &euro}) {
      if (!*form || (form == &euro && walk != CharWalk::kGbk)) continue;
      const std::string_view find = **form;
      matches.clear();
      // A longer replacement builds the text anew, whatever it finds.
      if (replacement.size() > find.size()) pattern_text.reset();
      const std::size_t count =
          ReplaceAllInPlace(result.text, body_start, find, replacement, walk, track ? &matches : nullptr);
      if (count > 0) pattern_text.reset();
      result.per_ad[k] += count;
      result.replacements += count;
      if (track && !matches.empty()) spans.Apply(matches, find.size(), replacement.size(), k, found);
    }
  }
  if (settings_.delete_lines && !settings_.mark) {
    std::vector<std::size_t> places;
    spans.ForEachNow([&](std::size_t now, std::size_t) { places.push_back(now); });
    DeleteEmptiedLines(result.text, body_start, places, walk);
  }
  if (details != nullptr) details->found = std::move(found);
  return result;
}

}  // namespace velmora::text
