// SPDX-License-Identifier: MIT
// Which files of a folder are chapters, by name (velmora-batch --include GLOB, repeatable).
//
// A glob is matched against a whole file name, character by character. The name is read
// as UTF-8 when it is valid UTF-8 and as GBK otherwise, and so is the glob; both are then
// compared as Unicode characters, so one glob matches the same name in either encoding
// (a folder unpacked from a Windows archive keeps GBK names). A name byte that GBK cannot
// decode matches only `?` and `*`.
//  - `*` matches any run of characters, also an empty one; `?` exactly one character.
//  - `[...]` one character of the set: characters and ranges such as `a-z` or `一-龥` (by
//    code point); `[!...]` or `[^...]` one character not in it. A `]` first in the set
//    and a `-` first or last are members.
//  - `\` makes the next character literal: `\[`, `\*`, `\\`; a final `\` is itself.
//  - As in the shell, a name that starts with "." is matched only by a glob that starts
//    with a literal ".": `*.txt` leaves out macOS's "._01.txt" companions.
//  - `{a,b}` stands for each of its comma-separated parts, as in the shell: `*.{txt,text}`
//    is `*.txt` or `*.text`; braces nest, and a brace without a comma is itself (`\{` too).
//  - Matching is exact and case-sensitive, as names are on Linux: `*.txt` does not take
//    "01.TXT". Parsed with `ignore_case` (--include-nocase), Latin letters match in either
//    case, ASCII and full-width alike.
// Parse errors: an empty glob; a "/" (globs match names, not paths); an unclosed `[`
// (write `\[` for a bracket); a backwards range such as `z-a`; bytes that are neither
// UTF-8 nor GBK text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace velmora::cli {

class IncludeGlob {
 public:
  // The glob, or the error (its text in UTF-8) saying why the pattern is none.
  static platform::Result<IncludeGlob> Parse(std::string_view pattern, bool ignore_case = false);

  bool Matches(std::string_view name) const;
  bool Matches(std::u32string_view name) const;  // a name already decoded (NameCharacters)

  const std::string& pattern() const { return pattern_; }

 private:
  struct Range {
    char32_t low, high;
  };
  struct Token {
    enum class Kind { kLiteral, kAny, kStar, kSet } kind = Kind::kLiteral;
    char32_t literal = 0;
    bool negated = false;
    std::vector<Range> set;
    bool MatchesOne(char32_t c) const;
  };

  // One glob without braces as tokens, or the refusal (code 0) saying why it is none.
  static platform::Result<std::vector<Token>> Tokenize(std::u32string_view chars);
  bool Matches(const std::vector<Token>& tokens, std::u32string_view name) const;

  std::string pattern_;
  bool ignore_case_ = false;
  std::vector<std::vector<Token>> alternatives_;  // the braces expanded
};

// A name's characters: UTF-8 when it is valid UTF-8, GBK otherwise.
std::u32string NameCharacters(std::string_view name);

// All the --include globs of a run: a name is a chapter when any glob matches it, or
// always when there are none (every file of a folder is a chapter, as in the window).
class IncludeFilter {
 public:
  void Add(IncludeGlob glob) { globs_.push_back(std::move(glob)); }
  bool empty() const { return globs_.empty(); }
  bool Accepts(std::string_view name) const;

 private:
  std::vector<IncludeGlob> globs_;
};

}  // namespace velmora::cli
