// SPDX-License-Identifier: MIT
#include "encoding/characters.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "encoding/gbk.h"
#include "encoding/utf8.h"
#include "platform/code_page.h"

namespace velmora::encoding {
namespace {

using Byte = unsigned char;

// The pairs of a double-byte code page: index (lead - 0x81) * kTrails + (trail - 0x40).
constexpr unsigned kLeads = 0xFE - 0x81 + 1;
constexpr unsigned kTrails = 0xFF - 0x40;  // 0x40 .. 0xFE

// Decodes `pieces` (each followed by a line break) at once and gives the one character each
// stands for, 0 where a piece is none or more than one. The line breaks keep the pieces apart
// whatever a converter makes of one that is no character.
std::vector<char32_t> DecodePieces(const std::string& pieces, std::size_t count, int code_page) {
  std::vector<char32_t> table(count, 0);
  const std::optional<std::u16string> units = platform::DecodeCodePage(pieces, code_page);
  if (!units) return table;
  std::size_t index = 0;
  std::size_t start = 0;
  for (std::size_t at = 0; at < units->size() && index < count; ++at) {
    if ((*units)[at] != u'\n') continue;
    const std::u16string_view piece(units->data() + start, at - start);
    // One character, and not what a converter puts for what it cannot read.
    if (piece.size() == 1 && piece[0] != 0xFFFD && piece[0] != 0x1A && piece[0] >= 0x80 &&
        (piece[0] < 0xD800 || piece[0] > 0xDFFF)) {
      table[index] = piece[0];
    } else if (piece.size() == 2 && piece[0] >= 0xD800 && piece[0] <= 0xDBFF && piece[1] >= 0xDC00 &&
               piece[1] <= 0xDFFF) {
      table[index] = 0x10000 + ((static_cast<char32_t>(piece[0]) - 0xD800) << 10) + (piece[1] - 0xDC00);
    }
    ++index;
    start = at + 1;
  }
  if (index != count) std::fill(table.begin(), table.end(), 0);  // the pieces went astray
  return table;
}

bool IsPrivateUse(char32_t c) { return (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000; }

std::vector<char32_t> MakePairTable(int code_page) {
  std::string all;
  all.reserve(kLeads * kTrails * 3);
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      all.push_back(static_cast<char>(lead));
      all.push_back(static_cast<char>(trail));
      all.push_back('\n');
    }
  }
  std::vector<char32_t> table = DecodePieces(all, kLeads * kTrails, code_page);
  if (code_page == platform::kCodePageBig5 || code_page == platform::kCodePageBig5Hkscs) {
    // Trail bytes 0x7F-0xA0 follow no lead in Big5; a converter may read such a pair as two
    // characters or one.
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x7F; trail <= 0xA0; ++trail) table[(lead - 0x81) * kTrails + (trail - 0x40)] = 0;
    }
  }
  return table;
}

// The code page's own table, where it has no character for a pair or a private-use one
// completed from its extension: GB18030's pairs for GBK (A2E3 the euro sign), HKSCS's for Big5
// (the Hong Kong characters 嘅 咗 喺, which code page 950 reads as private use).
std::vector<char32_t> MakeExtendedPairTable(int code_page, int extension) {
  std::vector<char32_t> table = MakePairTable(code_page);
  const std::vector<char32_t> more = MakePairTable(extension);
  for (std::size_t i = 0; i < table.size(); ++i) {
    if ((table[i] == 0 || IsPrivateUse(table[i])) && more[i] != 0 && !IsPrivateUse(more[i])) table[i] = more[i];
  }
  return table;
}

// GB18030's four-byte sequences in order: 10 * 126 * 10 per lead byte.
std::uint32_t FourByteIndex(const Byte* p) {
  return ((static_cast<std::uint32_t>(p[0] - 0x81) * 10 + (p[1] - 0x30)) * 126 + (p[2] - 0x81)) * 10 + (p[3] - 0x30);
}
// The sequences of the BMP (0x81308130 to 0x8431A439), and where those beyond it start
// (0x90308130 is U+10000).
constexpr std::uint32_t kBmpFourByteCount = 39420;
constexpr std::uint32_t kSupplementaryStart = (0x90 - 0x81) * 12600;

std::vector<char32_t> MakeFourByteTable() {
  std::string all;
  all.reserve(kBmpFourByteCount * 5);
  for (std::uint32_t index = 0; index < kBmpFourByteCount; ++index) {
    all.push_back(static_cast<char>(0x81 + index / 12600));
    all.push_back(static_cast<char>(0x30 + index / 1260 % 10));
    all.push_back(static_cast<char>(0x81 + index / 10 % 126));
    all.push_back(static_cast<char>(0x30 + index % 10));
    all.push_back('\n');
  }
  return DecodePieces(all, kBmpFourByteCount, platform::kCodePageGb18030);
}

