// Small UTF-8 helpers shared by the command-line building blocks: reading code points out
// of bytes that may not be UTF-8 at all, and writing them back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::cli {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The length of the well-formed UTF-8 sequence that starts at text[pos], or 0 when there
// is none: overlong forms, surrogates, code points above U+10FFFF, stray continuation
// bytes and sequences cut by the end of the text are all ill-formed. `pos` < text.size().
std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos);

// Whether every byte of `text` belongs to a well-formed sequence (the empty text is).
bool IsValidUtf8(std::string_view text);

// The code point at text[pos]; `pos` moves past it. An ill-formed byte gives U+FFFD and
// moves `pos` by one, so that a walk never stalls.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of `code_point` (U+FFFD for a surrogate or a value above U+10FFFF).
void AppendUtf8(std::string& out, char32_t code_point);

}  // namespace velmora::cli
