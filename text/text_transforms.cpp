// SPDX-License-Identifier: MIT
#include "text/text_transforms.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "encoding/sse2.h"
#include "encoding/utf8.h"
#include "text/byte_search.h"

namespace velmora::text {
namespace {

using encoding::IsWellFormedUtf8;

using Byte = std::uint8_t;

const Byte* Bytes(const char* p) { return reinterpret_cast<const Byte*>(p); }

// A block is 64 bytes, one bit per byte in a mask: few blocks hold no candidate at all, and
// a longer block means fewer mispredicted exits from the loop over its candidates. Without
// vectors there are no blocks; the walks go byte by byte.
using Mask = std::uint64_t;
[[maybe_unused]] constexpr std::ptrdiff_t kBlock = 64;
const char* Chars(const Byte* p) { return reinterpret_cast<const char*>(p); }

// The half-width form of a GBK character with lead 0xA1 or 0xA3; 0 when it is kept.
constexpr std::array<std::array<Byte, 256>, 2> kHalfOfGbk = [] {
  std::array<std::array<Byte, 256>, 2> table{};
  table[0][0xA1] = ' ';  // U+3000 ideographic space
  table[0][0xAB] = '~';  // U+FF5E full-width tilde
  table[0][0xEE] = '*';  // U+2606 white star
  table[0][0xEF] = '*';  // U+2605 black star
  for (int trail = 0xA1; trail <= 0xFE; ++trail) table[1][trail] = static_cast<Byte>(trail - 0x80);
  return table;
}();

// The full-width GBK form of a printable ASCII byte (0x20-0x7E).
constexpr std::array<std::array<Byte, 2>, 128> kFullGbk = [] {
  std::array<std::array<Byte, 2>, 128> table{};
  for (int c = 0x21; c <= 0x7D; ++c) table[c] = {0xA3, static_cast<Byte>(c + 0x80)};
  table[0x20] = {0xA1, 0xA1};
  table[0x7E] = {0xA1, 0xAB};  // the full-width tilde, which GBK has twice; this is the one half-width gives back
  return table;
}();

// The full-width UTF-8 form of a printable ASCII byte: the code points the GBK table gives.
constexpr std::array<std::array<Byte, 3>, 128> kFullUtf8 = [] {
  std::array<std::array<Byte, 3>, 128> table{};
  for (int c = 0x21; c <= 0x7D; ++c) {
    const int code_point = 0xFF00 + (c - 0x20);
    table[c] = {0xEF, static_cast<Byte>(0x80 | ((code_point >> 6) & 0x3F)),
                static_cast<Byte>(0x80 | (code_point & 0x3F))};
  }
  table[0x20] = {0xE3, 0x80, 0x80};  // U+3000
  table[0x24] = {0xEF, 0xBF, 0xA5};  // U+FFE5, as GBK 0xA3 0xA4; U+FF04 is not in GBK
  table[0x7E] = {0xEF, 0xBD, 0x9E};  // U+FF5E
  return table;
}();

// The half-width form of the three UTF-8 bytes at `k`, or -1. U+FF04 is left alone because
// GBK cannot hold it, so the GBK conversion never produces its ASCII form from it.
int HalfOfUtf8(const Byte* k) {
  if (k[0] == 0xEF) {
    if (k[1] == 0xBC && k[2] >= 0x81 && k[2] <= 0xBF && k[2] != 0x84) return k[2] - 0x60;  // U+FF01-U+FF3F
    if (k[1] == 0xBD && k[2] >= 0x80 && k[2] <= 0x9E) return k[2] - 0x20;                  // U+FF40-U+FF5E
    if (k[1] == 0xBF && k[2] == 0xA3) return '~';                                          // U+FFE3
    if (k[1] == 0xBF && k[2] == 0xA5) return '$';                                          // U+FFE5
    return -1;
  }
  if (k[0] == 0xE3 && k[1] == 0x80 && k[2] == 0x80) return ' ';                    // U+3000
  if (k[0] == 0xE2 && k[1] == 0x98 && (k[2] == 0x85 || k[2] == 0x86)) return '*';  // U+2605, U+2606
  return -1;
}

// The half-width form of a character by its Unicode meaning, as HalfOfUtf8 has it, or -1.
int HalfOfScalar(char32_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E && c != 0xFF04) return static_cast<int>(c - 0xFEE0);
  switch (c) {
    case 0x3000:
      return ' ';
    case 0xFFE3:
    case 0xFF5E:
      return '~';
    case 0xFFE5:
      return '$';
    case 0x2605:
    case 0x2606:
      return '*';
    default:
      return -1;
  }
}

// The full-width form of a printable ASCII byte by its Unicode meaning, as kFullUtf8 has it.
char32_t FullOfAscii(Byte c) {
  if (c == ' ') return 0x3000;
  if (c == '$') return 0xFFE5;
  if (c == '~') return 0xFF5E;
  return 0xFF01 + (c - 0x21);
}

// The width conversions of Big5, from its code page: the half-width form of each pair whose
// lead is 0xA1-0xA3 (the rows of Big5's full-width forms; tests/text checks that no other
// row holds one), and the Big5 pair of each printable ASCII byte's full-width form, {0, 0}
// where Big5 lacks it.
struct Big5Width {
  std::array<std::array<Byte, 256>, 3> half{};
  std::array<std::array<Byte, 2>, 128> full{};
};

const Big5Width& Big5Tables() {
  static const Big5Width tables = [] {
    Big5Width t;
    for (int lead = 0xA1; lead <= 0xA3; ++lead) {
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        const char32_t c =
            encoding::PairScalar(encoding::TextEncoding::kBig5, static_cast<Byte>(lead), static_cast<Byte>(trail));
        const int half = c == 0 ? -1 : HalfOfScalar(c);
        if (half >= 0) t.half[lead - 0xA1][trail] = static_cast<Byte>(half);
      }
    }
    for (int c = 0x20; c <= 0x7E; ++c) {
      std::string utf8;
      encoding::AppendUtf8(utf8, FullOfAscii(static_cast<Byte>(c)));
      const std::optional<std::string> big5 = encoding::EncodeExact(utf8, encoding::TextEncoding::kBig5);
      if (big5 && big5->size() == 2) t.full[c] = {static_cast<Byte>((*big5)[0]), static_cast<Byte>((*big5)[1])};
    }
    return t;
  }();
  return tables;
}

