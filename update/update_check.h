// The update check button.
#pragma once

#include <string_view>

#include "app/app_context.h"

namespace velmora::update {

void CheckForUpdate(app::AppContext& context);

}  // namespace velmora::update
