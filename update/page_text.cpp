// SPDX-License-Identifier: MIT
#include "update/page_text.h"

#include "encoding/nul.h"
#include "platform/code_page.h"

namespace velmora::update {

std::string PageBytesToText(std::string_view body) {
  // Everything after the first zero byte is dropped before decoding.
  const auto units = platform::DecodeCodePage(encoding::UpToFirstNul(body), platform::kCodePageUtf8);
  // A failed UTF-8 decode, or a failed GBK encode, gives the empty text.
  if (!units) return {};
  return platform::EncodeCodePage(*units, platform::kCodePageGbk).value_or(std::string());
}

}  // namespace velmora::update
