// SPDX-License-Identifier: MIT
#include "update/page_text.h"

#include <cstddef>

#include "encoding/nul.h"

namespace velmora::update {
using encoding::UpToFirstNul;

std::string PageBytesToText(std::string_view body) {
  return Utf16ToMultiByte(MultiByteToUtf16(UpToFirstNul(body)), platform::kCodePageGbk);
}

std::string MultiByteToUtf16(std::string_view text, int code_page) {
  const auto units = platform::DecodeCodePage(UpToFirstNul(text), code_page);
  if (!units) return {};
  std::string block;
  block.reserve((units->size() + 1) * 2);
  for (const char16_t unit : *units) {
    block.push_back(static_cast<char>(unit & 0xFF));
    block.push_back(static_cast<char>(unit >> 8));
  }
  block.append(2, '\0');
  return block;
}

std::string Utf16ToMultiByte(std::string_view units, int code_page) {
  std::u16string decoded;
  decoded.reserve(units.size() / 2);
  for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
    const auto low = static_cast<unsigned char>(units[i]);
    const auto high = static_cast<unsigned char>(units[i + 1]);
    const auto unit = static_cast<char16_t>(low | (high << 8));
    if (unit == 0) break;
    decoded.push_back(unit);
  }
  return platform::EncodeCodePage(decoded, code_page).value_or(std::string());
}

}  // namespace velmora::update
