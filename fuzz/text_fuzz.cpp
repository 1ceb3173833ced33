// SPDX-License-Identifier: MIT
// Fuzz target over the width conversions and the replacement: no crash, no read out of
// bounds, and the invariants every result must keep.
//
// Input layout: byte 0 picks the length of `find` (low 3 bits) and the replacement (bits
// 3-4); `find` follows, then the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/utf8.h"
#include "text/text_transforms.h"

namespace {

using namespace velmora::text;
using velmora::encoding::IsWellFormedUtf8;
using velmora::encoding::NextUtf8Unit;
using velmora::encoding::Utf8Unit;
using velmora::encoding::Utf8UnitKind;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool AllBelow0x80(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The ill-formed units of UTF-8 text (see NextUtf8Unit), in order.
std::vector<std::string_view> IllFormedUnits(std::string_view text) {
  std::vector<std::string_view> units;
  const auto* const begin = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Unit unit = NextUtf8Unit(begin + i, begin + text.size());
    if (unit.kind == Utf8UnitKind::kIllFormed) units.push_back(text.substr(i, unit.length));
    i += unit.length;
  }
  return units;
}

void CheckReplace(std::string_view text, std::string_view find, std::string_view replacement, CharWalk walk) {
  std::size_t count = 0;
  const std::string replaced = walk == CharWalk::kGbk ? ReplaceAll(text, find, replacement, &count)
                                                      : ReplaceAllUtf8(text, find, replacement, &count);
  Check(count == 0 || (!find.empty() && count * find.size() <= text.size()));
  Check(replaced.size() == text.size() - count * find.size() + count * replacement.size());
  if (count == 0) Check(replaced == text);
  std::string in_place(text);
  Check(ReplaceAllInPlace(in_place, 0, find, replacement, walk) == count);
  Check(in_place == replaced);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::string_view kReplacements[] = {"", "=====", "x", "\xB0\xA1"};
  const std::size_t find_size = std::min<std::size_t>(data[0] & 7u, size - 1);
  const std::string_view replacement = kReplacements[(data[0] >> 3) & 3u];
  const std::string_view find(reinterpret_cast<const char*>(data) + 1, find_size);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1 + find_size, size - 1 - find_size);

  const std::string half = ToHalfWidth(text);
  const std::string full = ToFullWidth(text);
  Check(half.size() <= text.size());
  Check(full.size() <= 2 * text.size());
  // Each result is made of whole characters, so converting it again changes nothing.
  Check(ToHalfWidth(half) == half);
  Check(ToFullWidth(full) == full);
  if (AllBelow0x80(text)) {
    Check(half == text);
    Check(ToHalfWidth(full) == text);
  }

  const std::string half_utf8 = ToHalfWidthUtf8(text);
  const std::string full_utf8 = ToFullWidthUtf8(text);
  Check(half_utf8.size() <= text.size());
  Check(full_utf8.size() <= 3 * text.size());
  if (AllBelow0x80(text)) Check(ToHalfWidthUtf8(full_utf8) == text);
  // Damaged bytes come through both UTF-8 conversions as they were, none taken apart or joined.
  const std::vector<std::string_view> damaged = IllFormedUnits(text);
  Check(IllFormedUnits(half_utf8) == damaged);
  Check(IllFormedUnits(full_utf8) == damaged);
  // A find that is not well-formed UTF-8 would have to take in a damaged byte.
  if (!IsWellFormedUtf8(find)) Check(ReplaceAllUtf8(text, find, "") == text);

  CheckReplace(text, find, replacement, CharWalk::kGbk);
  CheckReplace(text, find, replacement, CharWalk::kUtf8);
  return 0;
}
