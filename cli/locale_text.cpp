// SPDX-License-Identifier: MIT
#include "cli/locale_text.h"

#include <algorithm>
#include <cctype>

#include "cli/terminal_text.h"
#include "encoding/gbk.h"
#include "encoding/utf8.h"
#include "platform/code_page.h"
#include "platform/terminal.h"

namespace velmora::cli {
namespace {

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// UTF-8 (well-formed or not) as UTF-16, each ill-formed byte as '?'.
std::u16string Utf16Of(std::string_view utf8) {
  std::u16string units;
  units.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::size_t length = encoding::Utf8SequenceLength(utf8, pos);
    if (length == 0) {
      units.push_back(u'?');
      ++pos;
      continue;
    }
    char32_t c = encoding::DecodeUtf8(utf8, pos);
    if (c >= 0x10000) {
      c -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(c));
    }
  }
  return units;
}

}  // namespace

LocaleEncoding LocaleEncodingOf(std::string_view codeset) {
  const std::string name = Upper(codeset);
  for (std::string_view gbk : {"GBK", "GB2312", "GB18030", "CP936", "EUC-CN", "EUCCN"}) {
    if (name == gbk) return LocaleEncoding::kGbk;
  }
  // UTF-8, and the C locale's ASCII (or no name at all), which UTF-8 holds.
  for (std::string_view utf8 : {"", "UTF-8", "UTF8", "ANSI_X3.4-1968", "ASCII", "US-ASCII", "646"}) {
    if (name == utf8) return LocaleEncoding::kUtf8;
  }
  return LocaleEncoding::kOther;
}

std::optional<std::string> TypedToUtf8(std::string_view typed, LocaleEncoding encoding, const std::string& charset) {
  if (IsAscii(typed)) return std::string(typed);
  if (encoding == LocaleEncoding::kGbk) return encoding::GbkToUtf8Exact(typed);
  if (encoding == LocaleEncoding::kOther) {
    std::optional<std::string> utf8 = platform::LocaleBytesToUtf8(typed, charset);
    if (utf8 || !encoding::IsWellFormedUtf8(typed)) return utf8;
    // The system knows no such encoding: UTF-8 still reads.
  }
  if (!encoding::IsWellFormedUtf8(typed)) return std::nullopt;
  return std::string(typed);
}

std::string Utf8ForLocale(std::string_view utf8, LocaleEncoding encoding, const std::string& charset) {
  if (encoding == LocaleEncoding::kUtf8 || IsAscii(utf8)) return std::string(utf8);
  if (encoding == LocaleEncoding::kOther) return platform::Utf8ToLocaleBytes(utf8, charset).value_or(std::string(utf8));
  return platform::EncodeCodePage(Utf16Of(utf8), platform::kCodePageGbk).value_or(std::string());
}

std::string PathForOutput(std::string_view native, LocaleEncoding encoding, bool native_paths_are_utf8) {
  // Windows takes both slashes as separators; a path is printed with its own, the backslash,
  // also where a folder was typed with slashes ("C:/novel" gives "C:\novel\1.txt").
  std::string separated;
  if (native_paths_are_utf8 && native.find('/') != std::string_view::npos) {
    separated.assign(native);
    std::replace(separated.begin(), separated.end(), '/', '\\');
    native = separated;
  }
  // Paths that are UTF-8 underneath are Windows paths, whose backslashes are separators.
  const Backslash backslash = native_paths_are_utf8 ? Backslash::kSeparator : Backslash::kCharacter;
  if (encoding == LocaleEncoding::kUtf8) return EscapeForTerminal(native, backslash);
  // Another encoding of pairs (Big5, EUC-TW) is walked as GBK is: a lead byte and its second,
  // which may be a backslash and is part of the character.
  if (!native_paths_are_utf8 || IsAscii(native)) return EscapeGbkForTerminal(native, backslash);
  if (std::optional<std::string> gbk = platform::Utf8ToGbkExact(native)) return EscapeGbkForTerminal(*gbk, backslash);
  return EscapeForTerminal(native, backslash);
}

std::string LocaleText::Quoted(std::string_view utf8) const { return Text(EscapeForTerminal(utf8)); }

std::string LocaleText::Pattern(std::string_view utf8) const {
  const bool control = std::any_of(utf8.begin(), utf8.end(), [](char c) { return (c >= 0 && c < 0x20) || c == 0x7F; });
  return control ? Quoted(utf8) : Text(utf8);
}

std::string LocaleText::Typed(std::string_view bytes) const {
  return encoding_ == LocaleEncoding::kUtf8 ? EscapeForTerminal(bytes) : EscapeGbkForTerminal(bytes);
}

std::string LocaleText::EncodingName() const {
  switch (encoding_) {
    case LocaleEncoding::kUtf8:
      return "UTF-8";
    case LocaleEncoding::kGbk:
      return "GBK";
    case LocaleEncoding::kOther:
      break;
  }
  return charset_;
}

}  // namespace velmora::cli
