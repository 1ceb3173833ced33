// SPDX-License-Identifier: MIT
#include "update/version_extraction.h"

#include "encoding/nul.h"

namespace velmora::update {

std::optional<std::size_t> FindMarker(std::string_view text, std::string_view marker) {
  text = encoding::UpToFirstNul(text);
  std::size_t position = 0;
  while (text.size() - position >= marker.size()) {
    if (text.compare(position, marker.size(), marker) == 0) return position;
    if (static_cast<unsigned char>(text[position]) >= 0x80) {
      // A lead byte with no byte after it is a broken character; nothing can match there.
      if (position + 1 == text.size()) return std::nullopt;
      position += 2;
    } else {
      position += 1;
    }
  }
  return std::nullopt;
}

std::string ExtractBetween(std::string_view text, std::string_view start, std::string_view end) {
  text = encoding::UpToFirstNul(text);
  // A page without the start marker gives the empty version, exactly like a page that could
  // not be fetched: the user is asked whether to upgrade and can look at the page. Taking any
  // other part of the page would put unrelated page text into that question.
  const auto start_at = FindMarker(text, start);
  if (!start_at) return {};
  const std::string_view after_start = text.substr(*start_at + start.size());
  const auto end_at = FindMarker(after_start, end);
  if (!end_at) return {};
  return std::string(after_start.substr(0, *end_at));
}

}  // namespace velmora::update