// Collects output in a small buffer that stays in cache and appends it to the result in
// large pieces: the result is never zero-filled ahead and never holds more than it needs.
// The write position lives in a local variable of the caller, passed in and given back, not
// in this object: char stores may alias anything in memory, which would force a reload of
// the position after every byte written.
class Sink {
 public:
  // The longest run CopyNear copies as whole words.
  static constexpr std::size_t kNear = 64;
  // Room left after `Limit()`: what one candidate can write at most, a short copy written as
  // whole words and a three-byte conversion.
  static constexpr std::size_t kSlack = kNear + 4;

  explicit Sink(std::string& out) : out_(out) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  char* Start() { return buffer_; }
  const char* Limit() const { return buffer_ + kCapacity; }
  // Appends what was written up to `at`; gives the position to go on writing at.
  char* Flush(char* at) {
    out_.append(buffer_, static_cast<std::size_t>(at - buffer_));
    return buffer_;
  }
  // Any copy, however long; gives the position after it.
  char* Copy(char* at, const Byte* from, const Byte* to) {
    const auto size = static_cast<std::size_t>(to - from);
    if (size > kCapacity / 2) {
      at = Flush(at);
      out_.append(Chars(from), size);
      return at;
    }
    if (at + size > Limit()) at = Flush(at);
    if (size != 0) std::memcpy(at, from, size);
    return at + size;
  }
#if VELMORA_SSE2
  // A copy in the block loop, where the 64 bytes from `from` may always be read and `at`
  // is at most Limit(): a short run goes as four whole words, without a branch on its length.
  char* CopyNear(char* at, const Byte* from, const Byte* to) {
    const auto size = static_cast<std::size_t>(to - from);
    if (size > kNear) return Copy(at, from, to);
    const auto* source = reinterpret_cast<const __m128i*>(from);
    auto* target = reinterpret_cast<__m128i*>(at);
    for (int i = 0; i < 4; ++i) _mm_storeu_si128(target + i, _mm_loadu_si128(source + i));
    return at + size;
  }
#endif

 private:
  static constexpr std::size_t kCapacity = std::size_t{1} << 15;
  std::string& out_;
  char buffer_[kCapacity + kSlack];
};

