// SPDX-License-Identifier: MIT
// The HTTP client of the platform the tests run on: libcurl on Linux, WinHTTP on Windows.
// For tests that link velmora_http.
#pragma once

#ifdef _WIN32
#include "backends/win32/winhttp_client.h"
#else
#include "backends/curl/curl_http_client.h"
#endif

namespace velmora::testing {

#ifdef _WIN32
using PlatformHttpClient = platform::WinHttpClient;
#else
using PlatformHttpClient = platform::CurlHttpClient;
#endif

}  // namespace velmora::testing
