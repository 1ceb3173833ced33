// SPDX-License-Identifier: MIT
#include "backends/curl/curl_http_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/http_server.h"

namespace velmora::platform {
namespace {

using namespace std::string_literals;
using testing::HttpTestServer;
using testing::ScriptedResponse;
using Ending = ScriptedResponse::Ending;
using R = ScriptedResponse;

// A proxy set in the environment would take loopback requests elsewhere.
void ClearProxyEnvironment() {
  // Both spellings of each variable are cleared; unsetting a name that is not set does nothing.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::unsetenv(name);
  }
}

class CurlHttpClientTest : public ::testing::Test {
 protected:
  // The fixture clears the proxies before any of the test's requests are made.
  CurlHttpClientTest() { ClearProxyEnvironment(); }

  // The one-second stall limit keeps the stalled-answer test short. The other limits keep Limits'
  // defaults.
  static CurlHttpClient::Limits ShortLimits() {
    CurlHttpClient::Limits limits;
    limits.connect_timeout = std::chrono::seconds(5);
    limits.stall_timeout = std::chrono::seconds(1);
    return limits;
  }

  // The server is declared first, so the client is destroyed before it.
  HttpTestServer server;
  CurlHttpClient client{ShortLimits()};
};

struct BodyCase {
  const char* name;
  ScriptedResponse response;
  std::string expected;
};

// Bytes of every value, a zero byte among them: the body must come back untouched.
std::string AllByteValues() {
  // Holds the 256 values 0 through 255. The zero byte would cut short any body handled as a C
  // string.
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

// The error-status rows expect the body to be returned whatever the status. A connection that
// breaks gives an empty string, even after part of the body has arrived.
const BodyCase kBodyCases[] = {
    {"Ok", R::Page("Velmora v1.04 x"), "Velmora v1.04 x"},
    {"EveryByteValueUnchanged", R::Page(AllByteValues()), AllByteValues()},
    {"Utf8BodyNotDecoded", R::Page("\xE4\xB8\xAD\xE6\x96\x87"), "\xE4\xB8\xAD\xE6\x96\x87"},
    {"NotFoundBodyCounts", R::Page("<h1>Velmora v9.99 gone</h1>", 404), "<h1>Velmora v9.99 gone</h1>"},
    {"ServerErrorBodyCounts", R::Page("oops", 500), "oops"},
    {"EmptyBody", R::Page(""), ""},
    {"ClosedWithoutAnswer", R::Broken(Ending::kCloseWithoutAnswer), ""},
    {"ClosedMidBody", R::Broken(Ending::kCloseMidBody, "Velmora v1.04 partial"), ""},
};

class CurlHttpClientBodyTest : public CurlHttpClientTest, public ::testing::WithParamInterface<BodyCase> {};

// A single request per case shows that a broken answer is not retried.
TEST_P(CurlHttpClientBodyTest, GivesTheWholeBodyOrNothing) {
  server.Serve("/page", GetParam().response);
  EXPECT_EQ(client.Get(server.Url("/page")), GetParam().expected);
  EXPECT_EQ(server.Requests().size(), 1u);
}

// Each row's name becomes the test's name, so names must stay unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Cases, CurlHttpClientBodyTest, ::testing::ValuesIn(kBodyCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CurlHttpClientTest, SendsAPlainGetWithNoBodyAndNoHeadersOfItsOwn) {
  server.Serve("/page", R::Page("x"));
  // The query string must reach the server unchanged, as shown by the target check below.
  ASSERT_EQ(client.Get(server.Url("/page?id=7")), "x");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/page?id=7");
  EXPECT_FALSE(requests[0].has_body);
  std::vector<std::string> names;
  for (const auto& header : requests[0].headers) names.push_back(header.first);
  // Only what HTTP/1.1 itself needs; no user agent, no cookies, no compression asked for.
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "Accept"}));
}

// The server would stall for 60 seconds against the client's one-second stall limit.
// client_gave_up shows that the client dropped the connection before the server finished.
TEST_F(CurlHttpClientTest, GivesUpOnAStalledAnswer) {
  // The server would hold the connection far longer than the client's stall limit.
  server.Serve("/page", R::Broken(Ending::kStallMidBody, "Velmora v1.04 partial", std::chrono::seconds(60)));
  EXPECT_EQ(client.Get(server.Url("/page")), "");
  // Far less than the stall the server would hold: a client still there is caught.
  const auto requests = server.RequestsOnceAnswered(std::chrono::seconds(30));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].client_gave_up);
}

