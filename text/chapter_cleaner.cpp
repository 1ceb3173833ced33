#include "text/chapter_cleaner.h"

#include <utility>

#include "platform/code_page.h"
#include "text/text_transforms.h"

namespace velmora::text {
namespace {

using encoding::ChapterEncoding;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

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

CleanResult ChapterCleaner::Clean(std::string_view bytes) const { return Cleaned(bytes, nullptr); }

CleanResult ChapterCleaner::CleanOwned(std::string&& bytes) const { return Cleaned(bytes, &bytes); }

CleanResult ChapterCleaner::Cleaned(std::string_view bytes, std::string* release) const {
  CleanResult result;
  result.encoding = encoding::DetectEncoding(bytes);
  if (result.encoding == ChapterEncoding::kMixed) {
    if (release != nullptr) {
      result.text = std::move(*release);
    } else {
      result.text.assign(bytes);
    }
    return result;
  }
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
  if (release != nullptr) {
    // Settled while the chapter is still there, then it goes.
    for (const PreparedAd& ad : prepared_) {
      if (ad.utf8_crlf != ad.utf8_lf) {
        crlf = HoldsCrLf(body) ? 1 : 0;
        break;
      }
    }
    std::string().swap(*release);
  }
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

}  // namespace velmora::text
