// SPDX-License-Identifier: MIT
// Ads kept in a file, one per line (velmora-batch --ad-file).
//
// The file is UTF-8, with or without a byte-order mark, or GBK, decided exactly as a
// chapter's encoding is (encoding/detection.h): a short GBK file that happens to be
// well-formed UTF-8 (GBK "谢谢" is D0 BB D0 BB) is GBK, as the chapters it is meant for are.
// A file a chapter would be left alone for (UTF-8 beside GBK) is read as UTF-8, its other
// lines reported; comment lines take no part in that choice. Then, line by line
// (1-based numbers):
//  - lines end in LF or CR LF; a CR as the very last byte ends the last line too;
//  - blank lines are skipped: empty ones and ones of whitespace only (spaces, tabs,
//    ideographic spaces U+3000, no-break spaces), since an ad of whitespace would delete
//    every space of every chapter;
//  - a line that starts with "#" is a comment, whatever bytes follow (a path written in the
//    bytes that name a folder, GBK in a UTF-8 file, is no fault);
//  - a line that starts and ends with "/" is a pattern ad: what lies between the slashes,
//    as it is, is a regular expression (text/pattern_ad.h), such as /笔趣阁 www\.\w+\.com/;
//  - every other line is one ad, byte for byte after decoding: nothing is trimmed, as with
//    an ad typed on the command line;
//  - in an ad, "\n" is a line break (the cleaner follows each chapter's own line breaks),
//    "\\" one backslash (so "\\n" is a backslash and an n), and "\#" and "\/" are "#" and
//    "/", for an ad that starts with one of them; "\u" and four hexadecimal digits is
//    that character (U+200B as "\u200b"), for one that cannot be seen.
// Errors, each with its line:
//  - bytes that are not text in the file's encoding (shown in hex);
//  - a NUL byte (the file is not text; reading stops there);
//  - a CR that does not end its line;
//  - a backslash before anything but "n", "#", "/", "u" or another backslash, or at the end
//    of the line, rather than guessing what was meant; "\u" without four hexadecimal digits,
//    or with those of U+0000 or of a surrogate;
//  - a line that starts with "/" but does not end with one, or holds nothing between them;
//  - a pattern that does not compile, with the position in it, or that matches the empty
//    string;
//  - an ad of line breaks and whitespace only (such as "\n"): it would join or empty the
//    lines of every chapter;
//  - a UTF-16 file (its byte-order mark), reported once on line 1.
// At most kMaxAdFileErrors are reported; the caller uses none of the ads when any is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/chapter_cleaner.h"

namespace velmora::cli {

inline constexpr std::size_t kMaxAdFileErrors = 10;
// The largest ad file read: far more than any list of ads, and little enough to hold in any
// memory. A larger one (or a device such as /dev/zero that never ends) is refused, read no
// further.
inline constexpr std::size_t kMaxAdFileBytes = std::size_t{16} << 20;

struct AdFileError {
  std::size_t line = 0;  // 1-based
  std::string message;   // UTF-8, without the file name or line number
};

struct AdFile {
  std::vector<std::string> ads;     // UTF-8, in file order; LF between the lines of a multi-line ad
  std::vector<text::AdKind> kinds;  // of each ad
  std::vector<AdFileError> errors;
  encoding::ChapterEncoding encoding = encoding::ChapterEncoding::kGbk;
};

AdFile ParseAdFile(std::string_view bytes);

// The ad-file line that gives `ad` back: each backslash doubled, each line break (LF or
// CR LF) written as "\n", a "#" or "/" at the start escaped, and each character that shows
// as nothing or as a plain space (controls, U+00A0, U+200B and their kin) written as "\u"
// and its number, so that two ads that differ by one do not look alike.
// ParseAdFile(AdFileLine(ad)) gives `ad` with LF line breaks.
std::string AdFileLine(std::string_view ad);

// The ad-file line of a pattern ad: the pattern between slashes.
std::string PatternAdFileLine(std::string_view pattern);

}  // namespace velmora::cli
