// SPDX-License-Identifier: MIT
#include "update/page_fetch.h"

namespace velmora::update {

// Passes the address straight to the client's Get and returns its result unchanged.
std::string FetchPage(platform::HttpClient& http, std::string_view address) { return http.Get(address); }

}  // namespace velmora::update
