// SPDX-License-Identifier: MIT
#include "cli/ad_width.h"

#include "text/text_transforms.h"

namespace velmora::cli {

AdWidthCheck CheckAdWidth(std::string_view ad, text::Width width) {
  AdWidthCheck check;
  switch (width) {
    case text::Width::kHalf:
      check.converted = text::ToHalfWidthUtf8(ad);
      break;
    case text::Width::kFull:
      check.converted = text::ToFullWidthUtf8(ad);
      break;
    case text::Width::kKeep:
      check.converted = std::string(ad);
      break;
  }
  check.never_matches = check.converted != ad;
  return check;
}

}  // namespace velmora::cli
