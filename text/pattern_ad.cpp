// SPDX-License-Identifier: MIT
#include "text/pattern_ad.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "encoding/characters.h"
#include "encoding/gbk.h"
#include "encoding/utf8.h"

namespace velmora::text {
namespace {

// PCRE2's defaults are ten million steps and 20 MB of backtracking memory per match: a
// pattern that explodes on one line would hold the run for seconds. These still let every
// pattern an ad needs through by far (a step is one move of the matcher).
constexpr std::uint32_t kMatchLimit = 2'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;
constexpr std::uint32_t kHeapLimitKiB = 16 * 1024;

// The start positions one search tries before the time is looked at again: each may cost
// up to the match limit (some milliseconds), so a few hundred bytes' worth keeps a search
// whose time is up from going on for more than a fraction of a second, and the clock is read
// rarely enough to cost nothing.
constexpr std::size_t kStartsBetweenClockBytes = 256;

// PCRE2_USE_OFFSET_LIMIT lets a search try only the start positions up to a point, so that
// a long line is searched a stretch of start positions at a time.
constexpr std::uint32_t kCompileOptions =
    PCRE2_UTF | PCRE2_UCP | PCRE2_MULTILINE | PCRE2_NEVER_BACKSLASH_C | PCRE2_NO_UTF_CHECK | PCRE2_USE_OFFSET_LIMIT;

using Stretch = PatternText::Stretch;

// The UTF-8 walk: the text itself, cut at every ill-formed unit.
void StretchesOfUtf8(std::string_view text, std::size_t start, std::vector<Stretch>& stretches) {
  const auto* const data = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* const end = data + text.size();
  std::size_t begin = start;
  bool after_break = true;
  for (std::size_t pos = start; pos < text.size();) {
    const encoding::Utf8Unit unit = encoding::NextUtf8Unit(data + pos, end);
    if (unit.kind == encoding::Utf8UnitKind::kIllFormed) {
      if (pos > begin) stretches.push_back({begin, pos, after_break, false});
      begin = pos + unit.length;
      after_break = false;
    }
    pos += unit.length;
  }
  if (begin < text.size()) stretches.push_back({begin, text.size(), after_break, true});
}

// The classic GBK walk's pairs in UTF-8: up to three bytes, low byte first, and their count
// in the top byte; 0 for a pair that is no GBK character.
const std::vector<std::uint32_t>& GbkPairs() {
  static const std::vector<std::uint32_t> pairs = [] {
    std::vector<std::uint32_t> table(0x8000, 0);
    std::string utf8;
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
      for (unsigned trail = 0; trail <= 0xFF; ++trail) {
        const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        utf8.clear();
        encoding::AppendGbkForReading(utf8, std::string_view(pair, 2));
        std::size_t pos = 0;
        const char32_t c = encoding::DecodeUtf8(utf8, pos);
        if (pos != utf8.size() || c == encoding::kReplacementCharacter || utf8.size() > 3) continue;
        std::uint32_t packed = static_cast<std::uint32_t>(utf8.size()) << 24;
        for (std::size_t i = 0; i < utf8.size(); ++i)
          packed |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(utf8[i])) << (8 * i);
        table[((lead - 0x80) << 8) | trail] = packed;
      }
    }
    return table;
  }();
  return pairs;
}

}  // namespace

