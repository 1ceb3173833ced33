// SPDX-License-Identifier: MIT
#include "handlers/update_check.h"

#include <algorithm>

#include "encoding/gbk.h"
#include "platform/code_page.h"
#include "ui/prompts.h"
#include "update/page_fetch.h"
#include "update/page_text.h"
#include "update/version_extraction.h"
#include "velmora/config.h"

namespace velmora::handlers {
namespace {

using update::ExtractBetween;
using update::FetchPage;
using update::PageBytesToText;

constexpr int kPromptResultNo = platform::kButtonNo - 1;

}  // namespace

// Compares raw bytes with no decoding, so the page's GBK version matches kLocalVersion only when
// the two are byte for byte the same.
bool IsRunningVersion(std::string_view newest_gbk) { return newest_gbk == config::kLocalVersion; }

std::string UpgradeQuestion(std::string_view newest_gbk) {
  std::string question(kQuestionHead);
  // Prompts speak UTF-8; the version comes from the page's GBK text.
  const std::size_t shown_bytes = encoding::GbkPrefixBytes(newest_gbk, kMaxShownVersionCharacters);
  question += platform::GbkToUtf8(newest_gbk.substr(0, shown_bytes));
  // The cut mark appears only when bytes were actually dropped; a version of exactly 64 characters
  // is shown whole.
  if (shown_bytes < newest_gbk.size()) question += ui::kCutMark;
  question += kQuestionTail;
  return question;
}

bool AnswerOpensPage(int prompt_result) { return prompt_result != kPromptResultNo; }

void CheckForUpdate(ui::AppContext& context) { CheckForUpdateAt(context, config::kUpdatePageAddress); }

void CheckForUpdateAt(ui::AppContext& context, std::string_view address) {
  std::string body;
  // The request may take as long as its time-outs allow: the window repaints meanwhile.
  context.window.RunBusy([&] { body = FetchPage(context.http, address); });
  // An empty body stands for any failed fetch, so no version is looked for and no question is
  // asked.
  if (body.empty()) {
    ui::ShowPrompt(context, kFetchFailedMessage, platform::kStyleIconError);
    return;
  }
  const std::string page_text = PageBytesToText(body);
  // The extracted text drives both the comparison and the question, so an empty result takes the
  // no-version branch.
  const std::string newest = ExtractBetween(page_text, kVersionStartMarker, kVersionEndMarker);
  if (IsRunningVersion(newest)) {
    ui::ShowPrompt(context, kSameVersionMessage);
    return;
  }
  const int answer = ui::ShowPrompt(context, newest.empty() ? std::string(kNoVersionQuestion) : UpgradeQuestion(newest),
                                    platform::kStyleYesNo | platform::kStyleIconInformation, kQuestionTitle);
  // The address opened is the same one that was fetched.
  if (AnswerOpensPage(answer)) context.url_opener.Open(address);
}

}  // namespace velmora::handlers