#if VELMORA_SSE2
std::uint32_t MaskOf(__m128i bytes) { return static_cast<std::uint32_t>(_mm_movemask_epi8(bytes)); }
__m128i Splat(Byte byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
std::uint32_t EqualMask(__m128i v, Byte byte) { return MaskOf(_mm_cmpeq_epi8(v, Splat(byte))); }
// Bytes 0x20-0x7E: the signed comparison leaves out every byte of 0x80 and above.
std::uint32_t PrintableMask(__m128i v) {
  return MaskOf(_mm_and_si128(_mm_cmpgt_epi8(v, Splat(0x1F)), _mm_cmplt_epi8(v, Splat(0x7F))));
}

template <class PerVector>
Mask BlockMask(const Byte* block, PerVector per_vector) {
  Mask mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block) + i);
    mask |= static_cast<Mask>(per_vector(v)) << (16 * i);
  }
  return mask;
}

// The lead bytes of a block of a GBK walk, from the mask of its bytes >= 0x80. `carry` is 1
// when the block's first byte is the second byte of a character begun in the previous
// block; it is updated for the next block. A byte below 0x80 always ends a character (alone
// or as a second byte), so inside each run of high bytes the leads sit at even distances
// from the run's start; adding a run's start bit to the run clears exactly that run, which
// separates runs starting at even positions from those at odd ones.
Mask GbkLeads(Mask high, Mask& carry) {
  constexpr Mask kEven = 0x5555555555555555ull;
  const Mask h = high & ~carry;
  const Mask starts = h & ~(h << 1);
  const Mask even_runs = h & ~(h + (starts & kEven));
  const Mask leads = (even_runs & kEven) | (h & ~even_runs & ~kEven);
  carry = leads >> 63;
  return leads;
}

// The lead bytes of a block of the walk, with `carry` as in GbkLeads. Only 0x81-0xFE lead: a
// 0x80 or 0xFF that starts a character is one of its own and shifts the pairs after it. The
// two walks agree up to the first such byte, so where GbkLeads puts no lead on one (as second
// bytes, 0x80 is common) its answer stands; a block where it does (rare in text) is walked
// byte by byte.
Mask WalkLeads(const Byte* block, Mask& carry) {
  Mask next_carry = carry;
  const Mask pairs = GbkLeads(BlockMask(block, MaskOf), next_carry);
  const Mask single = BlockMask(block, [](__m128i v) { return EqualMask(v, 0x80) | EqualMask(v, 0xFF); });
  if ((pairs & single) == 0) {
    carry = next_carry;
    return pairs;
  }
  Mask leads = 0;
  std::size_t i = carry;
  while (i < static_cast<std::size_t>(kBlock)) {
    if (encoding::IsLeadByte(block[i])) {
      leads |= Mask{1} << i;
      i += 2;
    } else {
      ++i;
    }
  }
  carry = i > static_cast<std::size_t>(kBlock) ? 1 : 0;
  return leads;
}
#endif

// Each policy describes one conversion: which characters may change (Candidates for a
// block, IsCandidate for one character) and what they become (Convert, which writes at
// most three bytes and gives the number of input bytes it used).
struct HalfGbk {
  static constexpr std::size_t kGrowth = 1;
  struct State {
    Mask carry = 0;
  };
#if VELMORA_SSE2
  static Mask Candidates(const Byte* block, State& state) {
    const Mask special = BlockMask(block, [](__m128i v) { return EqualMask(v, 0xA1) | EqualMask(v, 0xA3); });
    return WalkLeads(block, state.carry) & special;
  }
#endif
  static const Byte* Resume(const Byte* block, const State& state) { return block + state.carry; }
  static bool IsCandidate(const Byte* k, const Byte* end, std::size_t& length) {
    if (!encoding::IsLeadByte(*k) || end - k < 2) return false;  // a lone lead byte is kept
    length = 2;
    return *k == 0xA1 || *k == 0xA3;
  }
  static std::size_t Convert(const Byte* k, const Byte* /*end*/, char*& at) {
    // Without a branch: the half-width byte over the lead, or both bytes kept.
    const Byte lead = k[0];
    const Byte trail = k[1];
    const Byte half = kHalfOfGbk[lead == 0xA3 ? 1 : 0][trail];
    const bool converted = half != 0;
    at[0] = static_cast<char>(converted ? half : lead);
    at[1] = static_cast<char>(trail);
    at += 2 - static_cast<int>(converted);
    return 2;
  }
};

