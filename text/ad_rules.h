// SPDX-License-Identifier: MIT
// The rules an ad keeps before a run looks for it, whichever front end it was typed into:
// the window's ad box and velmora-batch's --ad, --ad-regex and ad files ask the same check,
// so that neither lets through what the other refuses.
#pragma once

#include <string_view>

#include "platform/error.h"
#include "text/chapter_cleaner.h"

namespace velmora::text {

// The language of a refusal's words: velmora-batch's English (which it translates through its
// catalogue) or the window's Chinese.
enum class Language { kEnglish, kChinese };

// Whether `utf8` holds nothing but whitespace (spaces, tabs, the ideographic space, no-break
// spaces) and line breaks (LF, CR): such an "ad" would take every space or line break out of
// every chapter. The empty text is blank too.
bool IsBlankAd(std::string_view utf8);

// Whether `ad` (UTF-8, as typed) may be looked for in a run: refused, with an Error of code 0
// whose words are in `language`, when it is empty or blank (IsBlankAd). A pattern ad is held
// to the same rules; whether it compiles is PatternAd::Compile's to say.
platform::Result<void> CheckAd(std::string_view ad, Language language);

}  // namespace velmora::text