// Two bytes a second never count as a stall; only the limit on the whole request ends such
// an answer. Slow and in time, it is taken whole.
TEST_F(CurlHttpClientTest, TakesATrickledAnswerThatEndsInTime) {
  // Both limits are raised to 30 seconds so neither ends the trickle of four bytes.
  CurlHttpClient::Limits limits = ShortLimits();
  limits.stall_timeout = std::chrono::seconds(30);
  limits.total_timeout = std::chrono::seconds(30);
  CurlHttpClient patient(limits);
  server.Serve("/page", R::Trickle("v1.4"));
  EXPECT_EQ(patient.Get(server.Url("/page")), "v1.4");
}

// The body is 14 + 26 = 40 bytes, about 20 seconds at two bytes a second. That is far past the
// 2-second total, while bytes keep coming often enough that the stall limit never fires.
TEST_F(CurlHttpClientTest, GivesUpOnATrickledAnswerAtTheTotalLimit) {
  CurlHttpClient::Limits limits = ShortLimits();
  limits.stall_timeout = std::chrono::seconds(30);
  limits.total_timeout = std::chrono::seconds(2);
  CurlHttpClient hurried(limits);
  server.Serve("/page", R::Trickle("Velmora v1.04 " + std::string(26, 'x')));
  EXPECT_EQ(hurried.Get(server.Url("/page")), "");
}

// The second identical call reaches the server again, so nothing is cached.
TEST_F(CurlHttpClientTest, TwoCallsMakeTwoRequests) {
  server.Serve("/page", R::Page("same"));
  EXPECT_EQ(client.Get(server.Url("/page")), "same");
  EXPECT_EQ(client.Get(server.Url("/page")), "same");
  EXPECT_EQ(server.Requests().size(), 2u);
}

// /old answers 301 to /newer, which redirects with the default status to /page: three requests in
// all.
TEST_F(CurlHttpClientTest, FollowsRedirectsToTheFinalBody) {
  server.Serve("/old", R::Redirect("/newer", 301));
  server.Serve("/newer", R::Redirect("/page"));
  server.Serve("/page", R::Page("Velmora v1.04 x"));
  EXPECT_EQ(client.Get(server.Url("/old")), "Velmora v1.04 x");
  EXPECT_EQ(server.Requests().size(), 3u);
}

// Six requests are one initial request plus five redirects, after which the client stops and
// returns nothing.
TEST_F(CurlHttpClientTest, GivesUpOnARedirectLoop) {
  server.Serve("/loop", R::Redirect("/loop"));
  EXPECT_EQ(client.Get(server.Url("/loop")), "");
  // The first request and at most five redirects.
  EXPECT_EQ(server.Requests().size(), 6u);
}

TEST_F(CurlHttpClientTest, RefusesARedirectOutsideTheWeb) {
  server.Serve("/page", R::Redirect("file:///etc/hostname"));
  EXPECT_EQ(client.Get(server.Url("/page")), "");
}

// Neither address reaches the server, not even the ftp one aimed at its own port.
TEST_F(CurlHttpClientTest, RefusesAddressesOutsideTheWeb) {
  EXPECT_EQ(client.Get("file:///etc/hostname"), "");
  EXPECT_EQ(client.Get("ftp://127.0.0.1:" + std::to_string(server.port()) + "/page"), "");
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(CurlHttpClientTest, MalformedOrEmptyAddressGivesNothing) {
  EXPECT_EQ(client.Get(""), "");
  EXPECT_EQ(client.Get("http://"), "");
  EXPECT_EQ(client.Get("not an address"), "");
}

// Connecting to a port with no listener fails and gives an empty string instead of an error.
TEST_F(CurlHttpClientTest, NobodyListeningGivesNothing) {
  EXPECT_EQ(client.Get("http://127.0.0.1:" + std::to_string(testing::UnusedLocalPort()) + "/page"), "");
}

// The TLS handshake against a plain HTTP server fails, so the body is never read.
TEST_F(CurlHttpClientTest, HttpsToAPlainServerGivesNothing) {
  server.Serve("/page", R::Page("plain"));
  EXPECT_EQ(client.Get("https://127.0.0.1:" + std::to_string(server.port()) + "/page"), "");
}

// The limit is inclusive: exactly 10 bytes are returned, and 11 give an empty string, not a
// cut-down body.
TEST_F(CurlHttpClientTest, BodyOverTheLimitGivesNothing) {
  CurlHttpClient::Limits limits = ShortLimits();
  limits.max_body_bytes = 10;
  CurlHttpClient small(limits);
  server.Serve("/small", R::Page("0123456789"));
  server.Serve("/large", R::Page("0123456789A"));
  EXPECT_EQ(small.Get(server.Url("/small")), "0123456789");
  EXPECT_EQ(small.Get(server.Url("/large")), "");
}

}  // namespace
}  // namespace velmora::platform
