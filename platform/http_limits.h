// SPDX-License-Identifier: MIT
// The limits every HTTP client of the program keeps, whatever library makes the request:
// how long it waits, how far it follows redirects and how large a body it takes.
#pragma once

#include <chrono>
#include <cstddef>

namespace velmora::platform {

struct HttpLimits {
  // A dead or unreachable server must not freeze the window for ever, since the request
  // runs on the window's own thread. Covers finding the host too.
  std::chrono::seconds connect_timeout{30};
  // Gives up when the answer stalls this long: no byte arrives (WinHTTP), or fewer than one
  // a second (libcurl).
  std::chrono::seconds stall_timeout{30};
  // The whole request, redirects included: a server that keeps sending a byte or two a
  // second never stalls, and would otherwise hold the window until the body cap.
  std::chrono::seconds total_timeout{60};
  int max_redirects = 5;
  // A larger body counts as a failed fetch rather than filling memory.
  std::size_t max_body_bytes = 16u << 20;
};

}  // namespace velmora::platform
