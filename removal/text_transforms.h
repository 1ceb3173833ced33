// The text operations applied to every chapter: width conversion and replacement, on
// byte strings. GBK is the classic code page of chapter files; the *Utf8 forms apply the
// same table to UTF-8 text.
//
// The character walk: a byte below 0x80 is a character of its own; a byte of 0x80 or above
// is a lead byte and forms one character with the byte after it, whatever that byte is.
// A lead byte that is the last byte of the text is a lone byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::removal {

// Full-width forms (row 0xA3, the ideographic space, the full-width tilde, both stars) to
// their ASCII forms; everything else kept; a lone trailing lead byte dropped.
std::string ToHalfWidth(std::string_view text);

// Printable ASCII to its full-width form (space to the ideographic space, '~' to the
// full-width tilde); control bytes and two-byte characters kept; a lone trailing lead byte
// dropped.
std::string ToFullWidth(std::string_view text);

// Every occurrence of `find`, left to right, matched only where a character starts, without
// overlap and without searching the inserted replacement. An empty text or an empty `find`
// gives a copy. When `count` is given it receives the number of occurrences replaced.
std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement,
                       std::size_t* count = nullptr);

// The same conversions on UTF-8 text, by code point: converting the UTF-8 form of a text
// GBK can hold gives the UTF-8 form of what the GBK conversion gives.
std::string ToHalfWidthUtf8(std::string_view text);
std::string ToFullWidthUtf8(std::string_view text);

// Replacement in valid UTF-8: matches start only at code point boundaries.
std::string ReplaceAllUtf8(std::string_view text, std::string_view find, std::string_view replacement,
                           std::size_t* count = nullptr);

}  // namespace velmora::removal
