// SPDX-License-Identifier: MIT
#include "backends/win32/wide_text.h"

#include <cstdint>

namespace velmora::platform {
namespace {

// What WideFromUtf8 puts in place of each byte that starts no valid sequence, one per byte, so two
// stray continuation bytes give two U+FFFD.
constexpr wchar_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point of the UTF-8 sequence at `at`, and its length; 0 when the bytes there are
// not one. Three-byte forms of D800..DFFF are read, so that a lone surrogate comes back.
char32_t DecodeAt(std::string_view text, std::size_t at, std::size_t& length) {
  // Reads relative to `at`; the bytes after the lead are read only after the length check below
  // has shown that they exist.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t needed = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    length = 1;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1, code = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2, code = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3, code = lead & 0x07, minimum = 0x10000;
  } else {
    // Leads 0x80..0xC1 (a lone continuation byte, or C0/C1, which could only start an overlong
    // form) and F5..FF (above U+10FFFF) start nothing.
    length = 0;
    return 0;
  }
  // The sequence's last byte sits at at + needed and must lie inside the text: a lone "\xC3" at 0
  // in a text of size 1 gives 0 + 1 >= 1 and is rejected.
  if (at + needed >= text.size()) {
    length = 0;
    return 0;
  }
  for (std::size_t i = 1; i <= needed; ++i) {
    if (!IsContinuation(byte(i))) {
      length = 0;
      return 0;
    }
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // The minimum rejects overlong forms, e.g. E0 80 80 decodes to 0, below 0x800. Surrogates pass:
  // ED A0 80 gives D800. Worked: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, length 2.
  if (code < minimum || code > 0x10FFFF) {
    length = 0;
    return 0;
  }
  length = needed + 1;
  return code;
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::wstring WideFromUtf8(std::string_view utf8) {
  std::wstring wide;
  wide.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    std::size_t length = 0;
    const char32_t code = DecodeAt(utf8, at, length);
    if (length == 0) {
      wide += kReplacement;
      ++at;
      continue;
    }
    // U+1F600: 0x1F600 - 0x10000 = 0xF600; its top ten bits 0x3D give D83D, its low ten bits 0x200
    // give DE00.
    if (code >= 0x10000) {
      wide += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(code);
    }
    at += length;
  }
  return wide;
}

std::string Utf8FromWide(std::wstring_view wide) {
  std::string utf8;
  // A unit takes at most three bytes, and a pair, two units, takes four, so this reserve never
  // needs to grow.
  utf8.reserve(wide.size() * 3);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const char32_t unit = static_cast<std::uint16_t>(wide[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size()) {
      const char32_t next = static_cast<std::uint16_t>(wide[i + 1]);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high unit without a low one
        // after it falls through to the line below.
        AppendUtf8(utf8, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(utf8, unit);  // a lone surrogate too, as its three bytes
  }
  return utf8;
}

}  // namespace velmora::platform
