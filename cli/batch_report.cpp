// SPDX-License-Identifier: MIT
#include "cli/batch_report.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "cli/ad_file.h"
#include "cli/batch_command.h"
#include "cli/occurrence_preview.h"
#include "cli/terminal_text.h"
#include "cli/unified_diff.h"
#include "encoding/characters.h"
#include "encoding/gbk.h"
#include "encoding/utf8.h"
#include "platform/messages.h"

namespace velmora::cli {
namespace {

using encoding::AppendUtf8;
using encoding::ChapterEncoding;

// Unused by the functions below.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kEllipsis = "…";
// The escape codes Highlight::kTerminal puts around a match; kMatchOff resets every attribute, so
// the text after the match is printed in the terminal's own style again.
constexpr std::string_view kMatchOn = "\x1b[1;31m";
constexpr std::string_view kMatchOff = "\x1b[0m";

// The program's name and ": " in the locale's encoding, the start of every message line
// (ProblemLine, NeverMatchesHint, UnmatchedAdLine).
std::string Prefix(const LocaleText& locale) { return locale.Text(std::string(kProgramName) + ": "); }

// Returns the untranslated msgid marked with N_; the caller translates it with _() (as
// NeverMatchesHint does). Keep, and any value outside the enum, fall through to "its own width".
std::string_view WidthName(text::Width width) {
  switch (width) {
    case text::Width::kHalf:
      return N_("half-width");
    case text::Width::kFull:
      return N_("full-width");
    case text::Width::kKeep:
      break;
  }
  return N_("its own width");
}

// A chapter's text as UTF-8 lines a terminal shows as they are: bytes that are no text as
// U+FFFD, control characters but tab, LF and the CR before an LF as their pictures.
std::string ForShowing(std::string_view bytes, ChapterEncoding chapter_encoding) {
  // A UTF-8 chapter is scanned as it stands; any other encoding is first read into UTF-8 with its
  // byte order mark left out, so the loop below always sees UTF-8.
  const encoding::TextEncoding text_encoding = encoding::TextEncodingOf(chapter_encoding);
  const bool read = text_encoding != encoding::TextEncoding::kUtf8;
  std::string read_text;
  if (read) {
    encoding::AppendAsUtf8(read_text, bytes.substr(encoding::ByteOrderMark(chapter_encoding).size()), text_encoding);
  }
  const std::string_view utf8 = read ? std::string_view(read_text) : bytes;
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t c = encoding::DecodeUtf8(utf8, pos);
    // A CR is kept only when an LF follows, so CRLF lines stay intact; a lone CR falls through to
    // its picture (U+240D), as it would otherwise move the cursor back to the line's start.
    if (c == '\t' || c == '\n' || (c == '\r' && pos < utf8.size() && utf8[pos] == '\n')) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      // C0 controls map onto the Control Pictures block in order: 0x00 gives U+2400 and ESC (0x1B)
      // gives U+241B, so no escape sequence reaches the terminal.
      AppendUtf8(out, 0x2400 + c);
    } else if (c == 0x7F) {
      AppendUtf8(out, 0x2421);
    } else if (c >= 0x80 && c <= 0x9F) {
      // C1 controls (0x80–0x9F) have no pictures, so they become U+FFFD like bytes that are no
      // text.
      AppendUtf8(out, encoding::kReplacementCharacter);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

}  // namespace

std::string CountOf(std::size_t count, std::string_view one, std::string_view many) {
  // P_ picks the plural form for `count` in the user's language, and the number is put in front:
  // CountOf(1, "file", "files") gives "1 file", CountOf(3, ...) "3 files".
  return std::to_string(count) + " " + P_(std::string(one).c_str(), std::string(many).c_str(), count);
}

std::string SummaryLine(const RunCounts& counts, bool dry_run, double seconds, std::string_view stopped_by) {
  char time[32];
  // Two decimals, so 0.3125 seconds prints as "0.31".
  std::snprintf(time, sizeof time, "%.2f", seconds);
  std::string line = CountOf(counts.novels, "novel", "novels") + _(", ");
  if (dry_run) {
    line += CountOf(counts.rewritten, "file", "files") + _(" would be rewritten, ");
    // The unchanged count is left out when it is zero, which keeps the usual line short.
    if (counts.unchanged != 0) line += std::to_string(counts.unchanged) + _(" would stay unchanged, ");
    line += CountOf(counts.occurrences, "occurrence", "occurrences") + _(" would be replaced, ");
    // not_text and failed are printed as bare numbers, with no plural form, because the word after
    // them ("skipped", "would fail") does not change with the count.
    line +=
        std::to_string(counts.not_text) + _(" skipped (not text), ") + std::to_string(counts.failed) + _(" would fail");
  } else {
    line += CountOf(counts.rewritten, "file", "files") + _(" rewritten, ");
    if (counts.unchanged != 0) line += std::to_string(counts.unchanged) + _(" unchanged, ");
    line += CountOf(counts.occurrences, "occurrence", "occurrences") + _(" replaced, ");
    line += std::to_string(counts.not_text) + _(" skipped (not text), ") + std::to_string(counts.failed) + _(" failed");
  }
  // `stopped_by` is non-empty only for a stopped run; only then are the files that were never
  // reached reported.
  if (!stopped_by.empty()) {
    line += _(", ") + std::to_string(counts.not_reached) + _(" not reached (stopped by ") + std::string(stopped_by) +
            _(")");
  }
  line += std::string(_(" in ")) + time + _(" s");
  if (dry_run) line += _(" (dry run: nothing written)");
  return line + "\n";
}

std::string ProblemLine(std::string_view shown_path, std::string_view status, std::string_view detail, bool dry_run,
                        const LocaleText& locale) {
  // The status is translated here from its English msgid, so the callers pass it untranslated.
  std::string line = Prefix(locale) + locale.Text(dry_run ? _("would skip ") : _("skipped ")) +
                     std::string(shown_path) + locale.Text(": " + std::string(_(std::string(status).c_str())));
  // The detail adds what the status does not say ("cannot open: No such file or directory").
  const std::string escaped = EscapeForTerminal(detail);
  // The containment test uses the untranslated status. A detail that only repeats it (status
  // "cannot open", detail "cannot open") is dropped, and so is an empty one.
  if (!escaped.empty() && std::string_view(status).find(escaped) == std::string_view::npos) {
    line += locale.Text(_(" (") + escaped + _(")"));
  }
  return line + "\n";
}

std::string ChapterPreview(std::string_view shown_path, std::string_view original, const text::CleanDetails& details,
                           const LocaleText& locale, Highlight highlight) {
  // A chapter whose cleaned bytes equal its original gives no lines at all, not even the
  // width-conversion note.
  if (details.result.text == original) return {};
  const std::string path(shown_path);
  // No ad was found, yet the text changed, so only the width conversion changed it.
  if (details.found.empty()) return path + locale.Text(_(": width conversion only\n"));
  std::vector<Occurrence> occurrences;
  occurrences.reserve(details.found.size());
  // The ads are found one after another and can come out of text order; stable_sort orders them by
  // offset so the preview lines run down the chapter, with equal offsets kept in the order they
  // were found.
  for (const text::FoundAd& found : details.found) occurrences.push_back({found.offset, found.length});
  std::stable_sort(occurrences.begin(), occurrences.end(),
                   [](const Occurrence& a, const Occurrence& b) { return a.offset < b.offset; });
  text::CharWalk walk = encoding::TextEncodingOf(details.encoding);
  // The occurrences' offsets are byte offsets into `converted`, the width-converted text the ads
  // were searched in, not into `original`.
  std::string_view converted = details.converted;
  std::string utf16_read;
  if (walk == text::CharWalk::kUtf16Le || walk == text::CharWalk::kUtf16Be) {
    // Its line breaks are no single bytes: previewed in its UTF-8 reading, the occurrences
    // moved there (each bound is a character's).
    const std::size_t mark = encoding::ByteOrderMark(details.encoding).size();
    // Gives the UTF-8 length of the text between the byte order mark and `offset`. An offset
    // inside the mark counts as zero. Example: in UTF-16LE with a 2-byte mark, an occurrence at
    // byte 6 of length 4 spans two ASCII units, so it moves to offset 2 with length 2.
    auto read_up_to = [&](std::size_t offset) {
      std::string prefix;
      encoding::AppendAsUtf8(prefix, converted.substr(mark, std::max(offset, mark) - mark), walk);
      return prefix.size();
    };
    for (Occurrence& occurrence : occurrences) {
      const std::size_t start = read_up_to(occurrence.offset);
      occurrence.length = read_up_to(occurrence.offset + occurrence.length) - start;
      occurrence.offset = start;
    }
    // The whole chapter is read the same way, so the moved offsets index this string; from here on
    // it is walked as UTF-8.
    encoding::AppendAsUtf8(utf16_read, converted.substr(mark), walk);
    converted = utf16_read;
    walk = text::CharWalk::kUtf8;
  }
  std::string out;
  for (const OccurrencePreview& preview : PreviewOccurrences(converted, walk, occurrences)) {
    std::string snippet;
    // kEllipsis marks a snippet that PreviewOccurrences cut short of the line's start or end.
    if (preview.cut_before) snippet += kEllipsis;
    snippet += preview.before;
    if (highlight == Highlight::kTerminal) snippet += kMatchOn;
    if (highlight == Highlight::kMarks) snippet += kMarkOpen;
    snippet += preview.match;
    if (highlight == Highlight::kMarks) snippet += kMarkClose;
    if (highlight == Highlight::kTerminal) snippet += kMatchOff;
    snippet += preview.after;
    if (preview.cut_after) snippet += kEllipsis;
    // Each line is "PATH:LINE: SNIPPET". The path is not passed through locale.Text because shown
    // paths already come in printable form.
    out += path + locale.Text(":" + std::to_string(preview.line) + ": " + snippet + "\n");
  }
  return out;
}

std::string ProgressBarLine(std::size_t done, std::size_t total, int percent, int columns) {
  constexpr std::size_t kFullBar = 30;
  constexpr std::size_t kShortestBar = 10;
  char counts[64];
  // "%3d" pads the percentage to three columns so the line keeps its width as it grows: 40% of
  // 8/20 gives " 40% 8/20", 9 characters.
  std::snprintf(counts, sizeof counts, "%3d%% %zu/%zu", percent, done, total);
  std::string tail = counts;
  // The last column stays empty: a character written there leaves some terminals waiting
  // to wrap, and the next carriage return then goes to the line below.
  const std::size_t room = columns <= 0 ? kFullBar + 3 + tail.size() : static_cast<std::size_t>(columns) - 1;
  // The 3 covers "[" and "] ". With 80 columns there is room for 79, and the bar is min(30, 79 − 3
  // − 9) = 30 wide, 12 of it filled at 40%. An unknown width (0 or less) gives exactly a 30-wide
  // bar. Below 10 + 3 + 9 = 22 columns of room the bar is dropped.
  if (room >= kShortestBar + 3 + tail.size()) {
    const std::size_t width = std::min(kFullBar, room - 3 - tail.size());
    // The percentage is clamped into 0–100 so that `filled` can never exceed `width`.
    const std::size_t filled = static_cast<std::size_t>(std::clamp(percent, 0, 100)) * width / 100;
    return "\r[" + std::string(filled, '#') + std::string(width - filled, '.') + "] " + tail;
  }
  // The percentage alone, its padding kept.
  if (tail.size() > room) tail = tail.substr(0, std::min(room, tail.find(' ', tail.find_first_not_of(' '))));
  // With the bar gone, the counts are cut down to the padded percentage when they do not fit. With
  // room 4, " 40% 8/20" is cut at the space after "40%", giving " 40%".
  return "\r" + tail;
}

std::string ChapterDiff(std::string_view shown_path, std::string_view original, const text::CleanDetails& details,
                        const LocaleText& locale) {
  if (details.result.text == original) return {};
  const std::string diff =
      UnifiedDiff(ForShowing(original, details.encoding), ForShowing(details.result.text, details.encoding), "a", "b");
  if (diff.empty()) return {};
  // The labels are the path, as it is printed.
  std::size_t body = diff.find('\n');
  // UnifiedDiff's first two lines are its "--- a" and "+++ b" headers; `body` points just past the
  // second line break, so those headers are replaced by the printed path.
  body = diff.find('\n', body + 1) + 1;
  const std::string path(shown_path);
  return locale.Text("--- ") + path + locale.Text("\t(original)\n+++ ") + path + locale.Text("\t(cleaned)\n") +
         locale.Text(std::string_view(diff).substr(body));
}

std::string ChapterPatch(std::string_view native_path, std::string_view original, const text::CleanDetails& details,
                         const LocaleText& /*locale*/) {
  // Every encoding alike, UTF-16 too: patch splits lines at the byte 0x0A as the diff does, and
  // a unit that holds one ends a line on both sides, so the hunks apply all the same.
  const std::string path = DiffFileName(native_path);
  // The original and cleaned bytes go into the diff unconverted, so the hunks hold the file's real
  // bytes; DiffFileName quotes the name where GNU diff would.
  return UnifiedDiff(original, details.result.text, path + "\t(original)", path + "\t(cleaned)");
}

std::string NeverMatchesHint(std::string_view ad, const text::AdWidthCheck& check, text::Width width,
                             bool match_converted, const LocaleText& locale) {
  // WidthName returns a msgid, which is translated here before it is put into the message.
  const std::string width_name(_(WidthName(width).data()));
  if (match_converted) {
    // With --match-converted the ad is searched for in its converted form, so this is only a note
    // saying which form, not a warning.
    return Prefix(locale) + locale.Text(_("looking for the ad \"")) + locale.Quoted(ad) + locale.Text(_("\" as \"")) +
           locale.Quoted(check.converted) +
           locale.Text(_("\": every chapter is converted to ") + width_name + _(" before the ads are looked for\n"));
  }
  return Prefix(locale) + locale.Text(_("the ad \"")) + locale.Quoted(ad) +
         locale.Text(_("\" can never be found: every chapter is converted to ") + width_name +
                     _(" before the ads are looked for; it would be found as \"")) +
         locale.Quoted(check.converted) + locale.Text(_("\" (--match-converted looks for that form)\n"));
}

std::string UnmatchedAdLine(std::string_view ad, const LocaleText& locale, bool pattern) {
  // A pattern ad is shown through locale.Pattern, as its ad-file line, and a plain ad quoted, so
  // that either can be found again in the ad file.
  return Prefix(locale) + locale.Text(pattern ? _("the pattern ad \"") : _("the ad \"")) +
         (pattern ? locale.Pattern(ad) : locale.Quoted(ad)) + locale.Text(_("\" was found in no chapter\n"));
}

std::string SuggestionLines(const AdSuggestion& suggestion, std::size_t chapters, const LocaleText& locale) {
  // Control characters are written out by their numbers there, in a form --ad-file takes.
  const std::string line = AdFileLine(suggestion.ad);
  // `suggestion.chapters` is how many chapters hold the ad and `chapters` is how many there were,
  // giving "# 4 of 4 chapters" above the ad's line.
  return locale.Text("# " + std::to_string(suggestion.chapters) + _(" of ") + CountOf(chapters, "chapter", "chapters") +
                     "\n" + line + "\n");
}

}  // namespace velmora::cli
