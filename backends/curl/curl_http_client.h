// SPDX-License-Identifier: MIT
// HTTP over libcurl: the program's one outgoing request, the update page.
#pragma once

#include <string>
#include <string_view>

#include "platform/http_limits.h"
#include "platform/services.h"

namespace velmora::platform {

class CurlHttpClient : public HttpClient {
 public:
  using Limits = HttpLimits;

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