// The GBK walk: each character decoded. A pair that is no character (and a lone lead byte
// at the end) cuts the stretch; a NUL stands for it in the decoded text, in no stretch, so
// that the end of one stretch and the start of the next have places of their own.
void PatternText::DecodeGbk(std::string_view text, std::size_t start) {
  const std::vector<std::uint32_t>& pairs = GbkPairs();
  // At most three bytes for two, four for four, one for one, and three for a 0x80 (the euro
  // sign): room for all, cut to size after.
  const std::size_t room = (text.size() - start) * 3 / 2 + 2 +
                           2 * static_cast<std::size_t>(std::count(text.begin() + start, text.end(), '\x80'));
  decoded_.resize(room);
  place_.resize(room + 1);
  char* const out = decoded_.data();
  std::uint32_t* const places = place_.data();
  std::size_t n = 0;
  std::size_t begin = 0;
  bool after_break = true;
  const auto* const bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
  for (std::size_t pos = start; pos < size;) {
    const std::uint8_t byte = bytes[pos];
    if (byte < 0x80) {
      out[n] = static_cast<char>(byte);
      places[n++] = static_cast<std::uint32_t>(pos++);
      continue;
    }
    // A byte that leads nothing is a character of its own: 0x80 the euro sign, 0xFF none.
    const bool pair = encoding::IsLeadByte(byte) && pos + 1 < size;
    std::uint32_t packed = pair ? pairs[((byte - 0x80u) << 8) | bytes[pos + 1]] : 0;
    if (byte == 0x80) packed = 0x03AC82E2;  // U+20AC
    const char32_t four =
        packed == 0 && pair && size - pos >= 4 ? encoding::Gb18030FourByteScalar(bytes + pos) : encoding::kNoScalar;
    if (four != encoding::kNoScalar) {
      std::string utf8;
      encoding::AppendUtf8(utf8, four);
      for (std::size_t i = 0; i < utf8.size(); ++i) {
        out[n + i] = utf8[i];
        places[n + i] = static_cast<std::uint32_t>(pos);
      }
      n += utf8.size();
      pos += 4;
      continue;
    }
    if (packed == 0) {
      if (n > begin) stretches_.push_back({begin, n, after_break, false});
      out[n] = '\0';
      places[n++] = static_cast<std::uint32_t>(pos);
      begin = n;
      after_break = false;
      pos += pair ? 2 : 1;
      continue;
    }
    const std::size_t length = packed >> 24;
    for (std::size_t i = 0; i < length; ++i) {
      out[n + i] = static_cast<char>((packed >> (8 * i)) & 0xFF);
      places[n + i] = static_cast<std::uint32_t>(pos);
    }
    n += length;
    pos += pair ? 2 : 1;
  }
  if (n > begin) stretches_.push_back({begin, n, after_break, true});
  places[n] = static_cast<std::uint32_t>(size);
  decoded_.resize(n);
  place_.resize(n + 1);
  utf8_ = decoded_;
}

PatternText::PatternText(std::string_view text, std::size_t start, CharWalk walk) {
  if (start >= text.size()) return;
  switch (walk) {
    case CharWalk::kUtf8:
      utf8_ = text;
      StretchesOfUtf8(text, start, stretches_);
      break;
    case CharWalk::kGbk:
      DecodeGbk(text, start);
      break;
    case CharWalk::kBig5:
    case CharWalk::kUtf16Le:
    case CharWalk::kUtf16Be:
      DecodeCharacters(text, start, walk);
      break;
  }
}

// Any other walk, character by character: each well-formed one in UTF-8, every one of its
// bytes placed at its start; an ill-formed one cuts the stretch as in the GBK walk.
void PatternText::DecodeCharacters(std::string_view text, std::size_t start, CharWalk walk) {
  decoded_.clear();
  place_.clear();
  std::size_t begin = 0;
  bool after_break = true;
  for (std::size_t pos = start; pos < text.size();) {
    const encoding::Character c = encoding::CharacterAt(walk, text, pos);
    if (!c.well_formed()) {
      if (decoded_.size() > begin) stretches_.push_back({begin, decoded_.size(), after_break, false});
      decoded_.push_back('\0');
      place_.push_back(static_cast<std::uint32_t>(pos));
      begin = decoded_.size();
      after_break = false;
    } else {
      const std::size_t before = decoded_.size();
      encoding::AppendUtf8(decoded_, c.scalar);
      place_.insert(place_.end(), decoded_.size() - before, static_cast<std::uint32_t>(pos));
    }
    pos += c.length;
  }
  if (decoded_.size() > begin) stretches_.push_back({begin, decoded_.size(), after_break, true});
  place_.push_back(static_cast<std::uint32_t>(text.size()));
  utf8_ = decoded_;
}

namespace {}  // namespace