struct FullGbk {
  static constexpr std::size_t kGrowth = 2;
  struct State {
    Mask carry = 0;
  };
#if VELMORA_SSE2
  static Mask Candidates(const Byte* block, State& state) {
    const Mask carry_in = state.carry;
    const Mask trails = (WalkLeads(block, state.carry) << 1) | carry_in;
    return BlockMask(block, PrintableMask) & ~trails;
  }
#endif
  static const Byte* Resume(const Byte* block, const State& state) { return block + state.carry; }
  static bool IsCandidate(const Byte* k, const Byte* end, std::size_t& length) {
    if (*k < 0x80) return *k >= 0x20 && *k <= 0x7E;
    if (encoding::IsLeadByte(*k) && end - k >= 2) length = 2;  // a lone lead byte is kept
    return false;
  }
  static std::size_t Convert(const Byte* k, const Byte* /*end*/, char*& at) {
    at[0] = static_cast<char>(kFullGbk[*k][0]);
    at[1] = static_cast<char>(kFullGbk[*k][1]);
    at += 2;
    return 1;
  }
};

struct HalfUtf8 {
  static constexpr std::size_t kGrowth = 1;
  struct State {};
#if VELMORA_SSE2
  static Mask Candidates(const Byte* block, State&) {
    return BlockMask(block, [](__m128i v) { return EqualMask(v, 0xE2) | EqualMask(v, 0xE3) | EqualMask(v, 0xEF); });
  }
#endif
  static const Byte* Resume(const Byte* block, const State&) { return block; }
  static bool IsCandidate(const Byte* k, const Byte*, std::size_t&) { return *k == 0xE2 || *k == 0xE3 || *k == 0xEF; }
  static std::size_t Convert(const Byte* k, const Byte* end, char*& at) {
    const int half = end - k >= 3 ? HalfOfUtf8(k) : -1;
    *at++ = static_cast<char>(half < 0 ? *k : half);
    return half < 0 ? 1 : 3;
  }
};

struct FullUtf8 {
  static constexpr std::size_t kGrowth = 3;
  struct State {};
#if VELMORA_SSE2
  static Mask Candidates(const Byte* block, State&) { return BlockMask(block, PrintableMask); }
#endif
  static const Byte* Resume(const Byte* block, const State&) { return block; }
  static bool IsCandidate(const Byte* k, const Byte*, std::size_t&) { return *k >= 0x20 && *k <= 0x7E; }
  static std::size_t Convert(const Byte* k, const Byte*, char*& at) {
    std::memcpy(at, kFullUtf8[*k].data(), 3);
    at += 3;
    return 1;
  }
};

// Big5 is walked as GBK is; what changes is which pairs convert, and a lone last byte is kept.
struct HalfBig5 {
  static constexpr std::size_t kGrowth = 1;
  struct State {
    Mask carry = 0;
  };
#if VELMORA_SSE2
  static Mask Candidates(const Byte* block, State& state) {
    const Mask rows =
        BlockMask(block, [](__m128i v) { return EqualMask(v, 0xA1) | EqualMask(v, 0xA2) | EqualMask(v, 0xA3); });
    return WalkLeads(block, state.carry) & rows;
  }
#endif
  static const Byte* Resume(const Byte* block, const State& state) { return block + state.carry; }
  static bool IsCandidate(const Byte* k, const Byte* end, std::size_t& length) {
    if (!encoding::IsLeadByte(*k) || end - k < 2) return false;
    length = 2;
    return *k >= 0xA1 && *k <= 0xA3;
  }
  static std::size_t Convert(const Byte* k, const Byte* /*end*/, char*& at) {
    const Byte half = Big5Tables().half[k[0] - 0xA1][k[1]];
    if (half != 0) {
      *at++ = static_cast<char>(half);
    } else {
      at[0] = static_cast<char>(k[0]);
      at[1] = static_cast<char>(k[1]);
      at += 2;
    }
    return 2;
  }
};

struct FullBig5 {
  static constexpr std::size_t kGrowth = 2;
  using State = FullGbk::State;
#if VELMORA_SSE2
  static Mask Candidates(const Byte* block, State& state) { return FullGbk::Candidates(block, state); }
#endif
  static const Byte* Resume(const Byte* block, const State& state) { return block + state.carry; }
  static bool IsCandidate(const Byte* k, const Byte* end, std::size_t& length) {
    if (*k < 0x80) return *k >= 0x20 && *k <= 0x7E;
    if (encoding::IsLeadByte(*k) && end - k >= 2) length = 2;
    return false;
  }
  static std::size_t Convert(const Byte* k, const Byte* /*end*/, char*& at) {
    const std::array<Byte, 2>& full = Big5Tables().full[*k];
    if (full[0] != 0) {
      at[0] = static_cast<char>(full[0]);
      at[1] = static_cast<char>(full[1]);
      at += 2;
    } else {
      *at++ = static_cast<char>(*k);
    }
    return 1;
  }
};

