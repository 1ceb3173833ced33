// SPDX-License-Identifier: MIT
// What every HttpClient promises, the one set of cases for both clients, run against the
// platform's own: libcurl in the Linux build, WinHTTP in the Windows build (under Wine). A
// loopback server plays the web.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/http_server.h"
#include "tests/support/platform_http_client.h"

namespace velmora::platform {
namespace {

using testing::HttpTestServer;
using testing::PlatformHttpClient;
using testing::ScriptedResponse;
using Ending = ScriptedResponse::Ending;
using R = ScriptedResponse;

// A proxy set in the environment would take loopback requests elsewhere.
void ClearProxyEnvironment() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
#ifdef _WIN32
    ::_putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
  }
}

PlatformHttpClient::Limits ShortLimits() {
  PlatformHttpClient::Limits limits;
  limits.connect_timeout = std::chrono::seconds(5);
  limits.stall_timeout = std::chrono::seconds(1);
  return limits;
}

class HttpClientTest : public ::testing::Test {
 protected:
  HttpClientTest() { ClearProxyEnvironment(); }

  std::string Address(std::string_view scheme, std::string_view path) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(server.port()) + std::string(path);
  }

  HttpTestServer server;
  PlatformHttpClient client{ShortLimits()};
};

// Bytes of every value, a zero byte among them: the body must come back untouched.
std::string AllByteValues() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

struct BodyRow {
  const char* name;
  ScriptedResponse response;
  std::string expected;
};

TEST_F(HttpClientTest, GivesTheWholeBodyWhateverTheStatusOrNothing) {
  const BodyRow rows[] = {
      {"Ok", R::Page("Velmora v1.04 x"), "Velmora v1.04 x"},
      {"EveryByteValueUnchanged", R::Page(AllByteValues()), AllByteValues()},
      {"Utf8BodyNotDecoded", R::Page("\xE4\xB8\xAD\xE6\x96\x87"), "\xE4\xB8\xAD\xE6\x96\x87"},
      {"NotFoundBodyCounts", R::Page("<h1>Velmora v9.99 gone</h1>", 404), "<h1>Velmora v9.99 gone</h1>"},
      {"ServerErrorBodyCounts", R::Page("oops", 500), "oops"},
      {"RedirectWithoutLocationIsAPage", R::Page("stay", 302), "stay"},
      {"EmptyBody", R::Page(""), ""},
      {"ClosedWithoutAnswer", R::Broken(Ending::kCloseWithoutAnswer), ""},
      {"ClosedMidBody", R::Broken(Ending::kCloseMidBody, "Velmora v1.04 partial"), ""},
  };
  for (const BodyRow& row : rows) {
    const std::string path = std::string("/") + row.name;
    server.Serve(path, row.response);
    EXPECT_EQ(client.Get(server.Url(path)), row.expected) << row.name;
  }
  EXPECT_EQ(server.Requests().size(), std::size(rows));
}

TEST_F(HttpClientTest, SendsAPlainGetWithNoBodyAndNoHeadersOfItsOwn) {
  server.Serve("/page", R::Page("x"));
  ASSERT_EQ(client.Get(server.Url("/page?id=7#part")), "x");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/page?id=7");
  EXPECT_FALSE(requests[0].has_body);
  std::vector<std::string> names;
  for (const auto& header : requests[0].headers) names.push_back(header.first);
  EXPECT_NE(std::find(names.begin(), names.end(), "Host"), names.end());
  // No user agent, no cookies, no credentials, no compression asked for.
  for (const char* absent : {"User-Agent", "Cookie", "Authorization", "Accept-Encoding"}) {
    EXPECT_EQ(std::find(names.begin(), names.end(), absent), names.end()) << absent;
  }
#ifndef _WIN32
  // libcurl sends only what HTTP/1.1 itself needs.
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "Accept"}));
#endif
}

TEST_F(HttpClientTest, TwoCallsMakeTwoRequests) {
  server.Serve("/page", R::Page("same"));
  EXPECT_EQ(client.Get(server.Url("/page")), "same");
  EXPECT_EQ(client.Get(server.Url("/page")), "same");
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(HttpClientTest, GivesUpOnAStalledAnswer) {
  // The server would hold the connection far longer than the client's stall limit.
  server.Serve("/page", R::Broken(Ending::kStallMidBody, "Velmora v1.04 partial", std::chrono::seconds(60)));
  EXPECT_EQ(client.Get(server.Url("/page")), "");
  // Far less than the stall the server would hold: a client still there is caught.
  const auto requests = server.RequestsOnceAnswered(std::chrono::seconds(30));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].client_gave_up);
}

