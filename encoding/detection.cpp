#include "encoding/detection.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "encoding/sse2.h"
#include "encoding/utf8.h"

namespace velmora::encoding {
namespace {

using Byte = std::uint8_t;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Damage in UTF-8 is told from GBK by the three-byte sequences around it: at least this
// many per spot. Measured on GBK texts of one to ten characters (see the tests), no text of
// common characters reaches it, while a UTF-8 text of four or more characters whose last
// one is cut short does.
constexpr std::size_t kWidePerSpot = 4;

bool IsContinuation(Byte byte) { return byte >= 0x80 && byte <= 0xBF; }

// Whether a hanzi-like sequence (see Utf8Evidence) starts at `p`; three bytes are readable.
bool HanziLikeAt(const Byte* p) {
  const Byte lead = p[0];
  const Byte second = p[1];
  bool fits = false;
  if (lead >= 0xE4 && lead <= 0xE9) {
    fits = IsContinuation(second);
  } else if (lead == 0xE2 || lead == 0xE3) {
    fits = second == 0x80;
  } else if (lead == 0xEF) {
    fits = second == 0xBC || second == 0xBD;
  }
  return fits && IsContinuation(p[2]);
}

#if VELMORA_SSE2
using Mask = std::uint64_t;

template <class PerVector>
Mask BlockMask(const Byte* block, PerVector per_vector) {
  Mask mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block) + i);
    mask |= static_cast<Mask>(static_cast<std::uint32_t>(_mm_movemask_epi8(per_vector(v)))) << (16 * i);
  }
  return mask;
}

__m128i Splat(int byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
#endif

// Whether [p, end) holds three hanzi-like sequences in a row. A lead byte always starts a
// unit, so such a run is recognised by its nine bytes alone, wherever the search begins.
bool HoldsHanziRun(const Byte* p, const Byte* const end) {
#if VELMORA_SSE2
  // Block by block, the runs that may start in a block are those with a lead byte of a
  // three-byte sequence (0xE2-0xEF) at the start and three bytes on and six bytes on, and
  // continuation bytes (0x80-0xBF) between: they are found once the masks of the next block
  // are known, since a run reaches eight bytes on. In GBK text they are rare; each is then
  // looked at closely.
  if (end - p >= 128) {
    // Signed, 0x80-0xBF are the bytes below -64 and 0xE2-0xEF those from -30 to -17.
    const auto continuation = [](const Byte* block) {
      return BlockMask(block, [](__m128i v) { return _mm_cmplt_epi8(v, Splat(-64)); });
    };
    const auto lead = [](const Byte* block) {
      return BlockMask(block, [](__m128i v) {
        return _mm_and_si128(_mm_cmpgt_epi8(v, Splat(0xE1)), _mm_cmplt_epi8(v, Splat(0xF0)));
      });
    };
    // Bit i: byte i + k of the block whose mask is `here`, `after` being the next block's.
    const auto ahead = [](Mask here, Mask after, int k) { return (here >> k) | (after << (64 - k)); };
    Mask continuations = continuation(p);
    Mask leads = lead(p);
    while (end - p >= 128) {
      const Mask next_continuations = continuation(p + 64);
      const Mask next_leads = lead(p + 64);
      const auto c = [&](int k) { return ahead(continuations, next_continuations, k); };
      const auto l = [&](int k) { return ahead(leads, next_leads, k); };
      for (Mask starts = leads & c(1) & c(2) & l(3) & c(4) & c(5) & l(6) & c(7) & c(8); starts != 0;
           starts &= starts - 1) {
        const Byte* at = p + std::countr_zero(starts);
        if (HanziLikeAt(at) && HanziLikeAt(at + 3) && HanziLikeAt(at + 6)) return true;
      }
      p += 64;
      continuations = next_continuations;
      leads = next_leads;
    }
  }
#endif
  for (; end - p >= 9; ++p) {
    if (HanziLikeAt(p) && HanziLikeAt(p + 3) && HanziLikeAt(p + 6)) return true;
  }
  return false;
}

// Whether one of eight ASCII bytes is printable (0x20-0x7E): adding 0x60 sets the high bit
// of the bytes from 0x20 up, adding 1 that of 0x7F. No byte carries into the next.
bool HoldsPrintable(std::uint64_t ascii) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  return ((ascii + 0x6060606060606060ull) & ~(ascii + 0x0101010101010101ull) & kHigh) != 0;
}

