// The browse button and the read button: choosing the novel directory and listing it.
#pragma once

#include <optional>
#include <string>

#include "app/app_context.h"

namespace velmora::chapters {

void BrowseNovelDirectory(app::AppContext& context);
void ReadNovel(app::AppContext& context);

}  // namespace velmora::chapters