// UTF-16, unit by unit from the start of the text: a unit whose character converts is
// replaced by the unit of the other form; surrogates, which never convert, and a last odd byte
// are copied as they are.
void TransformUtf16(std::string& out, std::string_view text, bool little_endian, bool half_width) {
  out.reserve(out.size() + text.size());
  const Byte* const p = Bytes(text.data());
  std::size_t copied = 0;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const char32_t unit =
        little_endian ? static_cast<char32_t>(p[i] | (p[i + 1] << 8)) : static_cast<char32_t>((p[i] << 8) | p[i + 1]);
    char32_t to = 0;
    if (half_width) {
      const int half = HalfOfScalar(unit);
      if (half < 0) continue;
      to = static_cast<char32_t>(half);
    } else {
      if (unit < 0x20 || unit > 0x7E) continue;
      to = FullOfAscii(static_cast<Byte>(unit));
    }
    out.append(text.data() + copied, i - copied);
    const char high = static_cast<char>(to >> 8);
    const char low = static_cast<char>(to & 0xFF);
    out.push_back(little_endian ? low : high);
    out.push_back(little_endian ? high : low);
    copied = i + 2;
  }
  out.append(text.data() + copied, text.size() - copied);
}

// One pass: unchanged stretches are copied in one piece up to the next character that may
// change. Whole blocks are screened at once; the last bytes go one by one.
template <class Policy>
void Transform(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() * Policy::kGrowth);
  const Byte* const begin = Bytes(text.data());
  const Byte* const end = begin + text.size();
  Sink sink(out);
  char* at = sink.Start();
  const Byte* copied = begin;  // every byte before it has been dealt with
  const Byte* block = begin;
  typename Policy::State state;
#if VELMORA_SSE2
  // A short copy reads kNear bytes from a point at most kNear bytes before a candidate, and
  // a conversion reads two bytes past the block: kNear more readable bytes cover both.
  while (end - block >= kBlock + static_cast<std::ptrdiff_t>(Sink::kNear)) {
    Mask candidates = Policy::Candidates(block, state);
    while (candidates != 0) {
      const Byte* k = block + std::countr_zero(candidates);
      candidates &= candidates - 1;
      if (k < copied) continue;  // used by the conversion before it
      if (at > sink.Limit()) at = sink.Flush(at);
      at = sink.CopyNear(at, copied, k);
      copied = k + Policy::Convert(k, end, at);
    }
    block += kBlock;
  }
#endif
  const Byte* k = std::max(Policy::Resume(block, state), copied);
  while (k < end) {
    std::size_t length = 1;
    if (Policy::IsCandidate(k, end, length)) {
      at = sink.Copy(at, copied, k);
      if (at > sink.Limit()) at = sink.Flush(at);
      copied = k + Policy::Convert(k, end, at);
      k = copied;
    } else {
      k += length;
    }
  }
  sink.Flush(sink.Copy(at, copied, end));
}

// Whether a walk settles character starts by pairs of bytes (two-byte characters led by a
// byte of 0x80 or above) or by UTF-16 code units; UTF-8 needs neither, its matches being
// whole units by themselves.
bool WalksByPairs(CharWalk walk) { return walk == CharWalk::kGbk || walk == CharWalk::kBig5; }
bool WalksByUnits(CharWalk walk) { return walk == CharWalk::kUtf16Le || walk == CharWalk::kUtf16Be; }

