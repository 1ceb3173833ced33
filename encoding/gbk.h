// SPDX-License-Identifier: MIT
// GBK text: the classic walk of its characters, and text that must come through exactly,
// decoded only when every character maps to Unicode and back to the same bytes (the
// code-page layer substitutes silently otherwise).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::encoding {

// The classic walk of a GBK text, which the text operations of the window share: a lead byte
// (0x81-0xFE) leads a character of two bytes with whatever byte follows it; any other byte
// (below 0x80, 0x80, 0xFF), and a lead byte that is the text's last, is a character of its
// own. The length of the character at text[pos]; `pos` < text.size(). (The text engine walks
// the same way, in its own vectorised loops.)
inline std::size_t GbkCharacterLength(std::string_view text, std::size_t pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  return byte >= 0x81 && byte <= 0xFE && pos + 1 < text.size() ? 2 : 1;
}

// The bytes of the first `characters` characters of `text` in that walk (all of it when it
// has fewer).
std::size_t GbkPrefixBytes(std::string_view text, std::size_t characters);

// The UTF-8 form of `gbk`, or nothing when some bytes are not GBK text: a lead byte
// without a valid second byte (a control character, 0x7F, or nothing at the end). The
// code page is the Windows table, where 0x80 and 0xFF are characters of their own, as in the
// walk above.
std::optional<std::string> GbkToUtf8Exact(std::string_view gbk);

// Appends the UTF-8 form of `gbk` for a reader (a preview, a diff, the suggestions): each
// pair of the code page as its character, a GB18030 four-byte sequence as its character, 0x80
// as the euro sign, and every byte that is no
// character (a lead byte whose second byte cannot follow it, which is then read on its own;
// 0xFF; a lead byte at the end) as U+FFFD. The pairs come from a table made from the code
// page once, so that a long text costs a lookup per character rather than a conversion.
void AppendGbkForReading(std::string& out, std::string_view gbk);

// Where the first character of `gbk` that is not GBK text starts, and its bytes (one, or
// two for a pair); `gbk.size()` and an empty view when there is none.
struct GbkFault {
  std::size_t offset = 0;
  std::string_view bytes;
};
GbkFault FirstGbkFault(std::string_view gbk);

}  // namespace velmora::encoding
