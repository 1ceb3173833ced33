// SPDX-License-Identifier: MIT
#include "encoding/utf8.h"

namespace velmora::encoding {

char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
  const std::size_t length = Utf8SequenceLength(text, pos);
  // Reading the lead byte needs pos < text.size().
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (length == 0) {
    ++pos;
    return kReplacementCharacter;
  }
  if (length == 1) {
    ++pos;
    return lead;
  }
  // The mask keeps the lead's payload bits (0x1F, 0x0F or 0x07 for two, three or four bytes): E4
  // B8 AD gives 4, then 0x138, then 0x4E2D.
  char32_t code_point = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i)
    code_point = (code_point << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  pos += length;
  return code_point;
}

void AppendUtf8(std::string& out, char32_t code_point) {
  // Replacing these first means only well-formed UTF-8 is written.
  if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) code_point = kReplacementCharacter;
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    // U+00E9 gives C3 A9: 0xE9 >> 6 is 3, and 0xE9 & 0x3F is 0x29.
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    // U+1F600 gives F0 9F 98 80, six bits per continuation byte from the top.
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

}  // namespace velmora::encoding