// GBK (or Big5, or UTF-16) matches in text[from..] by a byte-at-a-time Knuth-Morris-Pratt scan
// that walks the characters as it goes: linear whatever `find` and the text are. `from` starts
// a character.
template <class OnMatch>
std::size_t ForEachGbkMatchLinear(const Byte* data, std::size_t size, std::size_t from, std::string_view find,
                                  bool units, OnMatch& on_match) {
  const std::size_t find_size = find.size();
  const auto* pattern = Bytes(find.data());
  // border[q]: the longest proper prefix of find[0, q) that is also its suffix.
  std::vector<std::size_t> border(find_size + 1, 0);
  for (std::size_t i = 1; i < find_size; ++i) {
    std::size_t k = border[i];
    while (k > 0 && pattern[i] != pattern[k]) k = border[k];
    border[i + 1] = pattern[i] == pattern[k] ? k + 1 : 0;
  }
  // Whether each of the last find_size positions started a character, in a ring.
  const std::size_t ring_size = std::bit_ceil(find_size);
  std::vector<bool> started(ring_size, false);
  std::size_t count = 0;
  std::size_t matched = 0;
  std::size_t next_start = from;
  for (std::size_t i = from; i < size; ++i) {
    const Byte byte = data[i];
    const bool starts_here = i == next_start;
    if (starts_here) next_start = i + (units || encoding::IsLeadByte(byte) ? 2 : 1);
    started[i & (ring_size - 1)] = starts_here;
    while (matched > 0 && pattern[matched] != byte) matched = border[matched];
    if (pattern[matched] == byte) ++matched;
    if (matched < find_size) continue;
    const std::size_t match = i + 1 - find_size;
    if (started[match & (ring_size - 1)]) {
      on_match(match);
      ++count;
      matched = 0;
      next_start = i + 1;  // the walk goes on after the match, which ends a character
    } else {
      matched = border[find_size];
    }
  }
  return count;
}

// Calls on_match(position) for every occurrence of `find` in text[start..], left to right,
// without overlap, at character starts only; gives their number. Candidates come from a
// ByteSearch (linear, leaping over most of the text); whether one starts a GBK character is
// settled by counting the high bytes just before it, back to the last byte known to start a
// character, so no byte is looked at twice. Each candidate that turns out to be a second byte
// costs a comparison of `find` and a search from the byte after it; when such candidates cost
// more than a few passes over the text would, the rest goes to the linear scan.
template <class OnMatch>
std::size_t ForEachMatch(std::string_view text, std::size_t start, std::string_view find, CharWalk walk,
                         OnMatch&& on_match) {
  const std::size_t size = text.size();
  const std::size_t find_size = find.size();
  if (find_size == 0 || start >= size) return 0;
  // A well-formed `find` matches only whole units; one that is not would have to take in a
  // damaged byte of the text.
  if (walk == CharWalk::kUtf8 && !IsWellFormedUtf8(find)) return 0;
  const Byte* const data = Bytes(text.data());
  ByteSearch search(find);
  std::size_t count = 0;
  std::size_t position = start;
  std::size_t known_start = start;
  std::size_t wasted = 0;
  while (size - position >= find_size) {
    const std::size_t candidate = search.Next(text, position);
    if (candidate == std::string_view::npos) break;
    if (WalksByPairs(walk) || WalksByUnits(walk)) {
      bool second_byte = false;
      if (WalksByUnits(walk)) {
        second_byte = (candidate - start) % 2 != 0;
      } else {
        // The run of high bytes before the candidate starts a character. Without a 0x80 or
        // 0xFF in it, its leads sit at even distances from its start; with one, it is walked.
        std::size_t run_start = candidate;
        bool single = false;
        while (run_start > known_start && data[run_start - 1] >= 0x80) {
          --run_start;
          single = single || !encoding::IsLeadByte(data[run_start]);
        }
        if (!single) {
          second_byte = (candidate - run_start) % 2 != 0;
        } else {
          std::size_t at = run_start;
          while (at < candidate) at += encoding::IsLeadByte(data[at]) ? 2 : 1;
          second_byte = at != candidate;
        }
      }
      if (second_byte) {
        // The candidate is a second byte, so the byte after it starts a character.
        known_start = position = candidate + 1;
        wasted += find_size + 64;
        if (wasted > 4 * (position - start) + 65536) {
          return count + ForEachGbkMatchLinear(data, size, position, find, WalksByUnits(walk), on_match);
        }
        continue;
      }
    }
    on_match(candidate);
    ++count;
    known_start = position = candidate + find_size;
  }
  return count;
}

