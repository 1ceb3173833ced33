// SPDX-License-Identifier: MIT
#include "cli/ad_file.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "encoding/gbk.h"
#include "encoding/utf8.h"
#include "platform/error.h"
#include "platform/messages.h"
#include "text/ad_rules.h"

namespace velmora::cli {
namespace {

using encoding::DecodeUtf8;
using encoding::FirstGbkFault;
using encoding::GbkFault;
using encoding::GbkToUtf8Exact;
using encoding::Utf8SequenceLength;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(kDigits[static_cast<unsigned char>(c) & 0x0F]);
  }
  return out;
}

// A line's fault: the program's refusal, code 0.
platform::Error LineFault(std::string why) { return {0, std::move(why)}; }

// The line decoded to UTF-8, or why it cannot be.
platform::Result<std::string> DecodeLine(std::string_view line, bool utf8) {
  if (utf8) {
    for (std::size_t pos = 0; pos < line.size();) {
      const std::size_t length = Utf8SequenceLength(line, pos);
      if (length == 0) {
        std::size_t end = pos + 1;
        while (end < line.size() && end < pos + 4 && Utf8SequenceLength(line, end) == 0) ++end;
        return LineFault(_("bytes ") + Hex(line.substr(pos, end - pos)) + _(" are not UTF-8 text"));
      }
      pos += length;
    }
    return std::string(line);
  }
  if (std::optional<std::string> text = GbkToUtf8Exact(line)) return std::move(*text);
  const GbkFault fault = FirstGbkFault(line);
  return LineFault(fault.bytes.empty() ? _("not GBK text") : _("bytes ") + Hex(fault.bytes) + _(" are not GBK text"));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Characters that show as nothing or as a plain space, which an ad-file line writes by their
// number so that two ads that differ by one do not look the same: controls, the no-break
// and other spaces, the soft hyphen, joiners and marks of direction, the byte-order mark.
bool IsInvisible(char32_t c) {
  if (c < 0x20) return c != '\t';
  return c == 0x7F || (c >= 0x80 && c <= 0xA0) || c == 0xAD || c == 0x34F || c == 0x61C || c == 0x115F || c == 0x1160 ||
         c == 0x17B4 || c == 0x17B5 || c == 0x180E || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
         (c >= 0x205F && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 ||
         (c >= 0xFFF9 && c <= 0xFFFB);
}

// "\n", "\\", "\#", "\/" and "\uXXXX" resolved; anything else after a backslash is an error.
platform::Result<std::string> Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (text[pos] != '\\') {
      out.push_back(text[pos]);
      continue;
    }
    if (pos + 1 == text.size()) return LineFault(_("a backslash ends the line; write \\\\ for a backslash"));
    const char next = text[++pos];
    if (next == 'n') {
      out.push_back('\n');
    } else if (next == '\\' || next == '#' || next == '/') {
      out.push_back(next);
    } else if (next == 'u') {
      const std::string_view digits = text.substr(pos + 1, 4);
      char32_t c = 0;
      bool hex = digits.size() == 4;
      for (const char d : digits) {
        const int value = HexValue(d);
        hex = hex && value >= 0;
        c = c * 16 + static_cast<char32_t>(std::max(value, 0));
      }
      if (!hex) return LineFault(_("\\u takes four hexadecimal digits, as in \\u200b"));
      if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) {
        return LineFault("\\u" + std::string(digits) + _(" is no character an ad can hold"));
      }
      encoding::AppendUtf8(out, c);
      pos += 4;
    } else {
      std::size_t end = pos;
      DecodeUtf8(text, end);
      return LineFault("\\" + std::string(text.substr(pos, end - pos)) +
                       _(" is not an escape: only \\n (a line break), \\\\ (a backslash), \\# and \\/, and \\u with "
                         "four hexadecimal digits (a character by its number) are"));
    }
  }
  return out;
}

// The file's lines but its comments (those whose first byte is "#"), for deciding the
// file's encoding; a byte-order mark stays.
std::string WithoutComments(std::string_view bytes) {
  std::string kept;
  if (bytes.starts_with(kUtf8Bom)) {
    kept += kUtf8Bom;
    bytes.remove_prefix(kUtf8Bom.size());
  }
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    if (bytes[start] != '#') kept += bytes.substr(start, end - start);
    start = end;
  }
  return kept;
}

}  // namespace

