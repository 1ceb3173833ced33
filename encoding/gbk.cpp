// SPDX-License-Identifier: MIT
#include "encoding/gbk.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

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

namespace {

// Every two bytes read as a pair, index lead * 256 + trail: the UTF-8 bytes of its character
// when they are three (ideographs, full-width forms), then a 3; all zero otherwise (ASCII, a
// pair the code page lacks, a character of two bytes), so that the common pair costs one
// lookup, one test and one copy.
using Utf8Triple = std::array<char, 4>;
const std::vector<Utf8Triple>& GbkTriples() {
  static const std::vector<Utf8Triple> table = [] {
    std::vector<Utf8Triple> pairs(256 * 256, Utf8Triple{});
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        const char32_t c =
            PairScalar(TextEncoding::kGbk, static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
        if (c < 0x800 || c > 0xFFFF) continue;
        pairs[lead * 256 + trail] = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                                     static_cast<char>(0x80 | (c & 0x3F)), 3};
      }
    }
    return pairs;
  }();
  return table;
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Writes `c` as UTF-8 at `to`, gives the position after it. The position goes in and out by
// value: held by reference it would live in memory, and every byte stored through a char
// pointer might change it.
char* PutUtf8(char* to, char32_t c) {
  if (c < 0x800) {
    *to++ = static_cast<char>(0xC0 | (c >> 6));
  } else if (c >= 0x10000) {
    *to++ = static_cast<char>(0xF0 | (c >> 18));
    *to++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  } else {
    *to++ = static_cast<char>(0xE0 | (c >> 12));
    *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  *to++ = static_cast<char>(0x80 | (c & 0x3F));
  return to;
}

}  // namespace

void AppendGbkForReading(std::string& out, std::string_view gbk) {
  // Written in place, then cut to size. Room is made for one and a half bytes of UTF-8 per
  // byte left, which the common cases never exceed (a pair of three bytes, ASCII one), and 8
  // more for the copies of four and eight bytes; a character read on its own that takes more
  // (U+FFFD for a byte that is none, the euro sign) makes more room first. Making room for
  // the worst case, three bytes per byte read, zeroed twice as much memory as the text needs.
  const std::size_t size = gbk.size();
  auto needed = [size](std::size_t pos) { return (size - pos) + (size - pos) / 2 + 8; };
  std::size_t written = out.size();
  out.resize(written + needed(0));
  char* at = out.data() + written;
  const Utf8Triple* const triples = GbkTriples().data();
  const auto* bytes = reinterpret_cast<const unsigned char*>(gbk.data());
  for (std::size_t pos = 0; pos < size;) {
    // The common cases in loops of their own: ASCII eight bytes at a time (line breaks,
    // Latin text), then pairs whose character takes three bytes (ideographs, full-width
    // punctuation). Whatever else comes one character at a time below.
    std::uint64_t word;
    while (pos + 8 <= size && (std::memcpy(&word, bytes + pos, 8), (word & kHighBits) == 0)) {
      std::memcpy(at, bytes + pos, 8);
      at += 8;
      pos += 8;
    }
    while (pos + 1 < size) {
      const Utf8Triple& triple = triples[bytes[pos] * 256u + bytes[pos + 1]];
      if (triple[3] == 0) break;
      std::memcpy(at, triple.data(), 4);  // the fourth byte is overwritten next
      at += 3;
      pos += 2;
    }
    if (pos == size) break;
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
      if (const char32_t mapped = PairScalar(TextEncoding::kGbk, byte, bytes[pos + 1]); mapped != 0) {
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
    pos += length;
    if (static_cast<std::size_t>(out.data() + out.size() - at) < needed(pos) + 4) {
      written = static_cast<std::size_t>(at - out.data());
      out.resize(std::max(written + needed(pos) + 4, out.size() + out.size() / 4));
      at = out.data() + written;
    }
    at = PutUtf8(at, c);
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
