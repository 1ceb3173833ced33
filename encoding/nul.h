// SPDX-License-Identifier: MIT
// The NUL character, which no text holds: a NUL byte, or in UTF-16 a NUL code unit.
#pragma once

#include <cstring>
#include <string_view>

namespace velmora::encoding {

// A text ends at its first NUL byte: what comes before it (all of `bytes` when none is
// NUL). A fetched page, a chosen path and a chapter read as a text are taken so.
inline std::string_view UpToFirstNul(std::string_view bytes) { return bytes.substr(0, bytes.find('\0')); }

// Whether `bytes` hold a NUL byte. A chapter that does is no text in a code page built on
// single bytes (it is UTF-16 without a byte-order mark, or a picture).
inline bool HoldsNul(std::string_view bytes) {
  return !bytes.empty() && std::memchr(bytes.data(), '\0', bytes.size()) != nullptr;
}

// Whether a chapter's text holds a NUL character: after a UTF-16 byte-order mark (FF FE or
// FE FF), a code unit of two zero bytes; otherwise a NUL byte. A chapter that does is no text
// and is left untouched.
inline bool HoldsNulCharacter(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      if (bytes[i] == '\0' && bytes[i + 1] == '\0') return true;
    }
    return false;
  }
  return HoldsNul(bytes);
}

}  // namespace velmora::encoding
