// SPDX-License-Identifier: MIT
#include "cli/include_glob.h"

#include <utility>

#include "encoding/gbk.h"
#include "encoding/utf8.h"
#include "platform/code_page.h"
#include "platform/messages.h"

namespace velmora::cli {
namespace {

using encoding::AppendUtf8;
using encoding::DecodeUtf8;
using encoding::GbkToUtf8Exact;
using encoding::IsWellFormedUtf8;

std::u32string Utf8Characters(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  // `reserve` uses the byte count as an upper bound, because every character takes at least one
  // byte.
  for (std::size_t pos = 0; pos < utf8.size();) out.push_back(DecodeUtf8(utf8, pos));
  return out;
}

std::u32string FromUtf16(std::u16string_view units) {
  std::u32string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600. Any unpaired unit is kept as its own value.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      out.push_back(unit);
    }
  }
  return out;
}

// A single character as UTF-8, for use in error messages.
std::string Describe(char32_t c) {
  std::string out;
  AppendUtf8(out, c);
  return out;
}

// The other case of a Latin letter, ASCII or full-width; any other character itself.
char32_t OtherCase(char32_t c) {
  // ASCII and full-width Latin letters both sit 0x20 apart between their cases: 'a' (0x61) becomes
  // 'A' (0x41), and U+FF41 becomes U+FF21.
  if ((c >= 'a' && c <= 'z') || (c >= 0xFF41 && c <= 0xFF5A)) return c - 0x20;
  if ((c >= 'A' && c <= 'Z') || (c >= 0xFF21 && c <= 0xFF3A)) return c + 0x20;
  return c;
}

// The count is checked before each alternative is added, so at most 256 come out of one pattern.
constexpr std::size_t kMaxAlternatives = 256;

// The globs `chars` stands for, its braces expanded as the shell does: "*.{txt,TXT}" is
// "*.txt" and "*.TXT"; nested braces and several in a row multiply. A brace escaped with
// a backslash, inside [...], or without a comma at its own level is itself.
// Each is added to `out`; the refusal (code 0) when they would be too many.
platform::Result<void> ExpandBraces(const std::u32string& chars, std::vector<std::u32string>& out) {
  std::size_t open = std::u32string::npos;
  std::size_t close = std::u32string::npos;
  std::vector<std::size_t> commas;
  for (std::size_t i = 0; i < chars.size() && close == std::u32string::npos; ++i) {
    const char32_t c = chars[i];
    if (c == '\\') {
      // Skips the escaped character, so "\{" never opens a group and "\," never separates
      // alternatives.
      ++i;
    } else if (c == '[') {
      // Skip the set as the tokenizer reads it: a "]" first is a member.
      std::size_t j = i + 1;
      // A "!" or "^" right after "[" negates the set; a "]" right after that is a member, not the
      // set's end, which is how Tokenize reads it too.
      if (j < chars.size() && (chars[j] == '!' || chars[j] == '^')) ++j;
      if (j < chars.size() && chars[j] == ']') ++j;
      while (j < chars.size() && chars[j] != ']') j += chars[j] == '\\' ? 2 : 1;
      // An unclosed "[" does not move `i`, so the scan continues with the character after it, and
      // a later brace can still be expanded.
      if (j < chars.size()) i = j;
    } else if (c == '{') {
      // The first brace whose group has a comma at its own level.
      std::size_t depth = 0;
      // Only commas at depth 0 are collected; the commas of inner groups are left for the
      // recursive calls.
      std::vector<std::size_t> found;
      std::size_t j = i + 1;
      for (; j < chars.size(); ++j) {
        if (chars[j] == '\\') {
          ++j;
        } else if (chars[j] == '{') {
          ++depth;
        } else if (chars[j] == '}') {
          if (depth == 0) break;
          --depth;
        } else if (chars[j] == ',' && depth == 0) {
          found.push_back(j);
        }
      }
      // A group without a top-level comma, or with no closing brace, stays as it is, and the scan
      // goes on from the next character. So "{a{b,c}}" expands its inner group into "{ab}" and
      // "{ac}".
      if (j < chars.size() && !found.empty()) {
        open = i;
        close = j;
        commas = std::move(found);
      }
    }
  }
  if (close == std::u32string::npos) {
    if (out.size() >= kMaxAlternatives) {
      return platform::Error{0,
                             _("the braces stand for more than ") + std::to_string(kMaxAlternatives) + _(" patterns")};
    }
    out.push_back(chars);
    return {};
  }
  const std::u32string before = chars.substr(0, open);
  const std::u32string after = chars.substr(close + 1);
  std::size_t from = open + 1;
  // Adding the closing brace as a last separator makes the final alternative run up to it, like
  // the others.
  commas.push_back(close);
  for (const std::size_t comma : commas) {
    // Each alternative, with the text before and after the group, is expanded again, so later
    // groups multiply: "a{b,c}d{e,f}" gives "abde", "abdf", "acde", "acdf".
    if (platform::Result<void> expanded = ExpandBraces(before + chars.substr(from, comma - from) + after, out);
        !expanded) {
      return expanded;
    }
    from = comma + 1;
  }
  return {};
}

}  // namespace

