// SPDX-License-Identifier: MIT
// UTF-8 inside the program, UTF-16 at the wide API: every name the system can give comes back
// to it unchanged, and text from the program reaches it whole.
#include "backends/win32/wide_text.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::platform {
namespace {

TEST(WideText, ConvertsBothWays) {
  const struct {
    const char* label;
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"empty", "", L""},
      {"ASCII", "C:\\novel\\001.txt", L"C:\\novel\\001.txt"},
      {"Chinese", "\xE7\xAC\xAC\xE4\xB8\x80\xE7\xAB\xA0", L"\u7B2C\u4E00\u7AE0"},  // 第一章
      {"Korean, outside GBK", "\xED\x95\x9C", L"\uD55C"},                          // 한
      {"beyond the BMP: a surrogate pair", "\xF0\x9F\x98\x80", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},
      {"two-byte character", "\xC3\xA9", L"\u00E9"},
      {"NUL inside", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
      {"lone high surrogate as its three bytes", "x\xED\xA0\x80y", std::wstring{L'x', wchar_t(0xD800), L'y'}},
      {"lone low surrogate as its three bytes", "\xED\xB0\x80", std::wstring{wchar_t(0xDC00)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(WideFromUtf8(c.utf8), c.wide);
    EXPECT_EQ(Utf8FromWide(c.wide), c.utf8);
  }
}

TEST(WideText, EveryUnitSequenceComesBackUnchanged) {
  const std::wstring names[] = {
      {wchar_t(0xD800), wchar_t(0xD800), wchar_t(0xDC00)},  // a lone high surrogate before a pair
      {wchar_t(0xDC00), wchar_t(0xD800)},                   // low before high: two lone units
      {wchar_t(0xD83D)},                                    // a high surrogate at the end
      {wchar_t(0xFFFF), wchar_t(0xFFFE), wchar_t(0xFEFF)},
      {L'a', wchar_t(0xDBFF), wchar_t(0xDFFF), L'b'},  // U+10FFFF
  };
  for (const std::wstring& name : names) {
    EXPECT_EQ(WideFromUtf8(Utf8FromWide(name)), name);
  }
}

TEST(WideText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  const wchar_t r = 0xFFFD;
  const struct {
    const char* label;
    std::string bytes;
    std::wstring wide;
  } cases[] = {
      {"a GBK name", "\xB5\xDA\xD5\xC2", {r, r, r, r}},  // 第章
      {"overlong slash", "a\xC0\xAF", {L'a', r, r}},         {"cut short at the end", "\xE4\xB8", {r, r}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", {r, r, r, r}}, {"a stray continuation byte", "\x80z", {r, L'z'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(WideFromUtf8(c.bytes), c.wide);
  }
}

}  // namespace
}  // namespace velmora::platform
