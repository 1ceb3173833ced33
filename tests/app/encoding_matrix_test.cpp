// SPDX-License-Identifier: MIT
// Every encoding crossed with every mode, every kind of ad and both line breaks, on chapters
// generated from a seed, each result checked byte for byte against a reference written here:
// decode as a standard decoder does (a byte that is no character kept as it is), transform
// the characters, encode back. The same chapters go through velmora-batch and through the
// window's run (the fake window). VELMORA_MATRIX_SEED=N repeats a run; the seed is printed on
// failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "encoding/detection.h"
#include "handlers/batch_removal.h"
#include "platform/code_page.h"
#include "tests/app/cli_runner.h"
#include "tests/support/scripted_services.h"
#include "tests/support/temp_dir.h"
#include "ui/control_names.h"

namespace velmora::testing {
namespace {

// ---------------------------------------------------------------------------------------------
// The encodings, as the reference knows them: code pages through the platform's converters.

enum class Enc { kGbk, kBig5, kUtf8, kUtf8Bom, kUtf16Le, kUtf16Be };
// In the same order as Enc. Name, Expected and Generate's uniform draw of 0 to 5 all index by that
// order.
constexpr Enc kEncs[] = {Enc::kGbk, Enc::kBig5, Enc::kUtf8, Enc::kUtf8Bom, Enc::kUtf16Le, Enc::kUtf16Be};
// The names in Enc order, used in failure messages.
const char* Name(Enc e) {
  static const char* const names[] = {"GBK", "Big5", "UTF-8", "UTF-8 with its mark", "UTF-16LE", "UTF-16BE"};
  return names[static_cast<int>(e)];
}
// The mark a chapter of each encoding starts with. Reference strips bom.size() bytes before
// decoding and puts the same mark back in front of the result.
std::string Bom(Enc e) {
  switch (e) {
    case Enc::kUtf8Bom:
      return "\xEF\xBB\xBF";
    case Enc::kUtf16Le:
      return "\xFF\xFE";
    case Enc::kUtf16Be:
      return "\xFE\xFF";
    default:
      return "";
  }
}

// Writes one scalar as 1 to 4 bytes chosen by its range. For example, the euro sign U+20AC (below
// 0x10000) becomes E2 82 AC.
void PutUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Expects well-formed UTF-8. The lead byte alone sets the length, and continuation bytes are
// masked without being checked. It is only called on literals or on sequences Decode has already
// validated.
std::u32string Scalars(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out += c;
    i += n;
  }
  return out;
}

// A GBK or Big5 pair that decodes into this range is tried again with the wider code page.
bool IsPrivateUse(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// The one character `bytes` decode to in `code_page`, or nothing.
std::optional<char32_t> DecodeOne(std::string_view bytes, int code_page) {
  const std::optional<std::u16string> units = platform::DecodeCodePage(bytes, code_page);
  if (!units || units->empty() || (*units)[0] == 0xFFFD) return std::nullopt;
  if (units->size() == 1) return (*units)[0];
  if (units->size() == 2 && (*units)[0] >= 0xD800 && (*units)[0] < 0xDC00) {
    return 0x10000 + ((static_cast<char32_t>((*units)[0]) - 0xD800) << 10) + ((*units)[1] - 0xDC00);
  }
  return std::nullopt;
}

// A character in `code_page`, or nothing where it has none.
std::optional<std::string> EncodeOne(char32_t c, int code_page) {
  // Characters above the BMP go to the converter as a surrogate pair: U+1F600 minus 0x10000 is
  // 0xF600, giving D800+0x3D and DC00+0x200.
  std::u16string units;
  if (c >= 0x10000) {
    units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    units += static_cast<char16_t>(c);
  }
  return platform::EncodeCodePageExact(units, code_page);
}

// A character in an encoding: GBK's code page, then GB18030's; Big5's, then HKSCS's.
std::optional<std::string> Encode(Enc e, char32_t c) {
  // Holds results per (encoding, character), misses included, for the life of the process.
  // Generate and Reference ask about the same characters again and again.
  static std::map<std::pair<int, char32_t>, std::optional<std::string>> cache;
  const auto key = std::make_pair(static_cast<int>(e), c);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  std::optional<std::string> out;
  switch (e) {
    // The GB18030 fallback lets GBK chapters hold characters code page 936 lacks, such as U+200B,
    // in their four-byte form.
    case Enc::kGbk:
      out = EncodeOne(c, platform::kCodePageGbk);
      if (!out) out = EncodeOne(c, platform::kCodePageGb18030);
      break;
    case Enc::kBig5:
      out = EncodeOne(c, platform::kCodePageBig5);
      if (!out) out = EncodeOne(c, platform::kCodePageBig5Hkscs);
      break;
    case Enc::kUtf8:
    case Enc::kUtf8Bom:
      out.emplace();
      PutUtf8(*out, c);
      break;
    case Enc::kUtf16Le:
    // UTF-16 is built by hand in e's byte order, with no mark; Bom adds that separately.
    case Enc::kUtf16Be: {
      std::string units;
      auto unit = [&](char32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        units += e == Enc::kUtf16Le ? std::string{lo, hi} : std::string{hi, lo};
      };
      if (c >= 0x10000) {
        unit(0xD800 + ((c - 0x10000) >> 10));
        unit(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        unit(c);
      }
      out = units;
      break;
    }
  }
  cache[key] = out;
  return out;
}

// Gives all of the text or nothing: a single character the encoding lacks fails the whole string.
std::optional<std::string> EncodeText(Enc e, std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) {
    const std::optional<std::string> bytes = Encode(e, c);
    if (!bytes) return std::nullopt;
    out += *bytes;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The reference: a chapter as tokens, each a character with the bytes it came in, a run of bytes
// that is no character, or the place an ad was deleted from.

struct Token {
  // kChar keeps the bytes it was read from, so characters left unconverted go back byte for byte.
  // kRaw bytes are copied through unchanged. kPlace has no bytes; it lets later matches and
  // delete-lines see where an ad was.
  enum Kind { kChar, kRaw, kPlace } kind = kChar;
  char32_t c = 0;
  std::string bytes;
};

// Each input byte ends up in exactly one token, so joining the tokens' bytes gives back `bytes`.
std::vector<Token> Decode(Enc e, std::string_view bytes) {
  std::vector<Token> out;
  auto put = [&](char32_t c, std::size_t at, std::size_t n) {
    out.push_back({Token::kChar, c, std::string(bytes.substr(at, n))});
  };
  auto raw = [&](std::size_t at, std::size_t n) { out.push_back({Token::kRaw, 0, std::string(bytes.substr(at, n))}); };
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t left = bytes.size() - i;
    switch (e) {
      case Enc::kGbk:
      case Enc::kBig5: {
        const bool gbk = e == Enc::kGbk;
        if (byte(i) < 0x80) {
          put(byte(i), i, 1);
          ++i;
        } else if (byte(i) == 0x80 && gbk) {
          put(0x20AC, i, 1);  // code page 936's euro sign
          ++i;
        } else if (byte(i) == 0x80 || byte(i) == 0xFF || left == 1) {
          raw(i, 1);
          ++i;
        } else if (gbk && left >= 4 && byte(i + 1) >= 0x30 && byte(i + 1) <= 0x39) {
          const std::optional<char32_t> c = DecodeOne(bytes.substr(i, 4), platform::kCodePageGb18030);
          c ? put(*c, i, 4) : raw(i, 4);
          i += 4;
        } else {
          std::optional<char32_t> c =
              DecodeOne(bytes.substr(i, 2), gbk ? platform::kCodePageGbk : platform::kCodePageBig5);
          // The wider page's answer replaces the narrow one only when it is a real character
          // outside the private use area. Otherwise a private-use result from GBK or Big5 is kept.
          if (!c || IsPrivateUse(*c)) {
            const std::optional<char32_t> more =
                DecodeOne(bytes.substr(i, 2), gbk ? platform::kCodePageGb18030 : platform::kCodePageBig5Hkscs);
            if (more && !IsPrivateUse(*more)) c = more;
          }
          // An undecodable pair makes both bytes raw, even when the second byte would be ASCII.
          c ? put(*c, i, 2) : raw(i, 2);
          i += 2;
        }
        break;
      }
      case Enc::kUtf8:
      case Enc::kUtf8Bom: {
        const unsigned char b = byte(i);
        // Lead bytes C0, C1 and F5 to FF are refused, as are overlong E0/F0 forms, ED surrogates
        // and F4 sequences above U+10FFFF. On any failure only one byte is raw. For example, a
        // trailing E4 B8 gives raw E4 (n=3 exceeds the 2 bytes left), then raw B8.
        int n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        bool ok = n > 0 && static_cast<std::size_t>(n) <= left;
        for (int k = 1; ok && k < n; ++k) ok = (byte(i + k) & 0xC0) == 0x80;
        if (ok && n == 3) ok = !(b == 0xE0 && byte(i + 1) < 0xA0) && !(b == 0xED && byte(i + 1) > 0x9F);
        if (ok && n == 4) ok = !(b == 0xF0 && byte(i + 1) < 0x90) && !(b == 0xF4 && byte(i + 1) > 0x8F);
        if (!ok) {
          raw(i, 1);
          ++i;
          break;
        }
        put(Scalars(bytes.substr(i, n))[0], i, n);
        i += n;
        break;
      }
      case Enc::kUtf16Le:
      case Enc::kUtf16Be: {
        // Reads one 16-bit unit in e's byte order.
        auto unit = [&](std::size_t at) {
          return e == Enc::kUtf16Le ? static_cast<char32_t>(byte(at) | (byte(at + 1) << 8))
                                    : static_cast<char32_t>((byte(at) << 8) | byte(at + 1));
        };
        if (left < 2) {
          raw(i, 1);
          ++i;
          break;
        }
        const char32_t u = unit(i);
        // A high surrogate followed by a low one makes a single four-byte character. A surrogate
        // on its own is kept raw as two bytes, and an odd final byte as one.
        if (u >= 0xD800 && u < 0xDC00 && left >= 4 && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
          put(0x10000 + ((u - 0xD800) << 10) + (unit(i + 2) - 0xDC00), i, 4);
          i += 4;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
          raw(i, 2);
          i += 2;
        } else {
          put(u, i, 2);
          i += 2;
        }
        break;
      }
    }
  }
  return out;
}

// These match the command-line modes: kKeep is --keep-width and kDeleteLines is --delete-lines
// (see Describe).
enum class Width { kHalf, kFull, kKeep };
enum class Action { kDelete, kMark, kDeleteLines };

// Full-width ASCII moves down by 0xFEE0, so Ａ (FF21) becomes 'A' (0x41), but FF04 is kept. The
// ideographic space, FFE3, FFE5 and both stars also map to ASCII.
char32_t HalfOf(char32_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E && c != 0xFF04) return c - 0xFEE0;
  if (c == 0x3000) return ' ';
  if (c == 0xFFE3) return '~';
  if (c == 0xFFE5) return '$';
  if (c == 0x2605 || c == 0x2606) return '*';
  return c;
}
// Printable ASCII moves up by 0xFEE0, so '7' becomes FF17. Space, '$' and '~' have their own
// targets. CR, LF, tab and non-ASCII are unchanged. This is not the inverse of HalfOf: ★ becomes
// '*' and then ＊.
char32_t FullOf(char32_t c) {
  if (c < 0x20 || c > 0x7E) return c;
  if (c == ' ') return 0x3000;
  if (c == '$') return 0xFFE5;
  if (c == '~') return 0xFF5E;
  return c + 0xFEE0;
}
char32_t Converted(char32_t c, Width width) {
  return width == Width::kHalf ? HalfOf(c) : width == Width::kFull ? FullOf(c) : c;
}

// Literal ads are matched by `text`, pattern ads by `prefix` and `suffix`.
struct Ad {
  std::string text;  // UTF-8 as typed, LF between lines
  bool pattern;      // "本章共[0-9]+字"-like: a literal prefix, ASCII digits, a literal suffix
  std::u32string prefix, suffix;
};

// The end of a match of `ad` at tokens[at] (an index past its last character), skipping the
// places of earlier deletions inside it; 0 for none.
std::size_t MatchAt(const std::vector<Token>& t, std::size_t at, const std::u32string& want) {
  if (at >= t.size() || t[at].kind != Token::kChar) return 0;
  std::size_t i = at;
  for (std::size_t k = 0; k < want.size(); ++k) {
    while (k > 0 && i < t.size() && t[i].kind == Token::kPlace) ++i;
    if (i >= t.size() || t[i].kind != Token::kChar || t[i].c != want[k]) return 0;
    ++i;
  }
  return i;
}

// Full-width digits don't count as digits. So in full-width mode, where the chapter's ASCII digits
// have been converted, the pattern matches nothing.
std::size_t PatternAt(const std::vector<Token>& t, std::size_t at, const Ad& ad) {
  std::size_t i = MatchAt(t, at, ad.prefix);
  if (i == 0) return 0;
  std::size_t digits = 0;
  while (true) {
    std::size_t j = i;
    while (j < t.size() && t[j].kind == Token::kPlace) ++j;
    if (j < t.size() && t[j].kind == Token::kChar && t[j].c >= '0' && t[j].c <= '9') {
      i = j + 1;
      ++digits;
    } else {
      break;
    }
  }
  if (digits == 0) return 0;
  std::size_t j = i;
  while (j < t.size() && t[j].kind == Token::kPlace) ++j;
  const std::size_t end = MatchAt(t, j, ad.suffix);
  return end;
}

// Strips the mark, decodes, converts the width, removes each ad in turn, runs delete-lines, and
// writes the tokens' bytes back after the mark.
std::string Reference(Enc e, std::string_view chapter, Width width, Action action, const std::vector<Ad>& ads) {
  const std::string bom = Bom(e);
  std::vector<Token> t = Decode(e, chapter.substr(bom.size()));
  bool crlf = false;
  // A single CR LF anywhere makes every LF in the literal ads match as CR LF.
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    crlf = crlf || (t[i].kind == Token::kChar && t[i].c == '\r' && t[i + 1].kind == Token::kChar && t[i + 1].c == '\n');
  }
  // A converted character replaces the original only when the encoding can hold it; otherwise the
  // original bytes stay.
  for (Token& token : t) {
    if (token.kind != Token::kChar) continue;
    const char32_t to = Converted(token.c, width);
    if (to == token.c) continue;
    if (std::optional<std::string> bytes = Encode(e, to)) {
      token.c = to;
      token.bytes = *bytes;
    }
  }
  // '=' is ASCII, which all six encodings hold, so the dereferences below always have a value.
  std::u32string marker = U"=====";
  for (const Ad& ad : ads) {
    std::u32string want;
    if (!ad.pattern) {
      for (const char32_t c : Scalars(ad.text)) {
        if (c == '\n' && crlf) want += U'\r';
        // The ad goes through the same width conversion as the chapter, so it still matches
        // converted text.
        want += Converted(c, width);
      }
      if (!EncodeText(e, want)) continue;  // no chapter in this encoding can hold it
    }
    std::vector<Token> out;
    for (std::size_t i = 0; i < t.size();) {
      // Matches are found left to right without overlapping, and the scan resumes just after each
      // one.
      const std::size_t end = ad.pattern ? PatternAt(t, i, ad) : MatchAt(t, i, want);
      if (end == 0) {
        out.push_back(t[i++]);
        continue;
      }
      if (action == Action::kMark) {
        for (const char32_t c : marker) out.push_back({Token::kChar, c, *Encode(e, c)});
      } else {
        // A place is left where an ad was deleted, rather than nothing, so delete-lines can see
        // which lines an ad emptied.
        out.push_back({Token::kPlace, 0, ""});
      }
      i = end;
    }
    t = std::move(out);
  }
  if (action == Action::kDeleteLines) {
    std::vector<Token> out;
    for (std::size_t line = 0; line < t.size();) {
      std::size_t lf = line;
      while (lf < t.size() && !(t[lf].kind == Token::kChar && t[lf].c == '\n')) ++lf;
      std::size_t content_end = lf;
      // content_end leaves out the CR before the LF. The check lf > line guards a line that is
      // empty.
      if (lf < t.size() && lf > line) {
        std::size_t before = lf - 1;
        if (t[before].kind == Token::kChar && t[before].c == '\r') content_end = before;
      }
      // A last line with no LF runs to the end of the tokens.
      const std::size_t after = lf < t.size() ? lf + 1 : lf;
      bool emptied = false, blank = true;
      for (std::size_t i = line; i < after; ++i) {
        if (t[i].kind == Token::kPlace && i <= content_end) emptied = true;
        if (i < content_end && t[i].kind != Token::kPlace &&
            !(t[i].kind == Token::kChar && (t[i].c == ' ' || t[i].c == '\t' || t[i].c == 0x3000))) {
          blank = false;
        }
      }
      if (!(emptied && blank)) out.insert(out.end(), t.begin() + line, t.begin() + after);
      line = after;
    }
    t = std::move(out);
  }
  std::string result = bom;
  for (const Token& token : t) result += token.bytes;
  return result;
}

// ---------------------------------------------------------------------------------------------
// The generated chapters.

const std::vector<Ad>& Ads() {
  static const std::vector<Ad> ads = {
      {"本站首发", false, {}, {}},                 // literal, simplified
      {"本站首發", false, {}, {}},                 // literal, traditional
      {"下一章\n上一章", false, {}, {}},           // two lines
      {"本章共[0-9]+字", true, U"本章共", U"字"},  // a pattern
      {"免费\u200B阅读", false, {}, {}},           // a GB18030-only character
  };
  return ads;
}

struct Chapter {
  Enc enc;
  bool crlf;
  std::string bytes;
};

// Draws uniformly from `from`, which must not be empty.
std::string Pick(std::mt19937& rng, const std::vector<std::string>& from) {
  return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
}

// Draws the encoding uniformly. A Big5 chapter is always traditional, a GBK one never is, and the
// others are traditional one time in three. A chapter has 4 to 11 lines. One line in ten is a bare
// ad and one in ten is an ad set between ideographic spaces. The rest hold 6 to 35 tokens: words
// 12 times in 20, shared marks 6 in 20, an inline ad 1 in 20, and an extra for the encoding 1 in
// 20.
Chapter Generate(std::mt19937& rng, bool hkscs) {
  const Enc e = kEncs[std::uniform_int_distribution<int>(0, 5)(rng)];
  const bool crlf = rng() % 2 == 0;
  const bool traditional = e == Enc::kBig5 || (e != Enc::kGbk && rng() % 3 == 0);
  static const std::vector<std::string> simplified = {"他", "说", "这", "个", "们", "来", "时", "为", "国", "会",
                                                      "的", "一", "是", "了", "我", "不", "人", "在", "有", "大"};
  static const std::vector<std::string> traditional_words = {"他", "說", "這", "個", "們", "來", "時",
                                                             "為", "國", "會", "的", "一", "是", "了",
                                                             "我", "不", "人", "在", "有", "大"};
  static const std::vector<std::string> shared = {"，", "。", "！", "？", "：", "「", "」", "　", "Ａ", "Ｂ",
                                                  "１", "２", " ",  "a",  "B",  "7",  ",",  "!",  "?",  "."};
  const std::string line_break = crlf ? "\r\n" : "\n";
  // The last ad has full-width digits. The pattern matches it only in half-width mode, once the
  // digits have become ASCII.
  const std::vector<std::string> ads = {traditional ? "本站首發" : "本站首发", "下一章" + line_break + "上一章",
                                        "本章共" + std::to_string(rng() % 3000) + "字", "本章共１２字"};
  std::string text;
  const int lines = 4 + static_cast<int>(rng() % 8);
  std::vector<std::pair<std::size_t, char>> stray_at;
  for (int l = 0; l < lines; ++l) {
    const int kind = static_cast<int>(rng() % 10);
    if (kind == 0) {
      text += Pick(rng, ads);  // a line of nothing but an ad
    } else if (kind == 1) {
      text += "　　" + Pick(rng, ads) + "　";
    } else {
      const int n = 6 + static_cast<int>(rng() % 30);
      for (int i = 0; i < n; ++i) {
        const int r = static_cast<int>(rng() % 20);
        if (r < 12) {
          text += Pick(rng, traditional ? traditional_words : simplified);
        } else if (r < 18) {
          text += Pick(rng, shared);
        } else if (r == 18) {
          text += Pick(rng, ads);
        } else if (e == Enc::kGbk || e == Enc::kUtf8 || e == Enc::kUtf16Le) {
          text += Pick(rng, {"免费\u200B阅读", "\u00A0", "𪚥", "€", "\u200B"});
        } else if (e == Enc::kBig5 && hkscs) {
          text += Pick(rng, {"嘅", "咗", "喺", "哋", "㗎"});
        }
        // Stray bytes are recorded at UTF-8 offsets in `text`, so they fall between whole
        // characters. Note that in GBK a stray 0x80 reads back as the euro sign.
        if ((e == Enc::kGbk || e == Enc::kBig5) && rng() % 40 == 0)
          stray_at.push_back({text.size(), rng() % 2 ? '\x80' : '\xFF'});
      }
    }
    // The last line ends with a break only on a coin toss, so chapters both with and without a
    // final break are covered.
    if (l + 1 < lines || rng() % 2) text += crlf ? "\r\n" : "\n";
  }
  // The text in the encoding, the stray bytes put in where they were drawn.
  std::string bytes = Bom(e);
  std::size_t from = 0;
  // This sentinel flushes the tail of the text, and its zero stray adds no byte.
  stray_at.push_back({text.size(), 0});
  for (const auto& [at, stray] : stray_at) {
    // Each piece between strays is encoded on its own. A piece holding any character the encoding
    // lacks is dropped whole.
    const std::optional<std::string> piece = EncodeText(e, Scalars(text.substr(from, at - from)));
    bytes += piece.value_or("");
    if (stray != 0) bytes += stray;
    from = at;
  }
  // A character cut short at the end, now and then.
  if (rng() % 6 == 0) {
    if (e == Enc::kGbk || e == Enc::kBig5) bytes += '\xB0';
    if (e == Enc::kUtf8 || e == Enc::kUtf8Bom) bytes += "\xE4\xB8";
    if (e == Enc::kUtf16Le || e == Enc::kUtf16Be) bytes += 'x';
  }
  return {e, crlf, bytes};
}

// Indexed in Enc order, like Name and kEncs.
encoding::ChapterEncoding Expected(Enc e) {
  static const encoding::ChapterEncoding map[] = {
      encoding::ChapterEncoding::kGbk,     encoding::ChapterEncoding::kBig5,
      encoding::ChapterEncoding::kUtf8,    encoding::ChapterEncoding::kUtf8WithBom,
      encoding::ChapterEncoding::kUtf16Le, encoding::ChapterEncoding::kUtf16Be};
  return map[static_cast<int>(e)];
}

// Shows at most the first 400 bytes, as lowercase hex pairs separated by spaces.
std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const char c : bytes.substr(0, 400)) {
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 15];
    out += ' ';
  }
  return out;
}

