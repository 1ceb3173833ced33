// SPDX-License-Identifier: MIT
// Turning the fetched update page (UTF-8 bytes) into a GBK text, by way of UTF-16.
#pragma once

#include <string>
#include <string_view>

#include "platform/code_page.h"

namespace velmora::update {

// The page body as a GBK text: the bytes up to the first zero byte (all of them when none
// is zero), read as UTF-8 and written in code page 936. A character GBK lacks becomes '?',
// and so does a byte that is not valid UTF-8. An empty body gives the empty text.
// E4 B8 AD E6 96 87 ("中文" in UTF-8) gives D6 D0 CE C4.
std::string PageBytesToText(std::string_view body);

// `text` in `code_page` to UTF-16 code units as a byte block: two bytes a unit, low byte
// first, always ending in one zero unit, so the empty text gives two zero bytes. The text
// ends at its first zero byte. A code page the program does not know gives an empty block.
std::string MultiByteToUtf16(std::string_view text, int code_page = platform::kCodePageUtf8);

// UTF-16 code units (a byte block as MultiByteToUtf16 gives it) to a text in `code_page`.
// The units end at the first zero unit, or at the end of the block; an odd last byte is not
// a unit and is ignored. A character the code page cannot represent, and a lone surrogate,
// becomes '?'. An empty block or an unknown code page gives the empty text.
std::string Utf16ToMultiByte(std::string_view units, int code_page);

}  // namespace velmora::update
