// The one routine through which every message reaches the user.
#pragma once

#include <string_view>

#include "app/app_context.h"

namespace velmora::app {

inline constexpr std::string_view kDefaultPromptTitle = "提示";

// Shows a modal message box and returns the platform's button identifier minus one:
// OK 0, Cancel 1, Abort 2, Retry 3, Ignore 4, Yes 5, No 6, and -1 when no box could be shown.
int ShowPrompt(AppContext& context, std::string_view text, unsigned style = platform::kStyleIconInformation,
               std::string_view title = kDefaultPromptTitle);

}  // namespace velmora::app
