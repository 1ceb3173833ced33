// SPDX-License-Identifier: MIT
// What velmora-batch prints: every function gives text ready to print, in the locale's
// encoding (cli/locale_text.h), ending in a line break. Paths come in as they are printed
// (LocaleText::Path).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "cli/ad_suggestion.h"
#include "cli/locale_text.h"
#include "text/ad_width.h"
#include "text/chapter_cleaner.h"

namespace velmora::cli {

// "1 file", "2 files".
std::string CountOf(std::size_t count, std::string_view one, std::string_view many);

// The counts of a whole run.
struct RunCounts {
  std::size_t novels = 0;       // folders that held a chapter
  std::size_t rewritten = 0;    // (a dry run: would be)
  std::size_t changed = 0;      // a dry run: the ones whose bytes would change
  std::size_t occurrences = 0;  // replaced in the chapters rewritten (a dry run: would be)
  std::size_t not_text = 0;     // left alone because they are no text (a NUL byte)
  std::size_t failed = 0;       // left alone for any other reason
  std::size_t not_reached = 0;  // after a request to stop
  std::size_t unchanged = 0;    // cleaned to their own bytes, so not written
};

// The last line of a run: "3 novels, 2000 files rewritten, 3412 occurrences replaced, 2
// skipped (not text), 1 failed in 0.31 s", with "N unchanged" after the rewritten files when
// some needed no rewrite. A dry run says what would be, in the same counts; a stopped run (`stopped_by` "SIGINT",
// "SIGTERM" or "SIGHUP") how many it did not reach.
std::string SummaryLine(const RunCounts& counts, bool dry_run, double seconds, std::string_view stopped_by = {});

// "velmora-batch: skipped PATH: STATUS (DETAIL)", "would skip" in a dry run. The detail (UTF-8,
// from the file layer) is left out when the status says it already; it may carry a name, so
// its control characters are written out.
std::string ProblemLine(std::string_view shown_path, std::string_view status, std::string_view detail, bool dry_run,
                        const LocaleText& locale);

// How a match stands out in a preview: as it is, between ">>" and "<<" (where there is no
// colour: a pipe, a file, NO_COLOR), or between the escape codes of a terminal's colour.
enum class Highlight { kNone, kMarks, kTerminal };

// The marks of Highlight::kMarks.
inline constexpr std::string_view kMarkOpen = ">>";
inline constexpr std::string_view kMarkClose = "<<";

// The progress bar's line after `done` of `total` (at `percent`), from a carriage return:
// "\r[######........] 40% 8/20", no wider than `columns` less one, so that it never wraps
// onto a second line the next redraw would leave behind; on a narrow terminal the bar
// shrinks, then goes, then the counts do. `columns` 0 (unknown): a bar of 30.
std::string ProgressBarLine(std::size_t done, std::size_t total, int percent, int columns);

// The preview of a chapter that would change: per occurrence, by position, "PATH:LINE:
// SNIPPET" with about 20 characters on each side (cli/occurrence_preview.h); a chapter that
// only the width conversion changes gives "PATH: width conversion only". Empty for a chapter
// that would not change.
std::string ChapterPreview(std::string_view shown_path, std::string_view original, const text::CleanDetails& details,
                           const LocaleText& locale, Highlight highlight = Highlight::kNone);

// The unified diff of a chapter that would change, its lines in the locale's encoding (GBK
// chapters decoded; bytes that are no text shown as U+FFFD; control characters but tab and
// the line breaks as their pictures, so that a chapter cannot drive the terminal), under
// "--- PATH\t(original)" and "+++ PATH\t(cleaned)". Empty for one that would not change.
std::string ChapterDiff(std::string_view shown_path, std::string_view original, const text::CleanDetails& details,
                        const LocaleText& locale);

// The same diff for a file or a pipe, for patch: the chapter's own bytes, in its own encoding
// (GBK stays GBK, line breaks as they are), under "--- PATH\t(original)" and "+++ PATH\t(cleaned)"
// with `native_path` as the file system names it, so that "patch -p0" run where the tool ran
// writes exactly what a real run would: a UTF-16 chapter's lines too, in UTF-16. A name that
// holds a tab or a line break is quoted as GNU diff quotes it (DiffFileName). Empty for a
// chapter that would not change.
std::string ChapterPatch(std::string_view native_path, std::string_view original, const text::CleanDetails& details,
                         const LocaleText& locale);

// Before the run, for an ad the width conversion changes: it can never be found as given,
// and the form that would be; or, when that form is looked for (--match-converted), which.
std::string NeverMatchesHint(std::string_view ad, const text::AdWidthCheck& check, text::Width width,
                             bool match_converted, const LocaleText& locale);

// After the run: an ad (or a pattern ad, as its ad-file line) found in no chapter.
std::string UnmatchedAdLine(std::string_view ad, const LocaleText& locale, bool pattern = false);

// One suggestion as lines of an ad file: how many chapters hold it, as a comment, then the
// ad ("# 4 of 4 chapters\nAD\n"). A pair's line break shows as "\n", a backslash as "\\"
// and a first "#" or "/" as "\#" or "\/", a character that cannot be seen (a control, U+200B)
// by its number as "\u200b" (AdFileLine), so that --ad-file gives the ad back, from a
// terminal's copy as from a file.
std::string SuggestionLines(const AdSuggestion& suggestion, std::size_t chapters, const LocaleText& locale);

}  // namespace velmora::cli