// Two bytes a second never count as a stall: only the limit on the whole request ends such an
// answer. Slow and in time, it is taken whole.
TEST_F(HttpClientTest, TakesATrickledAnswerThatEndsInTime) {
  PlatformHttpClient::Limits limits = ShortLimits();
  limits.stall_timeout = std::chrono::seconds(30);
  limits.total_timeout = std::chrono::seconds(30);
  PlatformHttpClient patient(limits);
  server.Serve("/page", R::Trickle("v1.4"));
  EXPECT_EQ(patient.Get(server.Url("/page")), "v1.4");
}

TEST_F(HttpClientTest, GivesUpOnATrickledAnswerAtTheTotalLimit) {
  PlatformHttpClient::Limits limits = ShortLimits();
  limits.stall_timeout = std::chrono::seconds(30);
  limits.total_timeout = std::chrono::seconds(2);
  PlatformHttpClient hurried(limits);
  server.Serve("/page", R::Trickle("Velmora v1.04 " + std::string(26, 'x')));
  EXPECT_EQ(hurried.Get(server.Url("/page")), "");
  // The body takes 20 s: a client that stayed to read it ends the answer with no close first.
  const auto requests = server.RequestsOnceAnswered(std::chrono::seconds(60));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].client_gave_up);
}

TEST_F(HttpClientTest, FollowsRedirectsOfEveryKindToTheFinalBody) {
  server.Serve("/a/start", R::Redirect("/b/moved", 301));
  server.Serve("/b/moved", R::Redirect("found", 302));                     // relative
  server.Serve("/b/found", R::Redirect("../c/other", 303));                // dot segments
  server.Serve("/c/other", R::Redirect(server.Url("/d/temporary"), 307));  // absolute
  server.Serve("/d/temporary", R::Redirect("//127.0.0.1:" + std::to_string(server.port()) + "/page", 308));
  server.Serve("/page", R::Page("Velmora v1.04 x"));
  EXPECT_EQ(client.Get(server.Url("/a/start")), "Velmora v1.04 x");
  std::vector<std::string> targets;
  for (const auto& request : server.Requests()) targets.push_back(request.target);
  EXPECT_EQ(targets,
            (std::vector<std::string>{"/a/start", "/b/moved", "/b/found", "/c/other", "/d/temporary", "/page"}));
}

TEST_F(HttpClientTest, GivesUpOnARedirectLoop) {
  server.Serve("/loop", R::Redirect("/loop"));
  EXPECT_EQ(client.Get(server.Url("/loop")), "");
  // The first request and at most five redirects.
  EXPECT_EQ(server.Requests().size(), 6u);
}

TEST_F(HttpClientTest, RefusesARedirectOutsideTheWeb) {
  server.Serve("/file", R::Redirect("file:///etc/hostname"));
  server.Serve("/ftp", R::Redirect(Address("ftp", "/page")));
  EXPECT_EQ(client.Get(server.Url("/file")), "");
  EXPECT_EQ(client.Get(server.Url("/ftp")), "");
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(HttpClientTest, RefusesAddressesOutsideTheWeb) {
  EXPECT_EQ(client.Get("file:///etc/hostname"), "");
  EXPECT_EQ(client.Get("file:///C:/windows/win.ini"), "");
  EXPECT_EQ(client.Get(Address("ftp", "/page")), "");
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpClientTest, MalformedOrEmptyAddressGivesNothing) {
  EXPECT_EQ(client.Get(""), "");
  EXPECT_EQ(client.Get("http://"), "");
  EXPECT_EQ(client.Get("not an address"), "");
}

TEST_F(HttpClientTest, NobodyListeningGivesNothing) {
  EXPECT_EQ(client.Get("http://127.0.0.1:" + std::to_string(testing::UnusedLocalPort()) + "/page"), "");
}

TEST_F(HttpClientTest, HttpsToAPlainServerGivesNothing) {
  server.Serve("/page", R::Page("plain"));
  EXPECT_EQ(client.Get(Address("https", "/page")), "");
}

TEST_F(HttpClientTest, BodyOverTheLimitGivesNothing) {
  PlatformHttpClient::Limits limits = ShortLimits();
  limits.max_body_bytes = 10;
  PlatformHttpClient small(limits);
  server.Serve("/small", R::Page("0123456789"));
  server.Serve("/large", R::Page("0123456789A"));
  EXPECT_EQ(small.Get(server.Url("/small")), "0123456789");
  EXPECT_EQ(small.Get(server.Url("/large")), "");
}

}  // namespace
}  // namespace velmora::platform