std::u32string NameCharacters(std::string_view name) {
  // Well-formed UTF-8 is read directly. Other names are tried as GBK through the platform's code
  // page, and decoded as UTF-8 anyway when that fails.
  if (IsWellFormedUtf8(name)) return Utf8Characters(name);
  const auto units = velmora::platform::DecodeCodePage(name, velmora::platform::kCodePageGbk);
  return units ? FromUtf16(*units) : Utf8Characters(name);
}

bool IncludeGlob::Token::MatchesOne(char32_t c) const {
  switch (kind) {
    case Kind::kLiteral:
      return c == literal;
    case Kind::kAny:
      return true;
    case Kind::kSet: {
      bool member = false;
      // The character is a member when it falls in any range; a single character is stored as the
      // range from it to itself.
      for (const Range& range : set) member = member || (c >= range.low && c <= range.high);
      // A negated set matches exactly the characters that are not members.
      return member != negated;
    }
    // A star matches no single character here; Matches handles stars by moving along the name.
    case Kind::kStar:
      break;
  }
  return false;
}

platform::Result<IncludeGlob> IncludeGlob::Parse(std::string_view pattern, bool ignore_case) {
  auto fail = [](std::string why) -> platform::Result<IncludeGlob> { return platform::Error{0, std::move(why)}; };
  // An empty pattern is refused here, so every glob has at least one token.
  if (pattern.empty()) return fail(_("the pattern is empty"));
  std::u32string chars;
  if (IsWellFormedUtf8(pattern)) {
    chars = Utf8Characters(pattern);
  } else if (std::optional<std::string> utf8 = GbkToUtf8Exact(pattern)) {
    chars = Utf8Characters(*utf8);
  } else {
    return fail(_("the pattern is neither UTF-8 nor GBK text"));
  }

  std::vector<std::u32string> alternatives;
  if (platform::Result<void> expanded = ExpandBraces(chars, alternatives); !expanded) return expanded.error();
  IncludeGlob glob;
  // The pattern's original bytes are kept as `pattern_`.
  glob.pattern_ = std::string(pattern);
  glob.ignore_case_ = ignore_case;
  for (const std::u32string& alternative : alternatives) {
    platform::Result<std::vector<Token>> tokens = Tokenize(alternative);
    // A single bad alternative makes the whole pattern fail to parse.
    if (!tokens) return tokens.error();
    glob.alternatives_.push_back(std::move(tokens.value()));
  }
  return glob;
}

