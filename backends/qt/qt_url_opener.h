// SPDX-License-Identifier: MIT
// Opening an address in the user's browser through the desktop's own handler (xdg-open
// on Linux).
#pragma once

#include <string_view>

#include "platform/services.h"

namespace velmora::platform {

class QtUrlOpener : public UrlOpener {
 public:
  // False when the address is not a valid URL or the desktop could not open it. Needs a
  // QGuiApplication.
  bool Open(std::string_view address) override;
};

}  // namespace velmora::platform
