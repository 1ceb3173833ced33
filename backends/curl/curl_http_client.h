// SPDX-License-Identifier: MIT
// HTTP over libcurl: the program's one outgoing request, the update page.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/services.h"

namespace velmora::platform {

class CurlHttpClient : public HttpClient {
 public:
  struct Limits {
    // A dead or unreachable server must not freeze the window for ever, since the request
    // runs on the window's own thread.
    std::chrono::seconds connect_timeout{30};
    // Gives up when fewer than one byte a second arrives for this long.
    std::chrono::seconds stall_timeout{30};
    // The whole request, redirects included: a server that keeps sending a byte or two a
    // second never stalls, and would otherwise hold the window until the body cap.
    std::chrono::seconds total_timeout{60};
    int max_redirects = 5;
    // A larger body counts as a failed fetch rather than filling memory.
    std::size_t max_body_bytes = 16u << 20;
  };

  CurlHttpClient();
  explicit CurlHttpClient(const Limits& limits);

  // One synchronous GET of an http or https address: no request body, no header of ours,
  // redirects followed (to http or https only), certificates verified. Gives the body
  // exactly as received whatever the status, and an empty block on any failure.
  std::string Get(std::string_view address) override;

 private:
  Limits limits_;
};

}  // namespace velmora::platform
