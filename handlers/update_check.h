// SPDX-License-Identifier: MIT
// The update check button: fetches the update page, reads the newest version out of it and
// compares it with the running one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ui/app_context.h"
#include "velmora/config.h"

namespace velmora::handlers {

// The page names the newest version as "Velmora " + version + " ".
inline constexpr std::string_view kVersionStartMarker = "Velmora ";
inline constexpr std::string_view kVersionEndMarker = " ";

inline constexpr std::string_view kSameVersionMessage = "本地版本与最新版本相同，无需更新！";
inline constexpr std::string_view kQuestionHead = "本地版本：" VELMORA_LOCAL_VERSION " 最新版本：";
inline constexpr std::string_view kQuestionTail = " 是否升级？";
inline constexpr std::string_view kQuestionTitle = "提示";
// No page came back: nothing is known of the newest version, so nothing is asked about it.
inline constexpr std::string_view kFetchFailedMessage =
    "无法取得更新页面：电脑没有连上网络，或服务器没有回应。请检查网络连接后再点“检测更新”。";
// A page came back but names no version: the user may look at it.
inline constexpr std::string_view kNoVersionQuestion =
    "更新页面上没有找到最新版本号。是否在浏览器中打开更新页面看一看？";

// Equal only when byte for byte the running version, config::kLocalVersion: with "v1.03"
// running, "V1.03", "v1.03 " and the empty version (page not fetched, or naming no version)
// all differ, and so does a lower version such as "v1.02": nothing is read as a number.
bool IsRunningVersion(std::string_view newest_gbk);

// A version longer than this many characters is shown cut, with "……" after it; whatever
// the page holds, the question stays a readable line.
inline constexpr std::size_t kMaxShownVersionCharacters = 64;

// The upgrade question (UTF-8) for the newest version as read from the page (GBK):
// "本地版本：v1.03 最新版本：v1.04 是否升级？". An empty version leaves the two pieces
// joined around nothing. Only the version shown is cut (a GBK character, one byte or a lead
// byte with the byte after it, is never split); the comparison takes the whole version.
std::string UpgradeQuestion(std::string_view newest_gbk);

// Whether the answer to the upgrade question opens the page: every answer but No (6),
// including -1 when no box could be shown.
bool AnswerOpensPage(int prompt_result);

// The click handler of "检测更新": checks the configured update page.
void CheckForUpdate(ui::AppContext& context);

// The same check against `address`, which is both fetched and, on Yes, opened in the
// browser. Each call fetches anew; nothing is kept between calls. A fetch that brings nothing
// back (no network, no answer, cut off) is said as such, with the error icon; a page that
// names no version asks whether to open it, rather than about an empty version.
void CheckForUpdateAt(ui::AppContext& context, std::string_view address);

}  // namespace velmora::handlers
