// SPDX-License-Identifier: MIT
// The text operations applied to every chapter: width conversion and replacement, on
// byte strings. GBK is the classic code page of chapter files; the *Utf8 forms apply the
// same table to UTF-8 text, and the appending forms to every encoding of a chapter (Big5,
// UTF-16), by the Unicode meaning of its characters.
//
// The character walk: a lead byte of the code page (0x81-0xFE, encoding::IsLeadByte) forms one
// character with the byte after it, whatever that byte is; every other byte (below 0x80, 0x80,
// 0xFF) is a character of its own. A lead byte that is the last byte of the text is a lone
// byte, kept as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/characters.h"

namespace velmora::text {

// Full-width forms (row 0xA3, the ideographic space, the full-width tilde, both stars) to
// their ASCII forms; everything else kept, a lone trailing lead byte too.
std::string ToHalfWidth(std::string_view text);

// Printable ASCII to its full-width form (space to the ideographic space, '~' to the
// full-width tilde); control bytes, two-byte characters and a lone trailing lead byte kept.
std::string ToFullWidth(std::string_view text);

// Every occurrence of `find`, left to right, matched only where a character starts, without
// overlap and without searching the inserted replacement. An empty text or an empty `find`
// gives a copy. When `count` is given it receives the number of occurrences replaced.
std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement,
                       std::size_t* count = nullptr);

// The same conversions on UTF-8 text, by code point: converting the UTF-8 form of a text
// GBK can hold gives the UTF-8 form of what the GBK conversion gives. The text is walked in
// the units of encoding::NextUtf8Unit (encoding/utf8.h): ill-formed bytes are kept as they are, never
// taken together with their neighbours and never converted, and nothing is dropped.
std::string ToHalfWidthUtf8(std::string_view text);
std::string ToFullWidthUtf8(std::string_view text);

// Replacement in UTF-8: a match is made of whole well-formed units, so it never starts
// inside a character and never takes in an ill-formed byte; a `find` that is not
// well-formed UTF-8 matches nothing.
std::string ReplaceAllUtf8(std::string_view text, std::string_view find, std::string_view replacement,
                           std::size_t* count = nullptr);

// How a text is split into characters: the GBK walk above, the UTF-8 one of the *Utf8 forms,
// or another encoding's walk of encoding::CharacterAt. Big5 is walked as GBK is (a lead byte
// leads two bytes); UTF-16 by code units, from the start of the text (or of
// `start` below).
using CharWalk = encoding::TextEncoding;

// Appending forms of the conversions: the converted `text` goes after what `out` holds.
// They let a caller put a prefix (a byte-order mark) in front without copying the result.
// In Big5 and UTF-16 a character changes when its Unicode meaning is one the GBK table
// converts (the UTF-8 table) and the encoding holds the other form; every other byte is kept,
// a lone last byte too.
void AppendHalfWidth(std::string& out, std::string_view text, CharWalk walk);
void AppendFullWidth(std::string& out, std::string_view text, CharWalk walk);

// ReplaceAll on text[start..] inside `text` itself, for chapters too large to hold twice.
// Bytes before `start` are kept and never take part in a match; `start` counts as a
// character start. Gives the number of occurrences replaced; when `matches` is given, the
// offset of each one in the text as it was before the call is appended to it, left to right.
// Works without a second buffer when the replacement is not longer than `find`; otherwise it
// builds one.
std::size_t ReplaceAllInPlace(std::string& text, std::size_t start, std::string_view find, std::string_view replacement,
                              CharWalk walk, std::vector<std::size_t>* matches = nullptr);

}  // namespace velmora::text
