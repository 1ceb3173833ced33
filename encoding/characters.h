// SPDX-License-Identifier: MIT
// The characters of a text in every encoding a chapter comes in: how long the character at an
// offset is and which Unicode scalar it is, or that its bytes are ill-formed; a typed text
// written in an encoding exactly, and a text read into UTF-8 for showing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::encoding {

// The encodings of a chapter's text, byte-order marks apart.
enum class TextEncoding { kGbk, kBig5, kUtf8, kUtf16Le, kUtf16Be };

inline constexpr char32_t kNoScalar = 0xFFFFFFFF;

struct Character {
  std::size_t length = 1;       // bytes, at least one
  char32_t scalar = kNoScalar;  // the Unicode scalar value, or kNoScalar
  bool well_formed() const { return scalar != kNoScalar; }
  bool operator==(const Character&) const = default;
};

// Whether `byte` leads a character of two bytes (or GB18030's four) in GBK and Big5: the code
// pages' own lead bytes, 0x81-0xFE. 0x80 and 0xFF lead nothing; each is a character of one
// byte, after which the walk is in step again, as a standard decoder is.
inline bool IsLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// The character that starts at text[pos] (pos < text.size()), `text` starting after any
// byte-order mark:
// - GBK: the classic walk the text engine shares (a lead byte leads two bytes, whatever the
//   second one is; a lead byte that is the text's last is one byte), where a GB18030 four-byte
//   sequence (0x81-0xFE, 0x30-0x39, 0x81-0xFE, 0x30-0x39) is one character. 0x80 is the euro
//   sign, as code page 936 has it; 0xFF is an ill-formed byte of its own. A pair the table
//   (PairScalar) leaves unmapped and a lone lead byte are ill-formed.
// - Big5: the same two-byte walk, read with code page 950 and HKSCS (PairScalar); 0x80 and
//   0xFF are ill-formed bytes of their own.
// - UTF-8: the units of NextUtf8Unit (encoding/utf8.h).
// - UTF-16: one code unit, or a surrogate pair; a lone surrogate is an ill-formed unit, and a
//   last byte without its partner is an ill-formed byte.
// Every character starts where the one before it ends, so a walk from 0 is the walk.
Character CharacterAt(TextEncoding encoding, std::string_view text, std::size_t pos);

// The character of a two-byte pair of GBK or Big5 in the code page itself (936, 950), 0 where it
// has none.
char16_t DoubleByteCharacter(TextEncoding encoding, unsigned char lead, unsigned char trail);

// The character of a two-byte pair as every feature reads it, 0 for none: the code page's own,
// and where it has none or a private-use one, its extension's: GB18030's pairs for GBK (A2E3 the
// euro sign), HKSCS's for Big5 where the platform has that table (嘅 咗 喺 哋, some beyond the
// BMP). The one table of pairs the walk, the patterns, the ads and the preview share.
char32_t PairScalar(TextEncoding encoding, unsigned char lead, unsigned char trail);

// The Unicode scalar of a GB18030 four-byte sequence at `p` (four readable bytes), or
// kNoScalar when the bytes are none.
char32_t Gb18030FourByteScalar(const unsigned char* p);

// UTF-8 text in `encoding` (UTF-16 without a byte-order mark), or nothing when the encoding
// cannot hold one of its characters, or it is not well-formed: a stand-in character would
// match what the text does not say. GBK takes GB18030's form of a character code page 936
// lacks (four bytes for U+200B), Big5 HKSCS's; either form reads back as the text in
// CharacterAt.
std::optional<std::string> EncodeExact(std::string_view utf8, TextEncoding encoding);

// Appends `text` read in `encoding` as UTF-8, for a reader: every ill-formed character as
// U+FFFD, the bytes of a double-byte pair that is none read again from its second byte.
void AppendAsUtf8(std::string& out, std::string_view text, TextEncoding encoding);

}  // namespace velmora::encoding