struct Mode {
  Width width;
  Action action;
};
// Returns a pointer into a static string, which stays valid only until the next call.
const char* Describe(const Mode& m) {
  static const char* const widths[] = {"half-width", "full-width", "--keep-width"};
  static const char* const actions[] = {"delete", "mark", "--delete-lines"};
  static std::string s;
  s = std::string(widths[static_cast<int>(m.width)]) + ", " + actions[static_cast<int>(m.action)];
  return s.c_str();
}

class EncodingMatrixTest : public ::testing::Test {
 protected:
  // Takes the seed from VELMORA_MATRIX_SEED or draws one. hkscs_ tests whether the converter holds
  // an HKSCS character, and it feeds Generate. So a seed repeats the same chapters only where the
  // converters and detector answer alike. Rejected draws still use up numbers from the generator.
  void SetUp() override {
    const char* given = std::getenv("VELMORA_MATRIX_SEED");
    seed_ = given != nullptr ? static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10)) : std::random_device()();
    std::mt19937 rng(seed_);
    hkscs_ = EncodeOne(U'嘅', platform::kCodePageBig5Hkscs).has_value();
    while (chapters_.size() < kChapters) {
      Chapter c = Generate(rng, hkscs_);
      // Detection is not what is checked here: a chapter it reads otherwise is drawn again.
      if (encoding::DetectEncoding(c.bytes) == Expected(c.enc)) chapters_.push_back(std::move(c));
    }
  }

  // Checks every chapter of `dir` after a run against the reference; stops after a few.
  void Check(const TempDir& dir, const Mode& mode, const std::vector<Ad>& ads, const char* how) {
    // failures_ is never reset within a test. Once five mismatches are reported, later modes in
    // the same test check nothing more.
    for (std::size_t i = 0; i < chapters_.size() && failures_ < 5; ++i) {
      const Chapter& c = chapters_[i];
      const std::string name = std::to_string(i) + ".txt";
      const std::string expected = Reference(c.enc, c.bytes, mode.width, mode.action, ads);
      const std::string got = dir.Read(name);
      if (got == expected) continue;
      ++failures_;
      ADD_FAILURE() << how << ", seed " << seed_ << " (VELMORA_MATRIX_SEED=" << seed_ << " repeats it), chapter " << i
                    << ", " << Name(c.enc) << (c.crlf ? ", CR LF" : ", LF") << ", " << Describe(mode)
                    << "\n  chapter:   " << Hex(c.bytes) << "\n  expected:  " << Hex(expected)
                    << "\n  got:       " << Hex(got);
    }
  }

  // Chapter i is written as "i.txt", the name Check reads back.
  void WriteAll(const TempDir& dir) const {
    for (std::size_t i = 0; i < chapters_.size(); ++i) dir.Write(std::to_string(i) + ".txt", chapters_[i].bytes);
  }

  // The number of chapters SetUp keeps, counting only those the detector reads as their drawn
  // encoding.
  static constexpr std::size_t kChapters = 300;
  std::uint32_t seed_ = 0;
  bool hkscs_ = false;
  std::vector<Chapter> chapters_;
  int failures_ = 0;
};

