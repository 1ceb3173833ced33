/*
 * Converts an ad to half width for kHalf and to full width otherwise, and sets never_matches when
 * that conversion changes its bytes.
 */
#include "cli/ad_width.h"

#include "text/text_transforms.h"

namespace velmora::cli {

AdWidthCheck CheckAdWidth(std::string_view ad, text::Width width) {
  AdWidthCheck check;
  check.converted = width == text::Width::kHalf ? text::ToHalfWidthUtf8(ad) : text::ToFullWidthUtf8(ad);
  check.never_matches = check.converted != ad;
  return check;
}

}  // namespace velmora::cli
