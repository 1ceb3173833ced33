// SPDX-License-Identifier: MIT
// UTF-8 read unit by unit, with room for damage: the units the encoding detection counts
// and that the UTF-8 walk of the text operations keeps whole; whether a text is well-formed;
// code points read out of bytes that may not be UTF-8 at all, and written back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::encoding {

// A byte that continues a UTF-8 character (0x80-0xBF), which no character starts with.
inline bool IsUtf8ContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

enum class Utf8UnitKind {
  kAscii,      // one byte below 0x80
  kSequence,   // a well-formed sequence of two to four bytes
  kIllFormed,  // bytes that are no UTF-8 character
};

struct Utf8Unit {
  Utf8UnitKind kind;
  std::size_t length;
};

// The unit that starts at `p` (p < end). A well-formed sequence has no overlong form, no
// surrogate and nothing above U+10FFFF. Anything else is ill-formed, and its unit is the
// longest start of a well-formed sequence found at `p` (a character cut short), or the one
// byte when no sequence can start there (a stray continuation byte, 0xC0, 0xC1, 0xF5-0xFF).
// So a byte below 0x80 or a lead byte is never inside another unit: every unit starts at a
// byte that is not a continuation byte (0x80-0xBF), and every such byte starts a unit.
inline Utf8Unit NextUtf8Unit(const std::uint8_t* p, const std::uint8_t* end) {
  const std::uint8_t lead = p[0];
  if (lead < 0x80) return {Utf8UnitKind::kAscii, 1};
  std::size_t continuations = 0;
  std::uint8_t low = 0x80;  // the range of the byte after the lead
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {Utf8UnitKind::kIllFormed, 1};
  }
  std::size_t length = 1;
  while (length <= continuations && p + length < end) {
    const std::uint8_t byte = p[length];
    const bool fits = length == 1 ? byte >= low && byte <= high : byte >= 0x80 && byte <= 0xBF;
    if (!fits) break;
    ++length;
  }
  return {length == continuations + 1 ? Utf8UnitKind::kSequence : Utf8UnitKind::kIllFormed, length};
}

// Every byte belongs to a well-formed character (an empty text is well-formed).
inline bool IsWellFormedUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    const Utf8Unit unit = NextUtf8Unit(p, end);
    if (unit.kind == Utf8UnitKind::kIllFormed) return false;
    p += unit.length;
  }
  return true;
}

// The length of the well-formed character that starts at text[pos] (1 for ASCII), or 0 when
// the bytes there are none: overlong forms, surrogates, code points above U+10FFFF, stray
// continuation bytes and sequences cut by the end of the text. `pos` < text.size().
inline std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data()) + pos;
  const Utf8Unit unit = NextUtf8Unit(p, reinterpret_cast<const std::uint8_t*>(text.data()) + text.size());
  return unit.kind == Utf8UnitKind::kIllFormed ? 0 : unit.length;
}

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The code point at text[pos]; `pos` moves past it. An ill-formed byte gives U+FFFD and
// moves `pos` by one, so that a walk never stalls.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of `code_point` (U+FFFD for a surrogate or a value above U+10FFFF).
void AppendUtf8(std::string& out, char32_t code_point);

}  // namespace velmora::encoding
