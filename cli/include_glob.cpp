#include "cli/include_glob.h"

#include <utility>

#include "encoding/gbk.h"
#include "encoding/utf8.h"
#include "platform/code_page.h"

namespace velmora::cli {
namespace {

using encoding::AppendUtf8;
using encoding::DecodeUtf8;
using encoding::GbkToUtf8Exact;
using encoding::IsWellFormedUtf8;

std::u32string Utf8Characters(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) out.push_back(DecodeUtf8(utf8, pos));
  return out;
}

std::u32string FromUtf16(std::u16string_view units) {
  std::u32string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      out.push_back(unit);
    }
  }
  return out;
}

std::string Describe(char32_t c) {
  std::string out;
  AppendUtf8(out, c);
  return out;
}

}  // namespace

std::u32string NameCharacters(std::string_view name) {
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
      for (const Range& range : set) member = member || (c >= range.low && c <= range.high);
      return member != negated;
    }
    case Kind::kStar:
      break;
  }
  return false;
}

std::optional<IncludeGlob> IncludeGlob::Parse(std::string_view pattern, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<IncludeGlob> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (pattern.empty()) return fail("the pattern is empty");
  std::u32string chars;
  if (IsWellFormedUtf8(pattern)) {
    chars = Utf8Characters(pattern);
  } else if (std::optional<std::string> utf8 = GbkToUtf8Exact(pattern)) {
    chars = Utf8Characters(*utf8);
  } else {
    return fail("the pattern is neither UTF-8 nor GBK text");
  }

  IncludeGlob glob;
  glob.pattern_ = std::string(pattern);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    Token token;
    if (c == '/') return fail("\"/\" never occurs in a file name: the pattern matches names, not paths");
    if (c == '*') {
      // Several stars in a row match what one matches.
      if (!glob.tokens_.empty() && glob.tokens_.back().kind == Token::Kind::kStar) continue;
      token.kind = Token::Kind::kStar;
    } else if (c == '?') {
      token.kind = Token::Kind::kAny;
    } else if (c == '\\') {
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
        if (chars[j] == ']' && j > first) {
          closed = true;
          break;
        }
        char32_t low = chars[j];
        if (low == '\\' && j + 1 < chars.size()) low = chars[++j];
        if (j + 2 < chars.size() && chars[j + 1] == '-' && chars[j + 2] != ']') {
          char32_t high = chars[j + 2];
          j += 2;
          if (high == '\\' && j + 1 < chars.size()) high = chars[++j];
          if (high < low) return fail("the range " + Describe(low) + "-" + Describe(high) + " is backwards");
          token.set.push_back({low, high});
        } else {
          token.set.push_back({low, low});
        }
        ++j;
      }
      if (!closed) return fail("\"[\" is not closed by \"]\" (write \\[ for a bracket)");
      i = j;
    } else {
      token.literal = c;
    }
    glob.tokens_.push_back(std::move(token));
  }
  return glob;
}

bool IncludeGlob::Matches(std::string_view name) const { return Matches(NameCharacters(name)); }

bool IncludeGlob::Matches(std::u32string_view name) const {
  // A leading dot is matched only by a literal dot, as in the shell.
  if (!name.empty() && name.front() == '.' &&
      (tokens_.empty() || tokens_.front().kind != Token::Kind::kLiteral || tokens_.front().literal != '.')) {
    return false;
  }
  // Greedy with one way back: on a mismatch, the last star takes one more character. Every
  // other token takes exactly one character, so this finds a match whenever there is one.
  std::size_t t = 0, n = 0;
  std::size_t star = tokens_.size(), star_name = 0;
  while (n < name.size()) {
    if (t < tokens_.size() && tokens_[t].kind == Token::Kind::kStar) {
      star = t++;
      star_name = n;
    } else if (t < tokens_.size() && tokens_[t].MatchesOne(name[n])) {
      ++t;
      ++n;
    } else if (star != tokens_.size()) {
      t = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (t < tokens_.size() && tokens_[t].kind == Token::Kind::kStar) ++t;
  return t == tokens_.size();
}

bool IncludeFilter::Accepts(std::string_view name) const {
  if (globs_.empty()) return true;
  const std::u32string characters = NameCharacters(name);
  for (const IncludeGlob& glob : globs_) {
    if (glob.Matches(characters)) return true;
  }
  return false;
}

}  // namespace velmora::cli
