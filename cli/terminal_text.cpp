// SPDX-License-Identifier: MIT
#include "cli/terminal_text.h"

namespace velmora::cli {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Writes the byte as two lowercase hex digits, high nibble first: 0x1B gives "1b".
void AppendHex(std::string& out, unsigned char byte) {
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
}

// Appends the escape of a single byte below 0x80 that needs one; gives false for any other.
bool AppendEscapedAscii(std::string& out, unsigned char byte, Backslash backslash) {
  switch (byte) {
    case '\t':
      out += "\\t";
      return true;
    case '\n':
      out += "\\n";
      return true;
    case '\r':
      out += "\\r";
      return true;
    case '\\':
      // As a separator the backslash is refused here, so the caller copies it as a plain byte.
      if (backslash == Backslash::kSeparator) return false;
      out += "\\\\";
      return true;
    default:
      break;
  }
  // The C0 controls other than tab, LF and CR, and DEL, become \xHH: ESC gives "\x1b".
  if (byte < 0x20 || byte == 0x7F) {
    out += "\\x";
    AppendHex(out, byte);
    return true;
  }
  return false;
}

}  // namespace

std::string EscapeGbkForTerminal(std::string_view text, Backslash backslash) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (!AppendEscapedAscii(out, byte, backslash)) out += static_cast<char>(byte);
      continue;
    }
    // The lead is tested before any ASCII escape of the next byte, so a second byte of 0x5C stays
    // inside its character and is never doubled as a backslash.
    if (byte >= 0x81 && byte <= 0xFE && i + 1 < text.size()) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      if (second >= 0x40 && second <= 0xFE && second != 0x7F) {
        out += text.substr(i, 2);
        ++i;
        continue;
      }
    }
    // A lead with no valid second byte, such as a lone 0x81 at the end, becomes "\x81", as 0xFF
    // does.
    if (byte == 0x80) {
      out += static_cast<char>(byte);  // the euro sign of the Windows table
    } else {
      out += "\\x";
      AppendHex(out, byte);
    }
  }
  return out;
}

std::string EscapeForTerminal(std::string_view text, Backslash backslash) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (AppendEscapedAscii(out, byte, backslash)) continue;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080 to U+009F in UTF-8: C2 then the code point itself.
      out += "\\u00";
      AppendHex(out, static_cast<unsigned char>(text[++i]));
    } else {
      // Any other byte, including ill-formed UTF-8, is copied unchanged.
      out += static_cast<char>(byte);
    }
  }
  return out;
}

}  // namespace velmora::cli
