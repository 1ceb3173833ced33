// The NUL byte, which no text holds.
#pragma once

#include <cstring>
#include <string_view>

namespace velmora::encoding {

// A text ends at its first NUL byte: what comes before it (all of `bytes` when none is
// NUL). A fetched page, a chosen path and a chapter read as a text are taken so.
inline std::string_view UpToFirstNul(std::string_view bytes) { return bytes.substr(0, bytes.find('\0')); }

// Whether `bytes` hold a NUL byte. A chapter that does is no text in a code page built on
// single bytes (it is UTF-16, or a picture) and is left untouched.
inline bool HoldsNul(std::string_view bytes) {
  return !bytes.empty() && std::memchr(bytes.data(), '\0', bytes.size()) != nullptr;
}

}  // namespace velmora::encoding
