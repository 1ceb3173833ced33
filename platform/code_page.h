// SPDX-License-Identifier: MIT
// Conversion between the code pages the program meets (65001 UTF-8, 936 GBK, 950 Big5,
// 951 Big5-HKSCS, 54936 GB18030) and UTF-16, with the semantics of the classic desktop calls: a character the
// target code page cannot represent becomes '?'. And the one character class the program asks
// the platform's character tables for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

inline constexpr int kCodePageUtf8 = 65001;
inline constexpr int kCodePageGbk = 936;
// Traditional Chinese: the Windows table of Big5.
inline constexpr int kCodePageBig5 = 950;
// GBK with four-byte sequences for the rest of Unicode; read for those sequences only.
inline constexpr int kCodePageGb18030 = 54936;
// Big5 with the Hong Kong supplementary characters; read for the pairs code page 950 leaves
// without a character (or with a private-use one). A platform without its table answers
// nullopt, and those pairs stay unread there.
inline constexpr int kCodePageBig5Hkscs = 951;

// Bytes in `code_page` to UTF-16 code units. Unknown code page: nullopt.
std::optional<std::u16string> DecodeCodePage(std::string_view bytes, int code_page);

// UTF-16 code units to bytes in `code_page`; unmappable characters become '?', the
// invisible ones too (a zero width space, a soft hyphen, ...). Unknown code page: nullopt.
std::optional<std::string> EncodeCodePage(std::u16string_view units, int code_page);

// UTF-16 to bytes in `code_page`, failing (nullopt) instead of substituting when a
// character cannot be represented, an invisible one as much as any other. For texts that
// must match exactly or not at all.
std::optional<std::string> EncodeCodePageExact(std::u16string_view units, int code_page);

// Shorthands for the conversions the program makes most.
std::optional<std::string> Utf8ToGbkExact(std::string_view utf8);
std::string GbkToUtf8(std::string_view gbk);

// Whether `code_point` is a letter of any script (a hanzi among them) or a decimal digit, as
// the platform's character tables have it. Not for surrogates or values beyond U+10FFFF.
bool IsLetterOrDigit(char32_t code_point);

}  // namespace velmora::platform
