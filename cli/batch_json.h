// SPDX-License-Identifier: MIT
// velmora-batch --json: the report of a cleaning as JSON Lines, for scripts. One object per
// chapter, by path, then one summary object; each a line of UTF-8 whatever the locale.
// The schema is in docs/json-report.md.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "cli/batch_report.h"
#include "encoding/detection.h"

namespace velmora::cli {

struct JsonChapter {
  std::string_view path;                              // native bytes
  std::optional<encoding::ChapterEncoding> encoding;  // nothing: the chapter was not read
  std::string_view status;                            // its JSON name (removal::StatusWords::json)
  std::size_t occurrences = 0;
  std::string_view reason;  // empty for a chapter rewritten
};

// {"type":"chapter","path":...,"encoding":...,"status":...,"occurrences":N,"reason":...}:
// a path that is not UTF-8 has its bytes as U+FFFD in "path" and whole, in base64, in
// "path_base64"; "encoding" and "reason" are null when there is none.
std::string JsonChapterLine(const JsonChapter& chapter);

// {"type":"summary","dry_run":...,"novels":N,"rewritten":N,"changed":N|null,
// "occurrences":N,"not_text":N,"failed":N,"not_reached":N,"stopped_by":null|"SIGINT",
// "seconds":S,"exit_status":N}
std::string JsonSummaryLine(const RunCounts& counts, bool dry_run, double seconds, std::string_view stopped_by,
                            int exit_status);

// The name of `encoding` in the report: "gbk", "big5", "utf-8", "utf-8-bom", "utf-16le",
// "utf-16be", "mixed", "unclear".
std::string_view JsonEncodingName(encoding::ChapterEncoding encoding);

// `text` as a JSON string, quotes included: control characters, quotes and backslashes
// escaped, bytes that are not UTF-8 as U+FFFD.
std::string JsonString(std::string_view text);

}  // namespace velmora::cli
