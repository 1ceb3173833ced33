// SPDX-License-Identifier: MIT
#include "text/ad_width.h"

#include "text/text_transforms.h"

namespace velmora::text {

// Converts the ad the same way the chapters are converted; kKeep copies it unchanged, so its check
// never reports a mismatch.
AdWidthCheck CheckAdWidth(std::string_view ad, Width width) {
  AdWidthCheck check;
  switch (width) {
    case Width::kHalf:
      check.converted = ToHalfWidthUtf8(ad);
      break;
    case Width::kFull:
      check.converted = ToFullWidthUtf8(ad);
      break;
    case Width::kKeep:
      check.converted = std::string(ad);
      break;
  }
  check.never_matches = check.converted != ad;
  return check;
}

}  // namespace velmora::text
