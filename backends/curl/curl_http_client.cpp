// SPDX-License-Identifier: MIT
#include "backends/curl/curl_http_client.h"

#include <curl/curl.h>

#include <memory>

// The protocol restriction below needs the string form of the protocol options.
#if LIBCURL_VERSION_NUM < 0x075500
#error "libcurl 7.85 or newer is needed"
#endif

namespace velmora::platform {
namespace {

// curl_global_init is not itself safe to call from two threads at once; a function-local
// static runs it exactly once, whoever asks first.
void EnsureCurlInitialized() {
  struct GlobalCurl {
    GlobalCurl() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~GlobalCurl() { curl_global_cleanup(); }
  };
  static GlobalCurl global;
}

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct BodySink {
  std::string bytes;
  std::size_t limit = 0;
};

// Returning fewer bytes than offered makes curl abort the transfer with a write error.
size_t AppendBody(char* data, size_t size, size_t count, void* user) {
  auto& sink = *static_cast<BodySink*>(user);
  const size_t length = size * count;
  if (length > sink.limit - sink.bytes.size()) return 0;
  sink.bytes.append(data, length);
  return length;
}

// Every option is checked: a client that silently failed to restrict protocols or to
// verify certificates must not go on to make the request.
bool Configure(CURL* easy, const std::string& address, const CurlHttpClient::Limits& limits, BodySink& sink) {
  const auto set = [easy](CURLoption option, auto value) { return curl_easy_setopt(easy, option, value) == CURLE_OK; };
  return set(CURLOPT_URL, address.c_str()) &&
         // Only the web: an address or a redirect must not reach files, mail or other schemes.
         set(CURLOPT_PROTOCOLS_STR, "http,https") && set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https") &&
         set(CURLOPT_FOLLOWLOCATION, 1L) && set(CURLOPT_MAXREDIRS, static_cast<long>(limits.max_redirects)) &&
         set(CURLOPT_SSL_VERIFYPEER, 1L) && set(CURLOPT_SSL_VERIFYHOST, 2L) &&
         set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect_timeout.count())) &&
         set(CURLOPT_LOW_SPEED_LIMIT, 1L) &&
         set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall_timeout.count())) &&
         set(CURLOPT_TIMEOUT, static_cast<long>(limits.total_timeout.count())) &&
         set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes)) &&
         // Time-outs must not raise SIGALRM in a multi-threaded program.
         set(CURLOPT_NOSIGNAL, 1L) && set(CURLOPT_WRITEFUNCTION, &AppendBody) &&
         set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
}

}  // namespace

CurlHttpClient::CurlHttpClient() : CurlHttpClient(Limits{}) {}

CurlHttpClient::CurlHttpClient(const Limits& limits) : limits_(limits) {}

std::string CurlHttpClient::Get(std::string_view address) {
  EnsureCurlInitialized();
  EasyHandle easy(curl_easy_init());
  if (!easy) return {};
  const std::string url(address);
  BodySink sink;
  sink.limit = limits_.max_body_bytes;
  if (!Configure(easy.get(), url, limits_, sink)) return {};
  // A partial body (connection cut, stall, too large) is a failure like any other: the
  // caller gets nothing rather than a truncated page.
  if (curl_easy_perform(easy.get()) != CURLE_OK) return {};
  return std::move(sink.bytes);
}

}  // namespace velmora::platform
