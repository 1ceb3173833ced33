// SPDX-License-Identifier: MIT
#include "handlers/update_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <optional>
#include <string>

#include "tests/support/http_server.h"
#include "tests/support/platform_http_client.h"
#include "tests/support/scripted_services.h"
#include "velmora/config.h"

namespace velmora::handlers {
namespace {

using testing::HttpTestServer;
using R = testing::ScriptedResponse;

constexpr unsigned kQuestionStyle = 0x44;
constexpr unsigned kMessageStyle = 0x40;
constexpr unsigned kErrorStyle = 0x10;
constexpr const char* kFetchFailed =
    "无法取得更新页面：电脑没有连上网络，或服务器没有回应。请检查网络连接后再点“检测更新”。";
constexpr const char* kNoVersion = "更新页面上没有找到最新版本号。是否在浏览器中打开更新页面看一看？";
constexpr int kYes = platform::kButtonYes;
constexpr int kNo = platform::kButtonNo;
constexpr int kNoBox = platform::kButtonNone;

// Builds the expected upgrade question around `version`; the running version v1.03 is fixed in the
// text, so every row's Question(...) assumes that running version.
std::string Question(const std::string& version) { return "本地版本：v1.03 最新版本：" + version + " 是否升级？"; }

// One row of the flow table. It gives what the server answers at /update, the button results
// handed to the scripted message boxes, and the single box and open that are expected.
struct FlowCase {
  const char* name;
  std::optional<R> page;  // nullopt: nobody listens at the address
  // Button results in the order the prompts will get them. Rows whose expected box only informs
  // leave this empty.
  std::deque<int> answers;
  std::string expected_text;
  unsigned expected_style;
  bool expected_open;
};

// The version is the text after the first name marker, up to the next space. So "Velmora v1.03 x
// Velmora v1.04 y" yields v1.03 and counts as current, "Velmora  x" yields nothing, and a capital
// V differs from the running version. A 404 body is still read. The redirect row expects v1.05,
// which only /moved serves.
const FlowCase kFlowCases[] = {
    {"SameVersion",
     R::Page("<p>Velmora v1.03 发布</p>"),
     {},
     "本地版本与最新版本相同，无需更新！",
     kMessageStyle,
     false},
    {"NewerYes", R::Page("<p>Velmora v1.04 发布</p>"), {kYes}, Question("v1.04"), kQuestionStyle, true},
    {"NewerNo", R::Page("<p>Velmora v1.04 发布</p>"), {kNo}, Question("v1.04"), kQuestionStyle, false},
    {"NoBoxCountsAsYes", R::Page("Velmora v1.04 x"), {kNoBox}, Question("v1.04"), kQuestionStyle, true},
    {"CapitalVDiffers", R::Page("Velmora V1.03 x"), {kYes}, Question("V1.03"), kQuestionStyle, true},
    {"OlderDiffers", R::Page("Velmora v1.02 x"), {kNo}, Question("v1.02"), kQuestionStyle, false},
    {"FirstMentionWins",
     R::Page("Velmora v1.03 x Velmora v1.04 y"),
     {},
     "本地版本与最新版本相同，无需更新！",
     kMessageStyle,
     false},
    {"NotFoundBodyCounts",
     R::Page("<h1>Velmora v1.04 gone</h1>", 404),
     {kNo},
     Question("v1.04"),
     kQuestionStyle,
     false},
    {"NotFoundBodyNamingRunning",
     R::Page("<h1>Velmora v1.03 gone</h1>", 404),
     {},
     "本地版本与最新版本相同，无需更新！",
     kMessageStyle,
     false},
    // No page: said as such, with nothing asked about an empty version and nothing opened.
    {"ConnectionClosed", R::Broken(R::Ending::kCloseWithoutAnswer), {}, kFetchFailed, kErrorStyle, false},
    {"CutOffMidBody", R::Broken(R::Ending::kCloseMidBody, "Velmora v1.03 x"), {}, kFetchFailed, kErrorStyle, false},
    {"NobodyListening", std::nullopt, {}, kFetchFailed, kErrorStyle, false},
    // A page naming no version: the user may look at it.
    {"NoMarkerOnPageNo", R::Page("<p>nothing new</p>"), {kNo}, kNoVersion, kQuestionStyle, false},
    {"NoMarkerOnPageYes", R::Page("<p>nothing new</p>"), {kYes}, kNoVersion, kQuestionStyle, true},
    {"MarkerWithoutVersion", R::Page("<p>Velmora  x</p>"), {kNo}, kNoVersion, kQuestionStyle, false},
    // "Velmora v1.04 发布" in GBK: the ASCII survives reading the page as UTF-8, the rest does not.
    {"GbkPage", R::Page("<p>Velmora v1.04 \xB7\xA2\xB2\xBC</p>"), {kNo}, Question("v1.04"), kQuestionStyle, false},
    {"ChineseInVersion", R::Page("Velmora v1.04正式版 x"), {kNo}, Question("v1.04正式版"), kQuestionStyle, false},
    {"RedirectedPage", R::Redirect("/moved"), {kNo}, Question("v1.05"), kQuestionStyle, false},
};

// Each test gets a real loopback server and a platform HTTP client. Both are wired into an
// AppContext alongside the scripted window, message boxes, folder chooser and URL opener.
class UpdateCheckFlowTest : public ::testing::TestWithParam<FlowCase> {
 protected:
  UpdateCheckFlowTest() {
#ifndef _WIN32
    // libcurl takes a proxy from the environment; the loopback server must be reached directly.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
#endif
  }

