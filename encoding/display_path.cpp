// SPDX-License-Identifier: MIT
#include "encoding/display_path.h"

#include "encoding/detection.h"
#include "encoding/utf8.h"
#include "platform/code_page.h"

namespace velmora::encoding {
namespace {

// The three UTF-8 bytes of U+FFFD, which stand in for a whole part that is neither readable UTF-8
// nor GBK.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// A well-formed part that reads as UTF-8 by the rule chapters are told by.
bool ReadsAsUtf8(std::string_view part) {
#ifdef _WIN32
  return IsWellFormedUtf8(part);
#else
  if (!IsWellFormedUtf8(part)) return false;
  const Utf8Evidence evidence = GatherUtf8Evidence(part);
  // A part with no high bytes is taken as it is; otherwise the part stays UTF-8 unless
  // ChooseEncoding, given its evidence, picks GBK.
  return !evidence.any_high || ChooseEncoding(evidence) != ChapterEncoding::kGbk;
#endif
}

void AppendPart(std::string& shown, std::string_view part) {
  if (ReadsAsUtf8(part)) {
    shown += part;
    return;
  }
  const std::string decoded = platform::GbkToUtf8(part);
  // An empty result counts as a part that did not decode, so the part falls back to its own bytes
  // when well-formed, and otherwise to one replacement for the whole part.
  if (!decoded.empty()) {
    shown += decoded;
  } else if (IsWellFormedUtf8(part)) {
    shown += part;
  } else {
    shown += kReplacement;
  }
}

}  // namespace

std::string DisplayPath(std::string_view native) {
  std::string shown;
  // A GBK pair of two bytes becomes three UTF-8 bytes, so one and a half times the input covers a
  // path made of pairs.
  shown.reserve(native.size() + native.size() / 2);
  for (std::size_t start = 0;;) {
    const std::size_t slash = native.find('/', start);
    // With no slash left, npos as the length takes the rest: "a/b" gives "a", then "b", and "a/"
    // ends with an empty part.
    AppendPart(shown, native.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    shown += '/';
    start = slash + 1;
  }
  return shown;
}

}  // namespace velmora::encoding
