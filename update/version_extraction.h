// SPDX-License-Identifier: MIT
// Cutting the newest version out of the update page's text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::update {

// The 0-based offset of the first occurrence of `marker` in the GBK `text`, walking it
// character by character: a byte of 0x80 or above and the byte after it are one character,
// so a match never starts on a character's second byte. A lead byte that is the text's last
// byte ends the walk. The comparison is exact and case-sensitive. An empty marker occurs at
// 0, even in the empty text. The text ends at its first zero byte.
std::optional<std::size_t> FindMarker(std::string_view text, std::string_view marker);

// The bytes after the first occurrence of `start` up to the first occurrence of `end` after
// it. Empty when the text is empty, when `start` does not occur, when `end` does not occur
// after it, or when `end` follows `start` directly. Only the first `start` counts: with
// "Velmora v1.04 x Velmora v1.05 " and the markers "Velmora " and " " the result is "v1.04".
// Line breaks and full-width spaces do not end the result when `end` is " ".
std::string ExtractBetween(std::string_view text, std::string_view start, std::string_view end);

}  // namespace velmora::update