AdFile ParseAdFile(std::string_view bytes) {
  AdFile file;
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    file.errors.push_back({1, _("the file is UTF-16; save it as UTF-8 or GBK")});
    return file;
  }
  // Comments are left out of it: one may hold a path in whatever bytes name the folder (a
  // GBK name in a UTF-8 file), and is never read as text.
  file.encoding = encoding::DetectEncoding(WithoutComments(bytes));
  // An ad file is UTF-8 or GBK: what might be Big5 is read as GBK.
  if (file.encoding == encoding::ChapterEncoding::kBig5 || file.encoding == encoding::ChapterEncoding::kUnclear) {
    file.encoding = encoding::ChapterEncoding::kGbk;
  }
  const bool utf8 = file.encoding != encoding::ChapterEncoding::kGbk;
  // A mark before lines of two encodings (read as UTF-8, the others reported) is no ad text either.
  if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());

  std::size_t number = 0;
  auto fail = [&](std::string message) {
    if (file.errors.size() < kMaxAdFileErrors) file.errors.push_back({number, std::move(message)});
  };
  for (std::size_t start = 0; start < bytes.size() && file.errors.size() < kMaxAdFileErrors;) {
    ++number;
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);

    if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos) {
      fail(_("a NUL byte: this is not a text file"));
      break;
    }
    if (line.starts_with('#')) continue;  // a comment, whatever its bytes
    if (line.find('\r') != std::string_view::npos) {
      fail(_("a carriage return inside the line (lines end in LF or CR LF)"));
      continue;
    }
    platform::Result<std::string> decoded = DecodeLine(line, utf8);
    if (!decoded) {
      fail(decoded.error().text);
      continue;
    }
    const std::string& text = decoded.value();
    if (text::IsBlankAd(text)) continue;
    if (text.starts_with('/')) {
      if (text.size() < 3 || !text.ends_with('/')) {
        fail(
            _("a line that starts with / is a pattern and ends with / too (write \\/ for an ad that starts with a "
              "slash)"));
        continue;
      }
      std::string pattern = text.substr(1, text.size() - 2);
      // "/ /" would take every space out, as a blank text ad would.
      if (!text::CheckAd(pattern, text::Language::kEnglish)) {
        fail(_("the ad is only line breaks and whitespace"));
        continue;
      }
      if (const auto compiled = text::PatternAd::Compile(pattern); !compiled) {
        fail(compiled.error().text);
        continue;
      }
      file.ads.push_back(std::move(pattern));
      file.kinds.push_back(text::AdKind::kPattern);
      continue;
    }
    platform::Result<std::string> ad = Unescape(text);
    if (!ad) {
      fail(ad.error().text);
      continue;
    }
    if (!text::CheckAd(ad.value(), text::Language::kEnglish)) {
      fail(_("the ad is only line breaks and whitespace"));
      continue;
    }
    file.ads.push_back(std::move(ad.value()));
    file.kinds.push_back(text::AdKind::kText);
  }
  return file;
}

std::string AdFileLine(std::string_view ad) {
  std::string out;
  out.reserve(ad.size() + 8);
  if (ad.starts_with('#') || ad.starts_with('/')) out.push_back('\\');
  for (std::size_t pos = 0; pos < ad.size();) {
    const char c = ad[pos];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r' && pos + 1 < ad.size() && ad[pos + 1] == '\n') {
      // the LF that follows gives the line break
    } else if (const std::size_t length = Utf8SequenceLength(ad, pos); length == 0) {
      out.push_back(c);  // not UTF-8: kept as it is
    } else {
      std::size_t end = pos;
      const char32_t character = DecodeUtf8(ad, end);
      if (IsInvisible(character)) {
        char number[8];
        std::snprintf(number, sizeof number, "\\u%04x", static_cast<unsigned>(character));
        out += number;
      } else {
        out.append(ad.substr(pos, length));
      }
      pos += length;
      continue;
    }
    ++pos;
  }
  return out;
}

std::string PatternAdFileLine(std::string_view pattern) { return "/" + std::string(pattern) + "/"; }

}  // namespace velmora::cli
