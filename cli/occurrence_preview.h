// SPDX-License-Identifier: MIT
// The preview of a dry run: each occurrence that would be replaced, on one line, with its
// line number and some context (velmora-batch --dry-run).
//
// PreviewOccurrences takes a chapter's text after its width conversion, in the chapter's
// own encoding, with the walk that splits it into characters (GBK or UTF-8), and the
// occurrences found in it. Per occurrence, in the order given:
//  - `line`: 1-based; every LF starts a line (a lone CR does not);
//  - `before` and `after`: up to `context` characters on each side, cut on character
//    boundaries, never past a line break (LF or CR) or the byte-order mark at the start
//    of a UTF-8 text; `cut_before` / `cut_after` say that the line goes on beyond them;
//  - `match`: the occurrence itself; line breaks inside it (a multi-line ad) show as "↵".
// All three are UTF-8 (GBK converted) and printable on one line: a tab shows as a space,
// other control characters as their Unicode control pictures ("␛" for ESC), so that a
// chapter cannot move the cursor or recolour the terminal, and bytes that are not text as
// U+FFFD. Occurrences may come in any order and may overlap; parts beyond the end of the
// text are cut off. A lead byte right before an LF is a character of its own here, as a
// text editor shows it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_transforms.h"

namespace velmora::cli {

inline constexpr std::size_t kPreviewContext = 20;

struct Occurrence {
  std::size_t offset = 0;  // bytes from the start of the text
  std::size_t length = 0;  // bytes
};

struct OccurrencePreview {
  std::size_t line = 0;
  std::string before, match, after;
  bool cut_before = false;
  bool cut_after = false;
};

std::vector<OccurrencePreview> PreviewOccurrences(std::string_view text, text::CharWalk walk,
                                                  std::span<const Occurrence> occurrences,
                                                  std::size_t context = kPreviewContext);

// The one-line snippet: "…" where the context was cut, then before, match and after:
// "…前文【广告】后文…".
std::string Snippet(const OccurrencePreview& preview);

}  // namespace velmora::cli
