// SPDX-License-Identifier: MIT
// HTTP over WinHTTP: the program's one outgoing request, the update page, on Windows.
#pragma once

#include <string>
#include <string_view>

#include "platform/http_limits.h"
#include "platform/services.h"

namespace velmora::platform {

class WinHttpClient : public HttpClient {
 public:
  using Limits = HttpLimits;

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
