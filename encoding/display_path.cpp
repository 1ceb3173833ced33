// SPDX-License-Identifier: MIT
#include "encoding/display_path.h"

#include "encoding/utf8.h"
#include "platform/code_page.h"

namespace velmora::encoding {

std::string DisplayPath(std::string_view native) {
  if (IsWellFormedUtf8(native)) return std::string(native);
  std::string shown;
  shown.reserve(native.size() + native.size() / 2);
  for (std::size_t start = 0;;) {
    const std::size_t slash = native.find('/', start);
    const std::string_view part = native.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (IsWellFormedUtf8(part)) {
      shown += part;
    } else {
      const std::string decoded = platform::GbkToUtf8(part);
      shown += decoded.empty() ? std::string_view("\xEF\xBF\xBD") : std::string_view(decoded);
    }
    if (slash == std::string_view::npos) break;
    shown += '/';
    start = slash + 1;
  }
  return shown;
}

}  // namespace velmora::encoding
