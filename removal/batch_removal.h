// The batch command of the window: rewrites every listed chapter.
#pragma once

#include "app/app_context.h"

namespace velmora::removal {

void RunBatchRemoval(app::AppContext& context);

}  // namespace velmora::removal
