// SPDX-License-Identifier: MIT
// What a batch run is reported with, by both front ends: the one table of chapter statuses
// (each one's name in the JSON report, velmora-batch's English words and the window's
// Chinese words with what the user can do about it), and the summary of a run that the
// window's completion prompt and velmora-batch's last lines are both made from.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "removal/batch_engine.h"

namespace velmora::removal {

// How a status is counted in a run's summary.
enum class StatusGroup {
  kDone,     // rewritten, or cleaned to its own bytes
  kNotText,  // no text at all (a cover picture, a program): left alone and counted apart, no failure
  kFailed,   // a text left as it was for a reason the user may mend
  kStopped,  // not reached: the run was stopped before it
};

struct StatusWords {
  FileStatus status;
  StatusGroup group;
  std::string_view json;  // its name in the JSON report (docs/json-report.md)
  // velmora-batch's word, marked for its catalogue (which translates it as `chinese`).
  const char* english;
  std::string_view chinese;  // the window's word
  // The window's advice: what the user can do about it; empty where there is nothing to do.
  std::string_view advice;
};

// Every status, in the order FileStatus declares them.
std::span<const StatusWords> AllStatusWords();

// The row of `status`.
const StatusWords& WordsOf(FileStatus status);

// A system's code (an errno value, as the file layer keeps it) in Chinese, for the window,
// which never shows the system's own English words: "没有权限" for EACCES, "系统错误 N" for
// a code it has no words for, empty for 0.
std::string ChineseSystemText(int code);

// The counts of a run and the ads it found nowhere, from its report.
struct RunSummary {
  std::size_t rewritten = 0;    // (a dry run: would be)
  std::size_t unchanged = 0;    // cleaned to their own bytes, so not written
  std::size_t occurrences = 0;  // replaced in the chapters rewritten (a dry run: would be)
  std::size_t not_text = 0;     // StatusGroup::kNotText
  std::size_t failed = 0;       // StatusGroup::kFailed
  std::size_t not_reached = 0;  // after a request to stop
  bool stopped = false;
  // The indices (into CleanSettings::ads) of the ads no chapter held; left empty when the run
  // was stopped or had no chapter, where "found nowhere" would not be known.
  std::vector<std::size_t> unmatched_ads;
};

RunSummary Summarize(const BatchReport& report);

}  // namespace velmora::removal