struct PatternAd::Code {
  pcre2_code* code = nullptr;
  // The run's limits; copied for each search, which sets its own offset limits in the copy
  // (a pattern is matched on several threads at once).
  pcre2_match_context* context = nullptr;
  bool anchored = false;  // searched at once from its start offset (it starts there, or uses \G)
  ~Code() {
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

PatternAd::PatternAd(std::string pattern, std::unique_ptr<Code> code)
    : pattern_(std::move(pattern)), code_(std::move(code)) {}

PatternAd::~PatternAd() = default;

platform::Result<std::shared_ptr<const PatternAd>> PatternAd::Compile(std::string_view pattern) {
  auto refuse = [](std::string why) { return platform::Error{0, std::move(why)}; };
  if (!encoding::IsWellFormedUtf8(pattern)) return refuse("the pattern is not UTF-8 text");
  auto code = std::make_unique<Code>();
  pcre2_compile_context* compile = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(compile, PCRE2_NEWLINE_ANYCRLF);
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  code->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), kCompileOptions, &error_code,
                             &error_offset, compile);
  pcre2_compile_context_free(compile);
  if (code->code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error_code, message, sizeof message);
    // The offset counts bytes; people count characters.
    std::size_t character = 1;
    for (std::size_t pos = 0; pos < error_offset && pos < pattern.size(); ++character)
      encoding::DecodeUtf8(pattern, pos);
    return refuse("invalid pattern at character " + std::to_string(character) + ": " +
                  reinterpret_cast<const char*>(message));
  }
  std::uint32_t min_length = 0;
  pcre2_pattern_info(code->code, PCRE2_INFO_MINLENGTH, &min_length);
  if (min_length == 0) return refuse("the pattern matches the empty string");
  // The compiled matcher is several times faster; where it is not available (a platform
  // PCRE2 has no JIT for) the interpreter does the same work.
  pcre2_jit_compile(code->code, PCRE2_JIT_COMPLETE);
  code->context = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(code->context, kMatchLimit);
  pcre2_set_depth_limit(code->context, kDepthLimit);
  pcre2_set_heap_limit(code->context, kHeapLimitKiB);
  std::uint32_t all_options = 0;
  pcre2_pattern_info(code->code, PCRE2_INFO_ALLOPTIONS, &all_options);
  // \G holds at the start offset of each search: searched a stretch at a time, a pattern that
  // uses it would find more than searched at once.
  code->anchored = (all_options & PCRE2_ANCHORED) != 0 || pattern.find("\\G") != std::string_view::npos;
  return std::shared_ptr<const PatternAd>(new PatternAd(std::string(pattern), std::move(code)));
}

PatternOutcome PatternAd::FindAll(std::string_view text, std::size_t start, CharWalk walk,
                                  std::vector<PatternMatch>& matches, Deadline deadline) const {
  return FindAll(PatternText(text, start, walk), matches, deadline);
}

PatternOutcome PatternAd::FindAll(const PatternText& text, std::vector<PatternMatch>& matches,
                                  Deadline deadline) const {
  if (text.stretches().empty()) return PatternOutcome::kDone;
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_->code, nullptr);
  if (data == nullptr) return PatternOutcome::kOverLimit;
  const std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> owner(data, pcre2_match_data_free);
  pcre2_match_context* context = pcre2_match_context_copy(code_->context);
  if (context == nullptr) return PatternOutcome::kOverLimit;
  const std::unique_ptr<pcre2_match_context, void (*)(pcre2_match_context*)> context_owner(context,
                                                                                           pcre2_match_context_free);
  const auto* const utf8 = reinterpret_cast<PCRE2_SPTR>(text.utf8().data());
  for (const PatternText::Stretch& stretch : text.stretches()) {
    const PCRE2_SPTR base = utf8 + stretch.begin;
    const std::size_t length = stretch.end - stretch.begin;
    std::uint32_t options = PCRE2_NO_UTF_CHECK;
    if (!stretch.line_start) options |= PCRE2_NOTBOL;
    if (!stretch.line_end) options |= PCRE2_NOTEOL;
    for (std::size_t from = 0; from < length;) {
      if (deadline != kNoDeadline && std::chrono::steady_clock::now() >= deadline) return PatternOutcome::kOverLimit;
      // The start positions before `window_end` only (an anchored pattern tries one anyway);
      // a match found may reach past it.
      std::size_t window_end = length;
      if (!code_->anchored && length - from > kStartsBetweenClockBytes) {
        window_end = from + kStartsBetweenClockBytes;
        while (window_end < length && encoding::IsUtf8ContinuationByte(static_cast<char>(base[window_end]))) {
          ++window_end;
        }
      }
      // The limit is the last start position allowed, inclusive.
      pcre2_set_offset_limit(context, window_end < length ? window_end - 1 : PCRE2_UNSET);
      const int rc = pcre2_match(code_->code, base, length, from, options, data, context);
      if (rc == PCRE2_ERROR_NOMATCH) {
        if (window_end >= length) break;
        from = window_end;
        continue;
      }
      if (rc < 0) return PatternOutcome::kOverLimit;  // a limit, or memory: either way, not this text
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
      const std::size_t begin = ovector[0];
      const std::size_t end = ovector[1];
      if (end <= begin) {
        // Only lookarounds and \K can still make an empty match: it removes nothing, and the
        // search goes on a character later.
        from = begin + 1;
        while (from < length && encoding::IsUtf8ContinuationByte(static_cast<char>(base[from]))) ++from;
        continue;
      }
      const std::size_t text_begin = text.Place(stretch.begin + begin);
      const std::size_t text_end = text.Place(stretch.begin + end);
      matches.push_back({text_begin, text_end - text_begin});
      from = end;
    }
  }
  return PatternOutcome::kDone;
}

}  // namespace velmora::text