bool IsFourByteSequence(const Byte* p, std::size_t available) {
  return available >= 4 && p[0] >= 0x81 && p[0] <= 0xFE && p[1] >= 0x30 && p[1] <= 0x39 && p[2] >= 0x81 &&
         p[2] <= 0xFE && p[3] >= 0x30 && p[3] <= 0x39;
}

bool IsSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

char32_t Utf16Unit(const Byte* p, bool little_endian) {
  return little_endian ? static_cast<char32_t>(p[0] | (p[1] << 8)) : static_cast<char32_t>((p[0] << 8) | p[1]);
}

Character DoubleByteAt(TextEncoding encoding, std::string_view text, std::size_t pos) {
  const auto* p = reinterpret_cast<const Byte*>(text.data()) + pos;
  const std::size_t available = text.size() - pos;
  if (p[0] < 0x80) return {1, p[0]};
  // Only the code page's lead bytes lead: 0x80 (the euro sign of code page 936) and 0xFF are
  // characters of one byte, so the walk stays in step after them.
  if (!IsLeadByte(p[0])) return {1, encoding == TextEncoding::kGbk && p[0] == 0x80 ? char32_t{0x20AC} : kNoScalar};
  if (available < 2) return {1, kNoScalar};
  if (encoding == TextEncoding::kGbk && IsFourByteSequence(p, available)) return {4, Gb18030FourByteScalar(p)};
  const char32_t c = PairScalar(encoding, p[0], p[1]);
  return {2, c == 0 ? kNoScalar : c};
}

Character Utf16At(std::string_view text, std::size_t pos, bool little_endian) {
  const auto* p = reinterpret_cast<const Byte*>(text.data()) + pos;
  const std::size_t available = text.size() - pos;
  if (available < 2) return {1, kNoScalar};
  const char32_t unit = Utf16Unit(p, little_endian);
  if (!IsSurrogate(unit)) return {2, unit};
  if (unit >= 0xDC00 || available < 4) return {2, kNoScalar};
  const char32_t low = Utf16Unit(p + 2, little_endian);
  if (low < 0xDC00 || low > 0xDFFF) return {2, kNoScalar};
  return {4, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)};
}

void AppendUtf16Unit(std::string& out, char32_t unit, bool little_endian) {
  const char high = static_cast<char>(unit >> 8);
  const char low = static_cast<char>(unit & 0xFF);
  out.push_back(little_endian ? low : high);
  out.push_back(little_endian ? high : low);
}

// GBK or Big5: the code page's own form of the text when it holds all of it; otherwise each
// character in the code page's form or, where it has none, its extension's (a GB18030 pair or
// four bytes; an HKSCS pair). The bytes must read back as the text in the walk, so that a text
// is looked for only in the form the walk, the patterns and the preview read as it.
std::optional<std::string> EncodeDoubleByte(std::string_view utf8, TextEncoding encoding) {
  const bool gbk = encoding == TextEncoding::kGbk;
  const int code_page = gbk ? platform::kCodePageGbk : platform::kCodePageBig5;
  const int extension = gbk ? platform::kCodePageGb18030 : platform::kCodePageBig5Hkscs;
  const std::optional<std::u16string> units = platform::DecodeCodePage(utf8, platform::kCodePageUtf8);
  if (!units) return std::nullopt;
  std::optional<std::string> out = platform::EncodeCodePageExact(*units, code_page);
  if (!out) {
    out.emplace();
    for (std::size_t at = 0; at < units->size();) {
      const bool pair = IsSurrogate((*units)[at]) && at + 1 < units->size();
      const std::u16string_view character(units->data() + at, pair ? 2 : 1);
      std::optional<std::string> bytes = platform::EncodeCodePageExact(character, code_page);
      if (!bytes) bytes = platform::EncodeCodePageExact(character, extension);
      if (!bytes) return std::nullopt;
      out->append(*bytes);
      at += character.size();
    }
  }
  std::size_t read = 0;
  for (std::size_t pos = 0; pos < out->size();) {
    const Character c = CharacterAt(encoding, *out, pos);
    if (!c.well_formed() || read >= utf8.size() || DecodeUtf8(utf8, read) != c.scalar) return std::nullopt;
    pos += c.length;
  }
  if (read != utf8.size()) return std::nullopt;
  return out;
}

}  // namespace

