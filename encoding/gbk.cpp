// SPDX-License-Identifier: MIT
#include "encoding/gbk.h"

#include "encoding/characters.h"
#include "encoding/utf8.h"
#include "platform/code_page.h"

namespace velmora::encoding {

std::size_t GbkPrefixBytes(std::string_view text, std::size_t characters) {
  std::size_t at = 0;
  for (std::size_t counted = 0; counted < characters && at < text.size(); ++counted) {
    at += GbkCharacterLength(text, at);
  }
  return at;
}

std::optional<std::string> GbkToUtf8Exact(std::string_view gbk) {
  const std::optional<std::u16string> units = platform::DecodeCodePage(gbk, platform::kCodePageGbk);
  if (!units) return std::nullopt;
  // A substituted character does not encode back to the bytes it came from.
  const std::optional<std::string> back = platform::EncodeCodePageExact(*units, platform::kCodePageGbk);
  if (!back || *back != gbk) return std::nullopt;
  return platform::EncodeCodePageExact(*units, platform::kCodePageUtf8);
}

void AppendGbkForReading(std::string& out, std::string_view gbk) {
  // At most three bytes of UTF-8 per byte read: written in place, then cut to size.
  const std::size_t start = out.size();
  out.resize(start + gbk.size() * 3);
  char* at = out.data() + start;
  auto put = [&at](char32_t c) {
    if (c < 0x800) {
      *at++ = static_cast<char>(0xC0 | (c >> 6));
    } else if (c >= 0x10000) {
      *at++ = static_cast<char>(0xF0 | (c >> 18));
      *at++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      *at++ = static_cast<char>(0xE0 | (c >> 12));
      *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    *at++ = static_cast<char>(0x80 | (c & 0x3F));
  };
  const auto* bytes = reinterpret_cast<const unsigned char*>(gbk.data());
  const std::size_t size = gbk.size();
  for (std::size_t pos = 0; pos < size;) {
    const unsigned char byte = bytes[pos];
    if (byte < 0x80) {
      *at++ = static_cast<char>(byte);
      ++pos;
      continue;
    }
    char32_t c = kReplacementCharacter;
    std::size_t length = 1;
    if (byte == 0x80) {
      c = 0x20AC;
    } else if (byte <= 0xFE && pos + 1 < size) {
      if (const char16_t mapped = DoubleByteCharacter(TextEncoding::kGbk, byte, bytes[pos + 1]); mapped != 0) {
        c = mapped;
        length = 2;
      } else if (size - pos >= 4) {
        // A GB18030 four-byte sequence, whose second byte is a digit.
        if (const char32_t scalar = Gb18030FourByteScalar(bytes + pos); scalar != kNoScalar) {
          c = scalar;
          length = 4;
        }
      }
    }
    put(c);
    pos += length;
  }
  out.resize(static_cast<std::size_t>(at - out.data()));
}

GbkFault FirstGbkFault(std::string_view gbk) {
  for (std::size_t pos = 0; pos < gbk.size();) {
    // 0x80 and 0xFF are characters of their own in the Windows table; every byte between
    // them leads a pair.
    const auto byte = static_cast<unsigned char>(gbk[pos]);
    const std::size_t length = byte >= 0x81 && byte <= 0xFE && pos + 1 < gbk.size() ? 2 : 1;
    const std::string_view character = gbk.substr(pos, length);
    if (!GbkToUtf8Exact(character)) return {pos, character};
    pos += length;
  }
  return {gbk.size(), {}};
}

}  // namespace velmora::encoding
