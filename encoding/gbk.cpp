#include "encoding/gbk.h"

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
