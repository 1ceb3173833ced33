// SPDX-License-Identifier: MIT
#include "text/ad_rules.h"

#include "encoding/utf8.h"
#include "platform/messages.h"

namespace velmora::text {
namespace {

bool IsSpace(char32_t c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == 0x3000 || c == 0xA0; }

// The words of a refusal in both languages; the English is marked for velmora-batch's catalogue.
struct Words {
  const char* english;
  std::string_view chinese;
};

// The English is what follows the ad in velmora-batch's line: the advertisement text "AD" is ...
constexpr Words kEmpty = {N_("is empty, which is no ad"), "广告文本不能为空，请输入小说中要去除的广告文字。"};
constexpr Words kBlank = {N_("is only whitespace, which is no ad"),
                          "广告文本只有空格或换行：用它去除会删掉每一章里所有的空格和换行。请输入小说中要去除的"
                          "广告文字。"};

platform::Error Refusal(const Words& words, Language language) {
  return {0, language == Language::kChinese ? std::string(words.chinese) : std::string(words.english)};
}

}  // namespace

bool IsBlankAd(std::string_view utf8) {
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t c = encoding::DecodeUtf8(utf8, pos);
    if (!IsSpace(c) && c != '\n' && c != '\r') return false;
  }
  return true;
}

platform::Result<void> CheckAd(std::string_view ad, Language language) {
  if (ad.empty()) return Refusal(kEmpty, language);
  if (IsBlankAd(ad)) return Refusal(kBlank, language);
  return {};
}

}  // namespace velmora::text
