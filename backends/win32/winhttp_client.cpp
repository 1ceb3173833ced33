// SPDX-License-Identifier: MIT
#include "backends/win32/winhttp_client.h"

// clang-format off
#include <windows.h>
#include <shlwapi.h>
#include <winhttp.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>

namespace velmora::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Deleter that lets a std::unique_ptr close a WinHTTP handle, so that every return path in Fetch
// releases the session, connection and request it opened.
struct InternetCloser {
  void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

// Converts in two passes: the first call only measures, the second fills. Empty input, input
// longer than INT_MAX, or invalid UTF-8 (rejected by MB_ERR_INVALID_CHARS) give nullopt, so Get
// answers an empty address with an empty string.
std::optional<std::wstring> WideFromUtf8(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(utf8.size());
  const int needed = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), needed) != needed) {
    return std::nullopt;
  }
  return wide;
}

// The parts of an http or https address a request is made of; nullopt for any other address.
struct Target {
  bool secure = false;
  std::wstring host;
  // As WinHttpCrackUrl reports it: the port written in the address, or the scheme's default when
  // none is written.
  INTERNET_PORT port = 0;
  std::wstring object;  // path and query, without the fragment
};

std::optional<Target> ParseTarget(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A nonzero length with a null pointer makes WinHttpCrackUrl point into `url` instead of
  // copying, so the assignments below read from the caller's string, which has to stay alive until
  // they are done.
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return std::nullopt;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return std::nullopt;
  if (parts.dwHostNameLength == 0) return std::nullopt;
  Target target;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.object.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // For example, "/a?b#c" becomes "/a?b". When there is no '#', find returns npos and substr keeps
  // the whole string.
  target.object = target.object.substr(0, target.object.find(L'#'));
  if (target.object.empty()) target.object = L"/";
  return target;
}

// `location` taken relative to `base`, as a browser follows a redirect.
std::optional<std::wstring> ResolveLocation(const std::wstring& base, const std::wstring& location) {
  // The first try uses a buffer long enough for both strings plus a margin. A result longer than
  // that comes back as E_POINTER, with the needed length, and the call is retried once.
  std::wstring combined(base.size() + location.size() + 16, L'\0');
  DWORD length = static_cast<DWORD>(combined.size());
  HRESULT result = ::UrlCombineW(base.c_str(), location.c_str(), combined.data(), &length, 0);
  if (result == E_POINTER) {  // too small: `length` is now what it needs
    combined.assign(length, L'\0');
    result = ::UrlCombineW(base.c_str(), location.c_str(), combined.data(), &length, 0);
  }
  if (result != S_OK) return std::nullopt;
  // On success `length` holds the characters written without the terminator, so this trims the
  // unused tail.
  combined.resize(length);
  return combined;
}

// Only these codes are followed. Any other status, 304 included, goes on to ReadBody, and its body
// is what Get returns.
bool IsRedirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<DWORD> StatusCode(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  return status;
}

// The first query passes no buffer and only learns the size in bytes. A missing header fails with
// another error and gives nullopt. After the second query, `size` no longer counts the terminator,
// so the resize drops it.
std::optional<std::wstring> TextHeader(HINTERNET request, DWORD header) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, header, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!::WinHttpQueryHeaders(request, header, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

// The value of a Content-Length header; nullopt when it is not a plain decimal number.
std::optional<std::uint64_t> AnnouncedLength(std::wstring_view text) {
  while (!text.empty() && (text.front() == L' ' || text.front() == L'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\t')) text.remove_suffix(1);
  // At most 19 digits, because every 19-digit number fits in 64 bits and a 20-digit one might not.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const wchar_t digit : text) {
    if (digit < L'0' || digit > L'9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(digit - L'0');
  }
  return value;
}

// What the request in hand is allowed to wait: its own limit, cut to what is left of the
// whole call, in whole milliseconds and never 0 (which WinHTTP reads as no limit at all).
int WaitLimit(std::chrono::seconds limit, Clock::time_point deadline) {
  // `left` is negative once the deadline has passed; the clamp then gives 1 ms. For example, a 30
  // s limit with 2.5 s left gives 2500.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  const auto wait = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(limit), left);
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 1, INT_MAX));
}

class Fetch {
 public:
  // The deadline is fixed here, so total_timeout bounds every hop and the reading of the body
  // together.
  Fetch(const WinHttpClient::Limits& limits, HINTERNET session)
      : limits_(limits), session_(session), deadline_(Clock::now() + limits.total_timeout) {}

