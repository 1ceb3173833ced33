/*
 * Checks, decodes and encodes UTF-8 one sequence at a time. Utf8SequenceLength is the single
 * well-formedness check: IsValidUtf8 walks with it, and DecodeUtf8 relies on it, so decoding only
 * ever reads bytes that check has approved. AppendUtf8 is the reverse direction.
 */
#include "cli/utf8.h"

namespace velmora::cli {
namespace {

bool InRange(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

}  // namespace

std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  // Because the caller guarantees pos < text.size(), remaining is at least 1 and byte(0) is always
  // readable.
  const std::size_t remaining = text.size() - pos;
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // Leads 0xC0 and 0xC1 are excluded because they could only encode code points below 0x80, which
  // would be overlong; they fall through to return 0.
  if (InRange(lead, 0xC2, 0xDF)) return remaining >= 2 && InRange(byte(1), 0x80, 0xBF) ? 2 : 0;
  if (InRange(lead, 0xE0, 0xEF)) {
    if (remaining < 3) return 0;
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;   // shorter forms are overlong
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;  // U+D800-U+DFFF are surrogates
    return InRange(byte(1), low, high) && InRange(byte(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (InRange(lead, 0xF0, 0xF4)) {
    if (remaining < 4) return 0;
    // 0xF0 needs 0x90 or more, otherwise the code point would fit in three bytes.
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    return InRange(byte(1), low, high) && InRange(byte(2), 0x80, 0xBF) && InRange(byte(3), 0x80, 0xBF) ? 4 : 0;
  }
  // Reached for stray continuation bytes 0x80-0xBF, for 0xC0 and 0xC1, and for 0xF5-0xFF.
  return 0;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, pos);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
  const std::size_t length = Utf8SequenceLength(text, pos);
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (length == 0) {
    ++pos;
    return kReplacementCharacter;
  }
  if (length == 1) {
    ++pos;
    return lead;
  }
  // The mask keeps the lead's payload bits: for length 2 it is 0xFF >> 3 = 0x1F. For example, C3
  // A9 gives (0x03 << 6) | 0x29 = 0xE9.
  char32_t code_point = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i)
    code_point = (code_point << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  pos += length;
  return code_point;
}

void AppendUtf8(std::string& out, char32_t code_point) {
  // Replacing these values first keeps every branch below within well-formed output.
  if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) code_point = kReplacementCharacter;
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    // After the check above, code_point >> 18 is at most 4, so it fits in the lead byte's three
    // payload bits.
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

}  // namespace velmora::cli
