// SPDX-License-Identifier: MIT
// The batch command of the window: rewrites every listed chapter.
#pragma once

#include "ui/app_context.h"

namespace velmora::handlers {

void RunBatchRemoval(ui::AppContext& context);

}  // namespace velmora::handlers
