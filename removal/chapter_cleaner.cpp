#include "removal/chapter_cleaner.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/code_page.h"
#include "removal/text_transforms.h"

namespace velmora::removal {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The length of the UTF-8 sequence at `p`, or 0 when it is not a well-formed one (overlong
// forms, surrogates, code points above U+10FFFF and cut sequences are all ill-formed).
std::size_t Utf8SequenceLength(const std::uint8_t* p, const std::uint8_t* end) {
  const std::uint8_t lead = p[0];
  const auto remaining = end - p;
  auto in = [](std::uint8_t byte, std::uint8_t low, std::uint8_t high) { return byte >= low && byte <= high; };
  if (lead < 0x80) return 1;
  if (in(lead, 0xC2, 0xDF)) return remaining >= 2 && in(p[1], 0x80, 0xBF) ? 2 : 0;
  if (in(lead, 0xE0, 0xEF)) {
    if (remaining < 3) return 0;
    const std::uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong form
    const std::uint8_t high = lead == 0xED ? 0x9F : 0xBF;  // no surrogate
    return in(p[1], low, high) && in(p[2], 0x80, 0xBF) ? 3 : 0;
  }
  if (in(lead, 0xF0, 0xF4)) {
    if (remaining < 4) return 0;
    const std::uint8_t low = lead == 0xF0 ? 0x90 : 0x80;
    const std::uint8_t high = lead == 0xF4 ? 0x8F : 0xBF;
    return in(p[1], low, high) && in(p[2], 0x80, 0xBF) && in(p[3], 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// Line breaks of a multi-line ad, as typed (CR LF or LF alone), made uniform.
std::string WithLineBreaks(std::string_view text, bool crlf) {
  std::string out;
  out.reserve(text.size() * 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // the LF that follows decides
    if (text[i] == '\n' && crlf) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

bool HoldsCrLf(std::string_view bytes) { return bytes.find("\r\n") != std::string_view::npos; }

}  // namespace

ChapterEncoding DetectEncoding(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Bom)) return ChapterEncoding::kUtf8WithBom;
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto* const end = p + bytes.size();
  bool any_high = false;
  while (p < end) {
    // Runs of ASCII are skipped eight bytes at a time.
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        p += 8;
        continue;
      }
    }
    const std::size_t length = Utf8SequenceLength(p, end);
    if (length == 0) return ChapterEncoding::kGbk;
    any_high = any_high || length > 1;
    p += length;
  }
  return any_high ? ChapterEncoding::kUtf8 : ChapterEncoding::kGbk;
}

ChapterCleaner::ChapterCleaner(CleanSettings settings) : settings_(std::move(settings)) {
  prepared_.reserve(settings_.ads.size());
  for (const std::string& ad : settings_.ads) {
    PreparedAd prepared;
    prepared.utf8_crlf = WithLineBreaks(ad, /*crlf=*/true);
    prepared.utf8_lf = WithLineBreaks(ad, /*crlf=*/false);
    // Exactly or not at all: a '?' in place of what GBK lacks would match every question mark.
    prepared.gbk_crlf = platform::Utf8ToGbkExact(prepared.utf8_crlf);
    prepared.gbk_lf = platform::Utf8ToGbkExact(prepared.utf8_lf);
    prepared_.push_back(std::move(prepared));
  }
}

CleanResult ChapterCleaner::Clean(std::string_view bytes) const {
  CleanResult result;
  result.encoding = DetectEncoding(bytes);
  const CharWalk walk = result.encoding == ChapterEncoding::kGbk ? CharWalk::kGbk : CharWalk::kUtf8;
  std::string_view body = bytes;
  if (result.encoding == ChapterEncoding::kUtf8WithBom) {
    result.text.assign(kUtf8Bom);
    body.remove_prefix(kUtf8Bom.size());
  }
  const std::size_t body_start = result.text.size();
  if (settings_.width == Width::kHalf) {
    AppendHalfWidth(result.text, body, walk);
  } else {
    AppendFullWidth(result.text, body, walk);
  }

  const std::string_view replacement = settings_.mark ? kMarker : std::string_view();
  int crlf = -1;  // looked up only when a multi-line ad needs it
  for (const PreparedAd& ad : prepared_) {
    bool use_crlf = true;
    if (ad.utf8_crlf != ad.utf8_lf) {
      if (crlf < 0) crlf = HoldsCrLf(body) ? 1 : 0;
      use_crlf = crlf == 1;
    }
    std::string_view find;
    if (walk == CharWalk::kGbk) {
      const std::optional<std::string>& gbk = use_crlf ? ad.gbk_crlf : ad.gbk_lf;
      if (!gbk) continue;  // GBK cannot hold it, so this chapter cannot contain it
      find = *gbk;
    } else {
      find = use_crlf ? ad.utf8_crlf : ad.utf8_lf;
    }
    result.replacements += ReplaceAllInPlace(result.text, body_start, find, replacement, walk);
  }
  return result;
}

}  // namespace velmora::removal
