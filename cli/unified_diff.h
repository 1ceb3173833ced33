// SPDX-License-Identifier: MIT
// A chapter's old and new text as a unified diff (velmora-batch --diff).
//
// Lines end in LF and keep it (a CR before it stays part of the line); a last line without
// LF differs from the same line with one and is followed by "\ No newline at end of file"
// wherever it is printed. The output is the standard form:
//   --- OLD_LABEL
//   +++ NEW_LABEL
//   @@ -a,b +c,d @@      (",1" left out; an empty range gives the line before it, ",0")
// then the hunk's lines, each after " ", "-" or "+", with `context` unchanged lines around
// each change; changes whose contexts meet or overlap share one hunk, and within a change
// the removed lines come before the added ones. Equal texts give the empty string.
//
// The line sequences are compared with Myers' O(ND) algorithm in linear space (its
// middle-snake bisection), after the common start and end are set aside and lines that
// occur on one side only are taken as changed (they can never be matched, and a width
// conversion changes most lines of a chapter, so D is large exactly when this leaves
// little to compare). The result is a shortest edit script: a megabyte chapter costs
// milliseconds when few lines change or when almost all do.
//
// The bytes are copied as they are: give the texts as UTF-8 (GBK converted first) for a
// terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::cli {

inline constexpr std::size_t kDiffContext = 3;

// A file name as the "---" and "+++" lines give it: as it is, unless it holds a control
// character (a tab or a line break would end the name) or starts with '"'; then in double
// quotes with the escapes of GNU diff (\t \n \\ \" and the rest, every other byte that is no
// printable ASCII as three octal digits), which patch reads back.
std::string DiffFileName(std::string_view name);

std::string UnifiedDiff(std::string_view old_text, std::string_view new_text, std::string_view old_label,
                        std::string_view new_label, std::size_t context = kDiffContext);

}  // namespace velmora::cli