platform::Result<std::vector<IncludeGlob::Token>> IncludeGlob::Tokenize(std::u32string_view chars) {
  auto refuse = [](std::string why) { return platform::Error{0, std::move(why)}; };
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    Token token;
    // Refused before anything else in the alternative is read.
    if (c == '/') return refuse(_("\"/\" never occurs in a file name: the pattern matches names, not paths"));
    if (c == '*') {
      // Several stars in a row match what one matches.
      if (!tokens.empty() && tokens.back().kind == Token::Kind::kStar) continue;
      token.kind = Token::Kind::kStar;
    } else if (c == '?') {
      token.kind = Token::Kind::kAny;
    } else if (c == '\\') {
      // A trailing backslash is taken as a literal backslash.
      token.literal = i + 1 < chars.size() ? chars[++i] : c;
    } else if (c == '[') {
      token.kind = Token::Kind::kSet;
      std::size_t j = i + 1;
      if (j < chars.size() && (chars[j] == '!' || chars[j] == '^')) {
        token.negated = true;
        ++j;
      }
      const std::size_t first = j;
      bool closed = false;
      while (j < chars.size()) {
        // A "]" ends the set only after at least one member, so "[]a]" holds both "]" and "a".
        if (chars[j] == ']' && j > first) {
          closed = true;
          break;
        }
        char32_t low = chars[j];
        if (low == '\\' && j + 1 < chars.size()) low = chars[++j];
        // A "-" that comes before "]" is a member, not a range, so "[a-]" holds "a" and "-".
        if (j + 2 < chars.size() && chars[j + 1] == '-' && chars[j + 2] != ']') {
          char32_t high = chars[j + 2];
          j += 2;
          if (high == '\\' && j + 1 < chars.size()) high = chars[++j];
          // A range whose end is below its start, such as "[z-a]", is refused instead of matching
          // nothing.
          if (high < low) return refuse(_("the range ") + Describe(low) + "-" + Describe(high) + _(" is backwards"));
          token.set.push_back({low, high});
        } else {
          token.set.push_back({low, low});
        }
        ++j;
      }
      if (!closed) return refuse(_("\"[\" is not closed by \"]\" (write \\[ for a bracket)"));
      i = j;
    } else {
      token.literal = c;
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

bool IncludeGlob::Matches(std::string_view name) const { return Matches(NameCharacters(name)); }

bool IncludeGlob::Matches(std::u32string_view name) const {
  for (const std::vector<Token>& tokens : alternatives_) {
    if (Matches(tokens, name)) return true;
  }
  return false;
}

bool IncludeGlob::Matches(const std::vector<Token>& tokens, std::u32string_view name) const {
  // A leading dot is matched only by a literal dot, as in the shell.
  if (!name.empty() && name.front() == '.' &&
      (tokens.empty() || tokens.front().kind != Token::Kind::kLiteral || tokens.front().literal != '.')) {
    // "*" therefore does not match ".profile", but ".*" does.
    return false;
  }
  // With ignore_case_, a token also accepts the other case of the character, so "[A-Z]" matches
  // "q".
  auto matches_one = [this](const Token& token, char32_t c) {
    return token.MatchesOne(c) || (ignore_case_ && token.MatchesOne(OtherCase(c)));
  };
  // Greedy with one way back: on a mismatch, the last star takes one more character. Every
  // other token takes exactly one character, so this finds a match whenever there is one.
  std::size_t t = 0, n = 0;
  // Both `star` values start at tokens.size(), which means no star has been seen yet. For "*.txt"
  // against "a.b.txt", each mismatch restarts one character further on until the star has taken
  // "a.b".
  std::size_t star = tokens.size(), star_name = 0;
  while (n < name.size()) {
    if (t < tokens.size() && tokens[t].kind == Token::Kind::kStar) {
      star = t++;
      star_name = n;
    } else if (t < tokens.size() && matches_one(tokens[t], name[n])) {
      ++t;
      ++n;
    } else if (star != tokens.size()) {
      t = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (t < tokens.size() && tokens[t].kind == Token::Kind::kStar) ++t;
  // Trailing stars match nothing. An empty name therefore matches only a pattern that is all
  // stars.
  return t == tokens.size();
}

bool IncludeFilter::Accepts(std::string_view name) const {
  // With no globs, every name is accepted. Otherwise the name is decoded once and tried against
  // each glob until one matches.
  if (globs_.empty()) return true;
  const std::u32string characters = NameCharacters(name);
  for (const IncludeGlob& glob : globs_) {
    if (glob.Matches(characters)) return true;
  }
  return false;
}

}  // namespace velmora::cli