  std::optional<std::string> Run(std::wstring url) {
    // `redirects` counts the hops followed so far. With max_redirects 5, the sixth redirect
    // response fails the call.
    for (int redirects = 0;; ++redirects) {
      const std::optional<Target> target = ParseTarget(url);
      if (!target || Clock::now() >= deadline_) return std::nullopt;
      // Each hop opens its own connection. `request` is declared after `connection`, so it is
      // closed first.
      Internet connection(::WinHttpConnect(session_, target->host.c_str(), target->port, 0));
      if (!connection) return std::nullopt;
      Internet request(::WinHttpOpenRequest(connection.get(), L"GET", target->object.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            target->secure ? WINHTTP_FLAG_SECURE : 0));
      if (!request || !Send(request.get())) return std::nullopt;
      const std::optional<DWORD> status = StatusCode(request.get());
      if (!status) return std::nullopt;
      if (IsRedirect(*status)) {
        // A redirect status without a Location header is not followed; that response's body is
        // read instead.
        if (std::optional<std::wstring> location = TextHeader(request.get(), WINHTTP_QUERY_LOCATION)) {
          if (redirects >= limits_.max_redirects) return std::nullopt;
          // Resolved against the address of the current hop, so a relative Location such as "../b"
          // works at any depth.
          std::optional<std::wstring> next = ResolveLocation(url, *location);
          if (!next) return std::nullopt;
          url = std::move(*next);
          continue;
        }
      }
      return ReadBody(request.get());
    }
  }

 private:
  // WinHttpSetTimeouts takes resolve, connect, send and receive limits in that order: name
  // resolution and connecting share the connect limit, sending and receiving share the stall
  // limit.
  bool SetTimeouts(HINTERNET request) const {
    const int connect = WaitLimit(limits_.connect_timeout, deadline_);
    const int stall = WaitLimit(limits_.stall_timeout, deadline_);
    return ::WinHttpSetTimeouts(request, connect, connect, stall, stall);
  }

  // Set again before each read, so the receive wait shrinks as the total deadline comes closer.
  bool SetReceiveTimeout(HINTERNET request) const {
    DWORD stall = static_cast<DWORD>(WaitLimit(limits_.stall_timeout, deadline_));
    return ::WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &stall, sizeof stall);
  }

  bool Send(HINTERNET request) const {
    // Redirects are followed here, so that each one is checked and counted; cookies would
    // carry state from one request to the next.
    DWORD disabled = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
    // Each step runs only if the one before it succeeded, so a failed option stops the request
    // before anything is sent.
    return ::WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled) &&
           SetTimeouts(request) &&
           ::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
           ::WinHttpReceiveResponse(request, nullptr);
  }

  std::optional<std::string> ReadBody(HINTERNET request) const {
    std::string body;
    for (;;) {
      // Checked on every chunk, so a slow but steady server cannot keep the call going past the
      // total deadline.
      if (Clock::now() >= deadline_ || !SetReceiveTimeout(request)) return std::nullopt;
      DWORD available = 0;
      if (!::WinHttpQueryDataAvailable(request, &available)) return std::nullopt;
      if (available == 0) break;
      // Written as a subtraction so that no sum can overflow. Because of this check, body never
      // grows past max_body_bytes, so the difference stays non-negative.
      if (available > limits_.max_body_bytes - body.size()) return std::nullopt;
      const std::size_t start = body.size();
      body.resize(start + available);
      DWORD read = 0;
      if (!::WinHttpReadData(request, body.data() + start, available, &read)) return std::nullopt;
      // WinHttpReadData may deliver fewer bytes than it reported available, so the unused part of
      // the buffer is trimmed.
      body.resize(start + read);
      if (read == 0) break;
    }
    // WinHTTP ends the body without an error when the server closes the connection early:
    // fewer bytes than announced count as a failure, not as a page.
    if (const std::optional<std::wstring> length = TextHeader(request, WINHTTP_QUERY_CONTENT_LENGTH)) {
      // A malformed header gives nullopt, which never equals a size, so it fails the call just as
      // a short body does.
      if (AnnouncedLength(*length) != body.size()) return std::nullopt;
    }
    return body;
  }

  const WinHttpClient::Limits& limits_;
  HINTERNET session_;
  Clock::time_point deadline_;
};

Internet OpenSession() {
  // The system's proxy settings where the system knows them (Windows 8.1 and later),
  // WinHTTP's own defaults otherwise. No user agent: the request carries no header of ours.
  Internet session(
      ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  // The automatic proxy mode is refused where the system does not support it; the session is then
  // opened again with the default proxy.
  if (!session) {
    session.reset(
        ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  }
  return session;
}

}  // namespace

// Uses Limits' default values.
WinHttpClient::WinHttpClient() : WinHttpClient(Limits{}) {}

WinHttpClient::WinHttpClient(const Limits& limits) : limits_(limits) {}

// An empty string stands for every failure as well as for an empty body.
std::string WinHttpClient::Get(std::string_view address) {
  const std::optional<std::wstring> url = WideFromUtf8(address);
  if (!url) return {};
  // Each call opens a session of its own, which is closed when Get returns, after the connection
  // and request handles that Run has already closed.
  const Internet session = OpenSession();
  if (!session) return {};
  return Fetch(limits_, session.get()).Run(*url).value_or(std::string());
}

}  // namespace velmora::platform
