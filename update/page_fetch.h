// SPDX-License-Identifier: MIT
// Getting the raw bytes of the update page.
#pragma once

#include <string>
#include <string_view>

#include "platform/services.h"

namespace velmora::update {

// One synchronous GET of `address` through `http`: the body exactly as received, whatever
// the status (a 404 page comes back like any other), with no decoding. Empty on any failure
// (no network, refused, cut off, timed out), which the caller cannot tell from an empty body.
std::string FetchPage(platform::HttpClient& http, std::string_view address);

}  // namespace velmora::update