// Runs all nine width and action pairs, each on a fresh copy of the chapters and a fresh ad file.
TEST_F(EncodingMatrixTest, VelmoraBatchAgreesWithTheReference) {
  for (const Width width : {Width::kHalf, Width::kFull, Width::kKeep}) {
    for (const Action action : {Action::kDelete, Action::kMark, Action::kDeleteLines}) {
      const Mode mode{width, action};
      TempDir dir;
      TempDir ad_dir;
      WriteAll(dir);
      std::vector<std::string> arguments;
      std::string ad_file;
      for (const Ad& ad : Ads()) {
        std::string typed;
        // Literal ads go into the ad file one per line, with a line break written as backslash and
        // n. The pattern goes on the command line.
        for (const char c : ad.text) typed += c == '\n' ? std::string("\\n") : std::string(1, c);
        if (ad.pattern) {
          arguments.insert(arguments.end(), {"--ad-regex", ad.text});
        } else {
          ad_file += typed + "\n";
        }
      }
      ad_dir.Write("ads.txt", ad_file);
      arguments.insert(arguments.end(), {"--ad-file", ad_dir.Native("ads.txt")});
      if (width == Width::kFull) arguments.push_back("--full-width");
      if (width == Width::kKeep) arguments.push_back("--keep-width");
      if (action == Action::kMark) arguments.push_back("--mark");
      if (action == Action::kDeleteLines) arguments.push_back("--delete-lines");
      arguments.push_back(dir.native());
      const CliRun run = RunVelmoraBatch(arguments);
      // An exit code above 1 stops the test. With 0 or 1, only the chapter bytes are compared.
      ASSERT_LE(run.exit_code, 1) << run.Describe();
      std::vector<Ad> ads;
      for (const Ad& ad : Ads()) {
        if (!ad.pattern) ads.push_back(ad);
      }
      // The order of the run: the --ad-regex patterns came first on the command line.
      std::vector<Ad> ordered;
      for (const Ad& ad : Ads()) {
        if (ad.pattern) ordered.push_back(ad);
      }
      // Places the pattern before the literal ads so Reference applies them in the same order,
      // which decides where places fall for later matches.
      ordered.insert(ordered.end(), ads.begin(), ads.end());
      Check(dir, mode, ordered, "velmora-batch");
    }
  }
}

