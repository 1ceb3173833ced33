#include "cli/ad_width.h"

#include "removal/text_transforms.h"

namespace velmora::cli {

AdWidthCheck CheckAdWidth(std::string_view ad, removal::Width width) {
  AdWidthCheck check;
  check.converted = width == removal::Width::kHalf ? removal::ToHalfWidthUtf8(ad) : removal::ToFullWidthUtf8(ad);
  check.never_matches = check.converted != ad;
  return check;
}

}  // namespace velmora::cli