bool IsPrintable(Byte byte) { return byte >= 0x20 && byte <= 0x7E; }

}  // namespace

Utf8Evidence GatherUtf8Evidence(std::string_view bytes) {
  Utf8Evidence evidence;
  if (bytes.starts_with(kUtf8Bom)) {
    evidence.byte_order_mark = true;
    bytes.remove_prefix(kUtf8Bom.size());
  }
  const auto* p = reinterpret_cast<const Byte*>(bytes.data());
  const auto* const end = p + bytes.size();
  // The last unit that was not a control byte, as a spot's neighbour before it.
  enum class Last { kNothing, kWide, kOther } last = Last::kNothing;
  bool spot_open = false;  // a spot waits for its neighbour after it
  const Byte* spot_end = nullptr;
  int hanzi = 0;  // hanzi-like sequences in a row so far
  auto neighbour_follows = [&](bool wide) {
    if (spot_open && !wide) evidence.spots_enclosed = false;
    spot_open = false;
  };
  while (p < end) {
    // The commonest unit of Chinese UTF-8 first: a three-byte sequence whose lead byte
    // allows any continuation bytes (all but 0xE0 and 0xED).
    const Byte lead = *p;
    if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && end - p >= 3 && IsContinuation(p[1]) && IsContinuation(p[2])) {
      evidence.any_high = true;
      ++evidence.wide;
      spot_open = false;
      last = Last::kWide;
      if (!evidence.hanzi_run) {
        hanzi = HanziLikeAt(p) ? hanzi + 1 : 0;
        evidence.hanzi_run = hanzi == 3;
      }
      p += 3;
      continue;
    }
    // Runs of ASCII go eight bytes at a time.
    std::uint64_t word = 0;
    if (end - p >= 8) std::memcpy(&word, p, sizeof word);
    if (end - p >= 8 && (word & 0x8080808080808080ull) == 0) {
      hanzi = 0;
      if (HoldsPrintable(word)) {
        neighbour_follows(false);
        last = Last::kOther;
      }
      p += 8;
    } else {
      const Utf8Unit unit = NextUtf8Unit(p, end);
      if (unit.kind == Utf8UnitKind::kAscii) {
        hanzi = 0;
        if (IsPrintable(*p)) {
          neighbour_follows(false);
          last = Last::kOther;
        }
      } else if (unit.kind == Utf8UnitKind::kSequence) {
        evidence.any_high = true;
        const bool wide = unit.length == 3;
        neighbour_follows(wide);
        last = wide ? Last::kWide : Last::kOther;
        evidence.wide += wide ? 1 : 0;
        hanzi = wide && HanziLikeAt(p) ? hanzi + 1 : 0;
        if (hanzi == 3) evidence.hanzi_run = true;
      } else {
        evidence.any_high = true;
        hanzi = 0;
        if (p != spot_end) {  // a new spot
          neighbour_follows(false);
          if (last == Last::kOther) evidence.spots_enclosed = false;
          ++evidence.spots;
          last = Last::kOther;
        }
        spot_end = p + unit.length;
        spot_open = true;
      }
      p += unit.length;
    }
    if (!evidence.spots_enclosed) {
      // The damage is no damage in UTF-8; all that is left to know is whether a hanzi run
      // lies ahead. The unit just read was none of one, so a run starts at `p` or later.
      if (!evidence.hanzi_run && !evidence.byte_order_mark) evidence.hanzi_run = HoldsHanziRun(p, end);
      return evidence;
    }
  }
  return evidence;
}

ChapterEncoding ChooseEncoding(const Utf8Evidence& evidence) {
  const ChapterEncoding utf8 = evidence.byte_order_mark ? ChapterEncoding::kUtf8WithBom : ChapterEncoding::kUtf8;
  if (!evidence.any_high) return evidence.byte_order_mark ? utf8 : ChapterEncoding::kGbk;
  if (evidence.spots == 0) return evidence.wide > 0 || evidence.byte_order_mark ? utf8 : ChapterEncoding::kGbk;
  if (evidence.spots_enclosed && evidence.wide >= kWidePerSpot * evidence.spots) return utf8;
  if (evidence.byte_order_mark || evidence.hanzi_run) return ChapterEncoding::kMixed;
  return ChapterEncoding::kGbk;
}

ChapterEncoding DetectEncoding(std::string_view bytes) { return ChooseEncoding(GatherUtf8Evidence(bytes)); }

}  // namespace velmora::encoding
