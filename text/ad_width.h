// SPDX-License-Identifier: MIT
// Ads that the width conversion changes, and the form they are looked for in.
//
// Every chapter is converted to half-width (or full-width) before the ads are looked for,
// and a converted text holds no character its conversion would change. So an ad that the
// same conversion changes can never be found as given: a full-width "ｗｗｗ．" in half-width
// mode (the usual case when an ad is copied out of an old chapter), or any printable ASCII
// in full-width mode. The cleaner looks for the ad converted the same way (the form this
// gives), and the user is told which form that is. Without conversion nothing changes.
//  - Line breaks, tabs and other control characters are never changed, so a multi-line
//    ad keeps its lines.
//  - An ad of Chinese characters only (or of characters neither conversion touches)
//    matches as given in both modes.
//  - The ad is UTF-8, as the cleaner takes it; the conversion is the cleaner's own.
#pragma once

#include <string>
#include <string_view>

#include "text/chapter_cleaner.h"

namespace velmora::text {

struct AdWidthCheck {
  bool never_matches = false;  // the conversion changes the ad
  std::string converted;       // the ad converted as the chapters are: the form that matches
};

AdWidthCheck CheckAdWidth(std::string_view ad, Width width);

}  // namespace velmora::text