// Covers half and full width with delete and mark, one literal ad at a time: 16 runs. The fake
// window lists every chapter path, holds the ad text with its line break as LF, and sets the
// radios. RunBatchRemoval then works on those chapters in place.
TEST_F(EncodingMatrixTest, TheWindowsRunAgreesWithTheReference) {
  namespace controls = ui::controls;
  for (const Width width : {Width::kHalf, Width::kFull}) {
    for (const Action action : {Action::kDelete, Action::kMark}) {
      for (const Ad& ad : Ads()) {
        if (ad.pattern) continue;  // the window takes one text
        const Mode mode{width, action};
        TempDir dir;
        WriteAll(dir);
        ScriptedApp app;
        for (std::size_t i = 0; i < chapters_.size(); ++i) {
          const std::string path = dir.Native(std::to_string(i) + ".txt");
          app.window.fake_list_box(controls::kChapterList).items.push_back({path, path});
        }
        app.window.fake_edit_box(controls::kAdTextBox).content = ad.text;
        app.window.fake_toggle(controls::kDeleteModeRadio).checked = action == Action::kDelete;
        app.window.fake_toggle(controls::kMarkModeRadio).checked = action == Action::kMark;
        app.window.fake_toggle(controls::kHalfWidthRadio).checked = width == Width::kHalf;
        app.window.fake_toggle(controls::kFullWidthRadio).checked = width == Width::kFull;
        handlers::RunBatchRemoval(app.context);
        Check(dir, mode, {ad}, "the window's run");
      }
    }
  }
}

}  // namespace
}  // namespace velmora::testing
