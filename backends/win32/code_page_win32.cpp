// SPDX-License-Identifier: MIT
// The code-page conversions over MultiByteToWideChar / WideCharToMultiByte.
//
// They give what the ICU build gives for every text the program meets; where the system calls
// alone would not, this file evens it out:
// - Encoding to GBK passes WC_NO_BEST_FIT_CHARS: without it some 400 characters GBK lacks
//   come out as look-alikes (U+00B2 '²' as '2', U+00AD soft hyphen as '-'), which would let an
//   ad match text it does not hold. The exact form also asks for the used-default flag and
//   refuses the text when it is set; the substituting form gives '?'.
// - A character beyond U+FFFF (two UTF-16 units) becomes one '?' in GBK, not one per unit,
//   and a lone surrogate becomes '?' in either code page.
// - The exact UTF-8 to GBK shorthand reads its input strictly, so bytes that are not UTF-8
//   refuse the text instead of turning into U+FFFD first.
// Invalid byte sequences read with DecodeCodePage are left to the system, which replaces them
// differently from ICU (tests/platform/code_page_table_test.cpp names each case).
#include <windows.h>

#include <climits>

#include "platform/code_page.h"

namespace velmora::platform {
namespace {

bool IsKnown(int code_page) {
  return code_page == kCodePageUtf8 || code_page == kCodePageGbk || code_page == kCodePageBig5 ||
         code_page == kCodePageGb18030;
}

// The code pages that hold all of Unicode: the system takes no default character and no
// best-fit flag for them.
bool HoldsAllOfUnicode(int code_page) { return code_page == kCodePageUtf8 || code_page == kCodePageGb18030; }

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The units with every character the code page cannot hold for want of a character beyond the
// BMP replaced by one '?': lone surrogates always, surrogate pairs unless the target holds all of Unicode.
// Sets `replaced` when anything was replaced.
std::u16string WithoutUnencodableSurrogates(std::u16string_view units, int code_page, bool& replaced) {
  std::u16string out;
  out.reserve(units.size());
  replaced = false;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    const bool paired = IsHighSurrogate(unit) && i + 1 < units.size() && IsLowSurrogate(units[i + 1]);
    if (paired && HoldsAllOfUnicode(code_page)) {
      out.append(units.substr(i, 2));
      ++i;
    } else if (paired || IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      out.push_back(u'?');
      replaced = true;
      if (paired) ++i;
    } else {
      out.push_back(unit);
    }
  }
  return out;
}

const wchar_t* Wide(const char16_t* units) { return reinterpret_cast<const wchar_t*>(units); }

// One WideCharToMultiByte conversion, sized by a first call. `used_default` is passed only
// where the code page allows it (not UTF-8). Nullopt when the system refuses.
std::optional<std::string> WideToBytes(std::u16string_view units, int code_page, DWORD flags, BOOL* used_default) {
  if (units.empty()) return std::string();
  if (units.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(units.size());
  // GBK's own default character is '?' too; naming it keeps the result independent of that.
  const char* default_char = HoldsAllOfUnicode(code_page) ? nullptr : "?";
  const int needed =
      ::WideCharToMultiByte(code_page, flags, Wide(units.data()), length, nullptr, 0, default_char, used_default);
  if (needed <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(needed), '\0');
  const int written = ::WideCharToMultiByte(code_page, flags, Wide(units.data()), length, out.data(), needed,
                                            default_char, used_default);
  if (written <= 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::optional<std::u16string> BytesToWide(std::string_view bytes, int code_page, DWORD flags) {
  if (bytes.empty()) return std::u16string();
  if (bytes.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(bytes.size());
  const int needed = ::MultiByteToWideChar(code_page, flags, bytes.data(), length, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::u16string out(static_cast<std::size_t>(needed), u'\0');
  const int written =
      ::MultiByteToWideChar(code_page, flags, bytes.data(), length, reinterpret_cast<wchar_t*>(out.data()), needed);
  if (written <= 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace

std::optional<std::u16string> DecodeCodePage(std::string_view bytes, int code_page) {
  if (!IsKnown(code_page)) return std::nullopt;
  return BytesToWide(bytes, code_page, 0);
}

std::optional<std::string> EncodeCodePage(std::u16string_view units, int code_page) {
  if (!IsKnown(code_page)) return std::nullopt;
  bool replaced = false;
  const std::u16string encodable = WithoutUnencodableSurrogates(units, code_page, replaced);
  if (HoldsAllOfUnicode(code_page)) return WideToBytes(encodable, code_page, 0, nullptr);
  return WideToBytes(encodable, code_page, WC_NO_BEST_FIT_CHARS, nullptr);
}

std::optional<std::string> EncodeCodePageExact(std::u16string_view units, int code_page) {
  if (!IsKnown(code_page)) return std::nullopt;
  bool replaced = false;
  const std::u16string encodable = WithoutUnencodableSurrogates(units, code_page, replaced);
  if (replaced) return std::nullopt;
  if (HoldsAllOfUnicode(code_page)) return WideToBytes(encodable, code_page, WC_ERR_INVALID_CHARS, nullptr);
  BOOL used_default = FALSE;
  std::optional<std::string> bytes = WideToBytes(encodable, code_page, WC_NO_BEST_FIT_CHARS, &used_default);
  if (used_default) return std::nullopt;
  return bytes;
}

std::optional<std::string> Utf8ToGbkExact(std::string_view utf8) {
  const std::optional<std::u16string> units = BytesToWide(utf8, kCodePageUtf8, MB_ERR_INVALID_CHARS);
  if (!units) return std::nullopt;
  return EncodeCodePageExact(*units, kCodePageGbk);
}

std::string GbkToUtf8(std::string_view gbk) {
  const std::optional<std::u16string> units = DecodeCodePage(gbk, kCodePageGbk);
  if (!units) return {};
  return EncodeCodePage(*units, kCodePageUtf8).value_or(std::string());
}

bool IsLetterOrDigit(char32_t code_point) {
  // A character beyond U+FFFF is asked for as its surrogate pair.
  wchar_t units[2];
  int length = 1;
  if (code_point > 0xFFFF) {
    units[0] = static_cast<wchar_t>(0xD800 + ((code_point - 0x10000) >> 10));
    units[1] = static_cast<wchar_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
    length = 2;
  } else {
    units[0] = static_cast<wchar_t>(code_point);
  }
  WORD types[2] = {0, 0};
  if (!::GetStringTypeW(CT_CTYPE1, units, length, types)) return false;
  return ((types[0] | types[1]) & (C1_ALPHA | C1_DIGIT)) != 0;
}

}  // namespace velmora::platform