// Appends text[start..] to `out` with every occurrence replaced.
std::size_t AppendReplaced(std::string& out, std::string_view text, std::size_t start, std::string_view find,
                           std::string_view replacement, CharWalk walk, std::vector<std::size_t>* matches = nullptr) {
  std::size_t reserve = text.size() - start;
  if (replacement.size() > find.size()) {
    // Counting first costs a search but no memory, and the result is allocated once.
    const std::size_t occurrences = ForEachMatch(text, start, find, walk, [](std::size_t) {});
    reserve += occurrences * (replacement.size() - find.size());
  }
  out.reserve(out.size() + reserve);
  std::size_t copied = start;
  const std::size_t count = ForEachMatch(text, start, find, walk, [&](std::size_t match) {
    if (matches != nullptr) matches->push_back(match);
    out.append(text.data() + copied, match - copied);
    out.append(replacement);
    copied = match + find.size();
  });
  out.append(text.data() + copied, text.size() - copied);
  return count;
}

std::string ReplaceAllWith(std::string_view text, std::string_view find, std::string_view replacement,
                           std::size_t* count, CharWalk walk) {
  std::string out;
  std::size_t replaced = 0;
  if (text.empty() || find.empty()) {
    out.assign(text);
  } else {
    replaced = AppendReplaced(out, text, 0, find, replacement, walk);
  }
  if (count != nullptr) *count = replaced;
  return out;
}

}  // namespace

void AppendHalfWidth(std::string& out, std::string_view text, CharWalk walk) {
  switch (walk) {
    case CharWalk::kGbk:
      return Transform<HalfGbk>(out, text);
    case CharWalk::kUtf8:
      return Transform<HalfUtf8>(out, text);
    case CharWalk::kBig5:
      return Transform<HalfBig5>(out, text);
    case CharWalk::kUtf16Le:
    case CharWalk::kUtf16Be:
      return TransformUtf16(out, text, walk == CharWalk::kUtf16Le, /*half_width=*/true);
  }
}

void AppendFullWidth(std::string& out, std::string_view text, CharWalk walk) {
  switch (walk) {
    case CharWalk::kGbk:
      return Transform<FullGbk>(out, text);
    case CharWalk::kUtf8:
      return Transform<FullUtf8>(out, text);
    case CharWalk::kBig5:
      return Transform<FullBig5>(out, text);
    case CharWalk::kUtf16Le:
    case CharWalk::kUtf16Be:
      return TransformUtf16(out, text, walk == CharWalk::kUtf16Le, /*half_width=*/false);
  }
}

std::string ToHalfWidth(std::string_view text) {
  std::string out;
  AppendHalfWidth(out, text, CharWalk::kGbk);
  return out;
}

std::string ToFullWidth(std::string_view text) {
  std::string out;
  AppendFullWidth(out, text, CharWalk::kGbk);
  return out;
}

std::string ToHalfWidthUtf8(std::string_view text) {
  std::string out;
  AppendHalfWidth(out, text, CharWalk::kUtf8);
  return out;
}

std::string ToFullWidthUtf8(std::string_view text) {
  std::string out;
  AppendFullWidth(out, text, CharWalk::kUtf8);
  return out;
}

std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement, std::size_t* count) {
  return ReplaceAllWith(text, find, replacement, count, CharWalk::kGbk);
}

std::string ReplaceAllUtf8(std::string_view text, std::string_view find, std::string_view replacement,
                           std::size_t* count) {
  return ReplaceAllWith(text, find, replacement, count, CharWalk::kUtf8);
}

std::size_t ReplaceAllInPlace(std::string& text, std::size_t start, std::string_view find, std::string_view replacement,
                              CharWalk walk, std::vector<std::size_t>* matches) {
  if (find.empty() || start >= text.size()) return 0;
  if (replacement.size() > find.size()) {
    std::string out(text, 0, start);
    const std::size_t count = AppendReplaced(out, text, start, find, replacement, walk, matches);
    text = std::move(out);
    return count;
  }
  // Each write ends at or before the end of the match just passed, and the search only
  // reads from there on, so the text can be compacted under the search.
  char* const data = text.data();
  std::size_t written = start;
  std::size_t copied = start;
  const std::size_t count = ForEachMatch(text, start, find, walk, [&](std::size_t match) {
    if (matches != nullptr) matches->push_back(match);
    std::memmove(data + written, data + copied, match - copied);
    written += match - copied;
    if (!replacement.empty()) std::memcpy(data + written, replacement.data(), replacement.size());
    written += replacement.size();
    copied = match + find.size();
  });
  if (count == 0) return 0;
  std::memmove(data + written, data + copied, text.size() - copied);
  text.resize(written + (text.size() - copied));
  return count;
}

}  // namespace velmora::text
