// SPDX-License-Identifier: MIT
// HTTP over WinHTTP: the program's one outgoing request, the update page, on Windows.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/services.h"

namespace velmora::platform {

class WinHttpClient : public HttpClient {
 public:
  // The same limits as the libcurl client's, for the same reasons.
  struct Limits {
    // A dead or unreachable server must not freeze the window for ever, since the request
    // runs on the window's own thread. Covers finding the host too.
    std::chrono::seconds connect_timeout{30};
    // Gives up when no byte arrives for this long.
    std::chrono::seconds stall_timeout{30};
    // The whole request, redirects included: a server trickling bytes stays under the stall
    // limit for ever.
    std::chrono::seconds total_timeout{60};
    int max_redirects = 5;
    // A larger body counts as a failed fetch rather than filling memory.
    std::size_t max_body_bytes = 16u << 20;
  };

  WinHttpClient();
  explicit WinHttpClient(const Limits& limits);

  // One synchronous GET of an http or https address (UTF-8): no request body, no header of
  // ours, no cookies, the system's proxy settings, redirects followed to http or https only,
  // certificates verified. Gives the body exactly as received whatever the status, and an
  // empty block on any failure, a cut or oversized body included.
  std::string Get(std::string_view address) override;

 private:
  Limits limits_;
};

}  // namespace velmora::platform
