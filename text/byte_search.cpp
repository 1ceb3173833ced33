// SPDX-License-Identifier: MIT
#include "text/byte_search.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "encoding/sse2.h"

namespace velmora::text {
namespace {

using Byte = std::uint8_t;

// Pairs of bytes spread over the table: the lead and the second byte of a GBK character
// differ mostly in their low bits, a UTF-8 lead and its continuation bytes too.
inline std::size_t PairSlot(Byte first, Byte second) {
  return (static_cast<std::size_t>(first) * 0x9E + second) & 0xFF;
}

// Vain comparisons allowed before the pairs take over: one for every this many bytes passed.
constexpr std::size_t kBytesPerMiss = 32;
// Bytes compared in vain allowed before the linear scan takes over: this many, and four for
// every byte passed.
constexpr std::size_t kWasteAllowance = 65536;

}  // namespace

ByteSearch::ByteSearch(std::string_view find) : find_(find) {
  const std::size_t size = find.size();
  if (size < 2) return;
  const auto* pattern = reinterpret_cast<const Byte*>(find.data());
  // After a vain comparison the byte under the end of `find` must meet an earlier copy of
  // itself in `find`, or the window moves past it.
  const Byte last = pattern[size - 1];
  last_byte_leap_ = size;
  for (std::size_t j = 0; j + 1 < size; ++j) {
    if (pattern[j] == last) last_byte_leap_ = size - 1 - j;
  }
  // A pair that `find` does not hold lets the window move on until only its last byte stays,
  // under the start of `find`. Larger leaps do not fit the table; a shorter leap is always safe.
  pair_leap_.fill(static_cast<std::uint8_t>(std::min<std::size_t>(size - 1, 0xFF)));
  // The pair that ends at k + 1 moves the window on until it ends there: the last such pair wins.
  const std::size_t last_slot = PairSlot(pattern[size - 2], pattern[size - 1]);
  for (std::size_t k = 0; k + 2 < size; ++k) {
    pair_leap_[PairSlot(pattern[k], pattern[k + 1])] =
        static_cast<std::uint8_t>(std::min<std::size_t>(size - 2 - k, 0xFF));
  }
  pair_leap_after_mismatch_ = std::max<std::size_t>(1, pair_leap_[last_slot]);
  pair_leap_[last_slot] = 0;
}

std::size_t ByteSearch::Next(std::string_view text, std::size_t from) {
  if (find_.empty() || from > text.size() || text.size() - from < find_.size()) return std::string_view::npos;
  if (find_.size() == 1) {
    const void* hit = std::memchr(text.data() + from, find_[0], text.size() - from);
    return hit == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
  }
  switch (way_) {
    case Way::kEnds:
#if VELMORA_SSE2
      return NextByVectors(text, from);
#else
      return NextByLastByte(text, from);
#endif
    case Way::kPairs:
      return NextByPairs(text, from);
    case Way::kLinear:
      break;
  }
  return NextLinear(text, from);
}

bool ByteSearch::Wasted(std::size_t from, std::size_t at) {
  ++misses_;
  return misses_ * find_.size() > 4 * (passed_ + (at - from)) + kWasteAllowance;
}

#if VELMORA_SSE2
// Sixteen windows at a time: those whose first and last bytes are those of `find` are
// compared. In a text where the two bytes are seldom that far apart, few windows are.
std::size_t ByteSearch::NextByVectors(std::string_view text, std::size_t from) {
  const char* const data = text.data();
  const std::size_t size = find_.size();
  const __m128i first = _mm_set1_epi8(find_.front());
  const __m128i last = _mm_set1_epi8(find_.back());
  std::size_t at = from;
  for (; at + size + 15 <= text.size(); at += 16) {
    const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + size - 1));
    auto windows = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
    for (; windows != 0; windows &= windows - 1) {
      const std::size_t window = at + static_cast<std::size_t>(std::countr_zero(windows));
      if (std::memcmp(data + window + 1, find_.data() + 1, size - 2) == 0) {
        passed_ += window - from;
        return window;
      }
      if (Wasted(from, window + 1)) {
        passed_ += window + 1 - from;
        way_ = Way::kLinear;
        return NextLinear(text, window + 1);
      }
      if (misses_ * kBytesPerMiss > passed_ + (window + 1 - from) + kWasteAllowance) {
        passed_ += window + 1 - from;
        way_ = Way::kPairs;
        return NextByPairs(text, window + 1);
      }
    }
  }
  // The last few windows, which a vector would read past the end of the text for.
  passed_ += at - from;
  return NextByLastByte(text, at);
}
#endif

std::size_t ByteSearch::NextByLastByte(std::string_view text, std::size_t from) {
  const char* const data = text.data();
  const std::size_t size = find_.size();
  const std::size_t end = text.size();
  std::size_t at = from;
  while (at + size <= end) {
    const void* hit = std::memchr(data + at + size - 1, find_[size - 1], end - (at + size - 1));
    if (hit == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(hit) - data) - (size - 1);
    if (std::memcmp(data + at, find_.data(), size - 1) == 0) {
      passed_ += at - from;
      return at;
    }
    at += last_byte_leap_;
    if (Wasted(from, at)) {
      passed_ += at - from;
      way_ = Way::kLinear;
      return NextLinear(text, at);
    }
    if (misses_ * kBytesPerMiss > passed_ + (at - from) + kWasteAllowance) {
      passed_ += at - from;
      way_ = Way::kPairs;
      return NextByPairs(text, at);
    }
  }
  passed_ += end - from;
  return std::string_view::npos;
}

std::size_t ByteSearch::NextByPairs(std::string_view text, std::size_t from) {
  const auto* data = reinterpret_cast<const Byte*>(text.data());
  const std::size_t size = find_.size();
  const std::size_t last = text.size() - size;
  const Byte* const end_pair = data + size - 2;  // the pair that ends the window at 0
  std::size_t at = from;
  while (at <= last) {
    const std::size_t leap = pair_leap_[PairSlot(end_pair[at], end_pair[at + 1])];
    if (leap != 0) {
      at += leap;
      continue;
    }
    if (std::memcmp(data + at, find_.data(), size) == 0) {
      passed_ += at - from;
      return at;
    }
    at += pair_leap_after_mismatch_;
    if (Wasted(from, at)) {
      passed_ += at - from;
      way_ = Way::kLinear;
      return NextLinear(text, at);
    }
  }
  passed_ += text.size() - from;
  return std::string_view::npos;
}

std::size_t ByteSearch::NextLinear(std::string_view text, std::size_t from) {
  const auto* pattern = reinterpret_cast<const Byte*>(find_.data());
  const std::size_t size = find_.size();
  if (border_.empty()) {
    // border_[q]: the longest proper prefix of find[0, q) that is also its suffix.
    border_.assign(size + 1, 0);
    for (std::size_t i = 1; i < size; ++i) {
      std::size_t k = border_[i];
      while (k > 0 && pattern[i] != pattern[k]) k = border_[k];
      border_[i + 1] = pattern[i] == pattern[k] ? k + 1 : 0;
    }
  }
  const auto* data = reinterpret_cast<const Byte*>(text.data());
  std::size_t matched = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    while (matched > 0 && pattern[matched] != data[i]) matched = border_[matched];
    if (pattern[matched] == data[i]) ++matched;
    if (matched == size) return i + 1 - size;
  }
  return std::string_view::npos;
}

}  // namespace velmora::text