  // Short limits keep the failing rows quick: a connect gives up after five seconds and a stalled
  // transfer after two seconds without data.
  static testing::PlatformHttpClient::Limits ShortLimits() {
    testing::PlatformHttpClient::Limits limits;
    limits.connect_timeout = std::chrono::seconds(5);
    limits.stall_timeout = std::chrono::seconds(2);
    return limits;
  }

  HttpTestServer server;
  testing::PlatformHttpClient http{ShortLimits()};
  testing::ScriptedApp app;
  // Declared after `http` and `app` so that both exist when the context takes references to them;
  // moving it above them would bind the context to unbuilt members.
  ui::AppContext context{app.window, app.message_boxes, app.folder_chooser, app.url_opener, http};
};

// Every row expects exactly one message box with the row's text and style and a fixed title. The
// address is opened only when the row expects it, and with a server the first request must target
// /update.
TEST_P(UpdateCheckFlowTest, AsksOrTellsAndOpensThePageOnlyWhenWanted) {
  const FlowCase& c = GetParam();
  std::string address;
  if (c.page) {
    server.Serve("/update", *c.page);
    // /moved is served in every row, but only the redirect row ever requests it.
    server.Serve("/moved", R::Page("Velmora v1.05 x"));
    address = server.Url("/update");
  } else {
    // Nothing listens on an unused local port, so the connection is refused instead of answered.
    address = "http://127.0.0.1:" + std::to_string(testing::UnusedLocalPort()) + "/update";
  }
  app.message_boxes.answers = c.answers;

  CheckForUpdateAt(context, address);

  ASSERT_EQ(app.message_boxes.shown.size(), 1u);
  EXPECT_EQ(app.message_boxes.shown[0].text, c.expected_text);
  EXPECT_EQ(app.message_boxes.shown[0].style, c.expected_style);
  EXPECT_EQ(app.message_boxes.shown[0].title, "提示");
  if (c.expected_open) {
    // The opened address is the original /update one, even when the page arrived through the
    // redirect.
    EXPECT_EQ(app.url_opener.opened, std::vector<std::string>{address});
  } else {
    EXPECT_TRUE(app.url_opener.opened.empty());
  }
  if (c.page) {
    ASSERT_FALSE(server.Requests().empty());
    EXPECT_EQ(server.Requests()[0].target, "/update");
  }
}

// Test names are taken from each row's name field.
INSTANTIATE_TEST_SUITE_P(Cases, UpdateCheckFlowTest, ::testing::ValuesIn(kFlowCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Two clicks on one fixture: each fetches afresh, and the second question shows the changed page's
// version. Only the second answer is a yes, so exactly one open happens.
TEST_F(UpdateCheckFlowTest, EveryClickFetchesAgain) {
  server.Serve("/update", R::Page("Velmora v1.04 x"));
  app.message_boxes.answers = {kNo, kYes};

  CheckForUpdateAt(context, server.Url("/update"));
  // The page changes between the clicks; nothing of the first answer is kept.
  server.Serve("/update", R::Page("Velmora v1.05 x"));
  CheckForUpdateAt(context, server.Url("/update"));

  EXPECT_EQ(server.Requests().size(), 2u);
  ASSERT_EQ(app.message_boxes.shown.size(), 2u);
  EXPECT_EQ(app.message_boxes.shown[0].text, Question("v1.04"));
  EXPECT_EQ(app.message_boxes.shown[1].text, Question("v1.05"));
  EXPECT_EQ(app.url_opener.opened, std::vector<std::string>{server.Url("/update")});
}

// CheckForUpdate uses the configured address both for the fetch and for the page it opens; the
// scripted client hands out `bodies` in order and records each requested address.
TEST(CheckForUpdateTest, FetchesAndOpensTheConfiguredUpdatePage) {
  testing::ScriptedApp app;
  app.http.bodies = {"Velmora v1.04 x"};
  app.message_boxes.answers = {kYes};

  CheckForUpdate(app.context);

  EXPECT_EQ(app.http.requested, std::vector<std::string>{config::kUpdatePageAddress});
  EXPECT_EQ(app.url_opener.opened, std::vector<std::string>{config::kUpdatePageAddress});
}

// The fetch may take as long as its time-outs: the window's busy task, not its handler.
TEST(CheckForUpdateTest, FetchesAsTheWindowsBusyTask) {
  testing::ScriptedApp app;
  // Stub client that records whether the window was busy at the moment Get ran, then returns a
  // body naming the running version.
  struct BusyWatch : platform::HttpClient {
    explicit BusyWatch(const testing::FakeWindow& watched) : window(watched) {}
    std::string Get(std::string_view) override {
      fetched_while_busy = window.busy;
      return "Velmora v1.03 x";
    }
    const testing::FakeWindow& window;
    bool fetched_while_busy = false;
  } http(app.window);
  ui::AppContext context{app.window, app.message_boxes, app.folder_chooser, app.url_opener, http};

  CheckForUpdate(context);

  EXPECT_TRUE(http.fetched_while_busy);
  // One busy task per check. Once it ends the window is no longer busy, and the single informing
  // box follows.
  EXPECT_EQ(app.window.busy_runs, 1);
  ASSERT_EQ(app.message_boxes.shown.size(), 1u);  // the prompt comes after the task
  EXPECT_FALSE(app.window.busy);
}

// When opening the page fails, no second box appears; the question stays the only one shown.
TEST(CheckForUpdateTest, AFailedOpenIsNotReported) {
  testing::ScriptedApp app;
  app.http.bodies = {"Velmora v1.04 x"};
  app.message_boxes.answers = {kYes};
  app.url_opener.succeed = false;

  CheckForUpdate(app.context);

  EXPECT_EQ(app.message_boxes.shown.size(), 1u);
  EXPECT_EQ(app.url_opener.opened.size(), 1u);
}

// Only result 6 keeps the page closed; -1, 0, 1, 4 and 5 all open it.
TEST(AnswerOpensPageTest, EveryAnswerButNoOpensThePage) {
  struct Row {
    int result;
    bool opens;
  };
  for (const Row row : {Row{-1, true}, Row{0, true}, Row{1, true}, Row{4, true}, Row{5, true}, Row{6, false}}) {
    EXPECT_EQ(AnswerOpensPage(row.result), row.opens) << "prompt result " << row.result;
  }
}

// The comparison is byte-exact against v1.03, with no trimming, no case folding and no numeric
// reading, so v1.3 and v1.030 both differ.
TEST(IsRunningVersionTest, OnlyTheExactBytesMatch) {
  EXPECT_TRUE(IsRunningVersion("v1.03"));
  for (const char* other : {"", "V1.03", "v1.03 ", " v1.03", "v1.3", "v1.030", "v1.02", "v1.04"}) {
    EXPECT_FALSE(IsRunningVersion(other)) << '"' << other << '"';
  }
}

// UpgradeQuestion takes the version as GBK bytes and gives UTF-8 text. An empty version still
// produces the frame, with nothing between the colon and the space.
TEST(UpgradeQuestionTest, JoinsThePiecesAroundTheVersionInUtf8) {
  EXPECT_EQ(UpgradeQuestion("v1.04"), "本地版本：v1.03 最新版本：v1.04 是否升级？");
  EXPECT_EQ(UpgradeQuestion(""), "本地版本：v1.03 最新版本： 是否升级？");
  // "正式版" in GBK.
  EXPECT_EQ(UpgradeQuestion("v2\xD5\xFD\xCA\xBD\xB0\xE6"), "本地版本：v1.03 最新版本：v2正式版 是否升级？");
}

// The version is cut after 64 characters, with a GBK two-byte character counting as one, and "……"
// is appended only when something was dropped.
TEST(UpgradeQuestionTest, ShowsAtMost64CharactersOfTheVersion) {
  struct Row {
    const char* name;
    std::string newest_gbk;
    std::string shown;
  };
  // 63 z plus one more is exactly 64 and kept whole; a 65th character is cut and replaced by the
  // ellipsis.
  const std::string z63(63, 'z');
  std::string zheng64_gbk;  // "正" 64 times
  std::string zheng64;
  for (int i = 0; i < 64; ++i) {
    zheng64_gbk += "\xD5\xFD";
    zheng64 += "正";
  }
  // In the last row, 正 is the 64th character, so both of its bytes are kept and the following z is
  // dropped.
  const Row rows[] = {
      {"64 characters kept", z63 + "z", z63 + "z"},
      {"65th character cut", z63 + "zz", z63 + "z……"},
      {"megabytes cut", std::string(8 << 20, 'z'), z63 + "z……"},
      {"two-byte characters counted as one", zheng64_gbk + "\xD5\xFD", zheng64 + "……"},
      {"a two-byte character is never split", z63 + "\xD5\xFDz", z63 + "正……"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(UpgradeQuestion(row.newest_gbk), Question(row.shown)) << row.name;
  }
}

// The comparison takes the whole version: a long one that starts like the running one differs.
TEST(CheckForUpdateTest, AHugeVersionGivesAReadableQuestion) {
  testing::ScriptedApp app;
  // The version token is "v1.03" followed by 8 MiB of x. It starts like the running version but
  // differs as a whole, so a question is asked.
  app.http.bodies = {"Velmora v1.03" + std::string(8 << 20, 'x') + " x"};
  app.message_boxes.answers = {kNo};

  CheckForUpdate(app.context);

  ASSERT_EQ(app.message_boxes.shown.size(), 1u);
  // Five characters of "v1.03" plus 59 x fill the 64-character limit, and then the ellipsis
  // follows.
  EXPECT_EQ(app.message_boxes.shown[0].text, Question("v1.03" + std::string(59, 'x') + "……"));
  EXPECT_EQ(app.message_boxes.shown[0].style, kQuestionStyle);
}

}  // namespace
}  // namespace velmora::handlers
