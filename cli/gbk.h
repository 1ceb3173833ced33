// GBK text that must come through exactly: decoded only when every character maps to
// Unicode and back to the same bytes (the code-page layer substitutes silently otherwise).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::cli {

// The UTF-8 form of `gbk`, or nothing when some bytes are not GBK text: a lead byte
// without a valid second byte (a control character, 0x7F, or nothing at the end). The
// code page is the Windows table, where 0x80 and 0xFF are characters of their own.
std::optional<std::string> GbkToUtf8Exact(std::string_view gbk);

// Where the first character of `gbk` that is not GBK text starts, and its bytes (one, or
// two for a pair); `gbk.size()` and an empty view when there is none.
struct GbkFault {
  std::size_t offset = 0;
  std::string_view bytes;
};
GbkFault FirstGbkFault(std::string_view gbk);

}  // namespace velmora::cli
