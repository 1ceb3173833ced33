// SPDX-License-Identifier: MIT
#include "cli/occurrence_preview.h"

#include <algorithm>
#include <numeric>

#include "encoding/characters.h"
#include "encoding/utf8.h"

namespace velmora::cli {
namespace {

using encoding::AppendUtf8;
using encoding::DecodeUtf8;
using encoding::kReplacementCharacter;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kEllipsis = "…";
constexpr std::string_view kLineBreakSign = "↵";

bool IsBreak(char c) { return c == '\n' || c == '\r'; }

// The bytes of the character at text[pos] by the walk; a lead byte before a line break is
// a character of its own, so that every line break is seen.
std::size_t CharacterLength(std::string_view text, std::size_t pos, text::CharWalk walk) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return 1;
  // Only the code page's lead bytes lead: a 0x80 or 0xFF is a character of its own.
  if (walk != text::CharWalk::kUtf8) {
    return encoding::IsLeadByte(lead) && pos + 1 < text.size() && !IsBreak(text[pos + 1]) ? 2 : 1;
  }
  std::size_t end = pos + 1;
  while (end < text.size() && end < pos + 4 && encoding::IsUtf8ContinuationByte(text[end])) ++end;
  return end - pos;
}

// `bytes` (in the text's encoding) as printable UTF-8 on one line.
std::string Printable(std::string_view bytes, text::CharWalk walk) {
  std::string read;
  if (walk != text::CharWalk::kUtf8) encoding::AppendAsUtf8(read, bytes, walk);
  const std::string_view converted = walk != text::CharWalk::kUtf8 ? std::string_view(read) : bytes;
  std::string out;
  out.reserve(converted.size());
  for (std::size_t pos = 0; pos < converted.size();) {
    const char32_t c = DecodeUtf8(converted, pos);
    if (c == '\r' && pos < converted.size() && converted[pos] == '\n') continue;  // CR LF is one break
    if (c == '\n' || c == '\r') {
      out += kLineBreakSign;
    } else if (c == '\t') {
      out.push_back(' ');
    } else if (c < 0x20) {
      AppendUtf8(out, 0x2400 + c);  // ␀ … ␟
    } else if (c == 0x7F) {
      AppendUtf8(out, 0x2421);  // ␡
    } else if (c >= 0x80 && c <= 0x9F) {
      AppendUtf8(out, kReplacementCharacter);  // C1 controls, which some terminals obey
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

}  // namespace

std::vector<OccurrencePreview> PreviewOccurrences(std::string_view text, text::CharWalk walk,
                                                  std::span<const Occurrence> occurrences, std::size_t context) {
  std::vector<std::size_t> order(occurrences.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return occurrences[a].offset < occurrences[b].offset; });

  // One walk over the text up to each occurrence in turn, keeping the starts of the last
  // context + 1 characters since the last line break.
  const std::size_t first = walk == text::CharWalk::kUtf8 && text.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
  std::size_t pos = first;
  std::size_t line = 1;
  std::vector<std::size_t> ring(context + 1);
  std::size_t in_line = 0;  // characters since the last line break

  std::vector<OccurrencePreview> previews(occurrences.size());
  for (std::size_t index : order) {
    const std::size_t offset = std::min(occurrences[index].offset, text.size());
    const std::size_t end = offset + std::min(occurrences[index].length, text.size() - offset);
    // Straight to the occurrence's own line: the lines before it are only counted. The byte
    // after a line break starts a character, since the walk never takes a break into one.
    for (std::size_t k = offset; k > pos; --k) {
      if (IsBreak(text[k - 1])) {
        line += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(pos),
                                                    text.begin() + static_cast<std::ptrdiff_t>(k), '\n'));
        pos = k;
        in_line = 0;
        break;
      }
    }
    while (pos < offset) {
      if (text[pos] == '\n') ++line;
      if (IsBreak(text[pos])) {
        in_line = 0;
        ++pos;
        continue;
      }
      ring[in_line % ring.size()] = pos;
      ++in_line;
      pos += CharacterLength(text, pos, walk);
    }
    OccurrencePreview& preview = previews[index];
    preview.line = line;

    // Every character kept in the ring starts before the occurrence: the walk stops at the
    // first character that does not.
    const std::size_t kept = std::min(in_line, context);
    const std::size_t before_start = kept > 0 ? ring[(in_line - kept) % ring.size()] : offset;
    preview.cut_before = in_line > kept;
    preview.before = Printable(text.substr(before_start, offset - before_start), walk);
    preview.match = Printable(text.substr(offset, end - offset), walk);

    std::size_t after_end = end;
    for (std::size_t count = 0; after_end < text.size() && !IsBreak(text[after_end]); ++count) {
      if (count == context) {
        preview.cut_after = true;
        break;
      }
      after_end += CharacterLength(text, after_end, walk);
    }
    preview.after = Printable(text.substr(end, after_end - end), walk);
  }
  return previews;
}

std::string Snippet(const OccurrencePreview& preview) {
  std::string out;
  if (preview.cut_before) out += kEllipsis;
  out += preview.before;
  out += preview.match;
  out += preview.after;
  if (preview.cut_after) out += kEllipsis;
  return out;
}

}  // namespace velmora::cli
