#include "encoding/gbk.h"

#include <algorithm>
#include <vector>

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

// The character of each pair: index (lead - 0x81) * 192 + (trail - 0x40); 0 where the pair is
// no character.
constexpr unsigned kLeads = 0xFE - 0x81 + 1;
constexpr unsigned kTrails = 0xFF - 0x40;  // 0x40 .. 0xFE

std::vector<char16_t> MakePairTable() {
  std::vector<char16_t> table(kLeads * kTrails, 0);
  // Every pair followed by a line break, decoded at once: the line breaks keep the pairs apart
  // whatever a converter makes of one that is no character.
  std::string all;
  all.reserve(table.size() * 3);
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      all.push_back(static_cast<char>(lead));
      all.push_back(static_cast<char>(trail));
      all.push_back('\n');
    }
  }
  const std::optional<std::u16string> units = platform::DecodeCodePage(all, platform::kCodePageGbk);
  if (!units) return table;
  std::size_t index = 0;
  std::size_t start = 0;
  for (std::size_t at = 0; at < units->size() && index < table.size(); ++at) {
    if ((*units)[at] != u'\n') continue;
    const std::u16string_view piece(units->data() + start, at - start);
    // One character, and not what a converter puts for what it cannot read.
    if (piece.size() == 1 && piece[0] != 0xFFFD && piece[0] != 0x1A && piece[0] >= 0x80) table[index] = piece[0];
    ++index;
    start = at + 1;
  }
  if (index != table.size()) std::fill(table.begin(), table.end(), 0);  // the pieces went astray
  return table;
}

const std::vector<char16_t>& PairTable() {
  static const std::vector<char16_t> table = MakePairTable();
  return table;
}

}  // namespace

void AppendGbkForReading(std::string& out, std::string_view gbk) {
  const std::vector<char16_t>& table = PairTable();
  // At most three bytes of UTF-8 per byte read: written in place, then cut to size.
  const std::size_t start = out.size();
  out.resize(start + gbk.size() * 3);
  char* at = out.data() + start;
  auto put = [&at](char32_t c) {
    if (c < 0x800) {
      *at++ = static_cast<char>(0xC0 | (c >> 6));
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
      const unsigned char trail = bytes[pos + 1];
      if (trail >= 0x40 && trail <= 0xFE) {
        if (const char16_t mapped = table[(byte - 0x81) * kTrails + (trail - 0x40)]; mapped != 0) {
          c = mapped;
          length = 2;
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