char16_t DoubleByteCharacter(TextEncoding encoding, unsigned char lead, unsigned char trail) {
  if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE) return 0;
  const std::size_t index = (lead - 0x81) * kTrails + (trail - 0x40);
  if (encoding == TextEncoding::kBig5) {
    static const std::vector<char32_t> big5 = MakePairTable(platform::kCodePageBig5);
    return big5[index] > 0xFFFF ? 0 : static_cast<char16_t>(big5[index]);
  }
  static const std::vector<char32_t> gbk = MakePairTable(platform::kCodePageGbk);
  return gbk[index] > 0xFFFF ? 0 : static_cast<char16_t>(gbk[index]);
}

char32_t PairScalar(TextEncoding encoding, unsigned char lead, unsigned char trail) {
  if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE) return 0;
  const std::size_t index = (lead - 0x81) * kTrails + (trail - 0x40);
  if (encoding == TextEncoding::kBig5) {
    static const std::vector<char32_t> big5 =
        MakeExtendedPairTable(platform::kCodePageBig5, platform::kCodePageBig5Hkscs);
    return big5[index];
  }
  static const std::vector<char32_t> gbk = MakeExtendedPairTable(platform::kCodePageGbk, platform::kCodePageGb18030);
  return gbk[index];
}

char32_t Gb18030FourByteScalar(const unsigned char* p) {
  if (!IsFourByteSequence(p, 4)) return kNoScalar;
  const std::uint32_t index = FourByteIndex(p);
  if (index < kBmpFourByteCount) {
    static const std::vector<char32_t> table = MakeFourByteTable();
    return table[index] == 0 ? kNoScalar : table[index];
  }
  if (index < kSupplementaryStart) return kNoScalar;
  const char32_t scalar = 0x10000 + (index - kSupplementaryStart);
  return scalar <= 0x10FFFF ? scalar : kNoScalar;
}

Character CharacterAt(TextEncoding encoding, std::string_view text, std::size_t pos) {
  switch (encoding) {
    case TextEncoding::kGbk:
    case TextEncoding::kBig5:
      return DoubleByteAt(encoding, text, pos);
    case TextEncoding::kUtf8: {
      std::size_t next = pos;
      const std::size_t length = Utf8SequenceLength(text, pos);
      if (length == 0) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
        return {NextUtf8Unit(p + pos, p + text.size()).length, kNoScalar};
      }
      const char32_t scalar = DecodeUtf8(text, next);
      return {length, scalar};
    }
    case TextEncoding::kUtf16Le:
      return Utf16At(text, pos, /*little_endian=*/true);
    case TextEncoding::kUtf16Be:
      return Utf16At(text, pos, /*little_endian=*/false);
  }
  return {1, kNoScalar};
}

std::optional<std::string> EncodeExact(std::string_view utf8, TextEncoding encoding) {
  if (!IsWellFormedUtf8(utf8)) return std::nullopt;
  switch (encoding) {
    case TextEncoding::kUtf8:
      return std::string(utf8);
    case TextEncoding::kGbk:
    case TextEncoding::kBig5:
      return EncodeDoubleByte(utf8, encoding);
    case TextEncoding::kUtf16Le:
    case TextEncoding::kUtf16Be: {
      const bool little_endian = encoding == TextEncoding::kUtf16Le;
      std::string out;
      out.reserve(utf8.size() * 2);
      for (std::size_t pos = 0; pos < utf8.size();) {
        const char32_t c = DecodeUtf8(utf8, pos);
        if (c >= 0x10000) {
          AppendUtf16Unit(out, 0xD800 + ((c - 0x10000) >> 10), little_endian);
          AppendUtf16Unit(out, 0xDC00 + ((c - 0x10000) & 0x3FF), little_endian);
        } else {
          AppendUtf16Unit(out, c, little_endian);
        }
      }
      return out;
    }
  }
  return std::nullopt;
}

void AppendAsUtf8(std::string& out, std::string_view text, TextEncoding encoding) {
  if (encoding == TextEncoding::kUtf8) {
    for (std::size_t pos = 0; pos < text.size();) AppendUtf8(out, DecodeUtf8(text, pos));
    return;
  }
  if (encoding == TextEncoding::kGbk) {
    AppendGbkForReading(out, text);
    return;
  }
  out.reserve(out.size() + text.size() * 3 / 2);
  for (std::size_t pos = 0; pos < text.size();) {
    const Character c = CharacterAt(encoding, text, pos);
    if (c.well_formed()) {
      AppendUtf8(out, c.scalar);
      pos += c.length;
    } else {
      AppendUtf8(out, kReplacementCharacter);
      // A pair that is none is read again from its second byte, which may be ASCII.
      pos += encoding == TextEncoding::kBig5 ? 1 : c.length;
    }
  }
}

}  // namespace velmora::encoding
