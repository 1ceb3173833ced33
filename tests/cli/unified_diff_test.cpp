// SPDX-License-Identifier: MIT
#include "cli/unified_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace velmora::cli {
namespace {

// Builds lines "l<from>" through "l<to>", each ending in '\n', with the listed line numbers
// replaced by the given text.
std::string Numbered(int from, int to, std::initializer_list<std::pair<int, const char*>> replaced = {}) {
  std::string out;
  for (int i = from; i <= to; ++i) {
    std::string line = "l" + std::to_string(i);
    for (const auto& [at, text] : replaced) {
      if (at == i) line = text;
    }
    out += line + "\n";
  }
  return out;
}

TEST(UnifiedDiff, HandCheckedCases) {
  struct Row {
    const char* name;
    std::string old_text, new_text;
    std::size_t context;
    std::string hunks;  // the output after the two header lines
  };
  const std::vector<Row> rows = {
      {"one line changed amid ten", Numbered(1, 10), Numbered(1, 10, {{5, "X"}}), 3,
       "@@ -2,7 +2,7 @@\n l2\n l3\n l4\n-l5\n+X\n l6\n l7\n l8\n"},
      {"changes seven lines apart: two hunks", Numbered(1, 12), Numbered(1, 12, {{2, "X"}, {10, "Y"}}), 3,
       "@@ -1,5 +1,5 @@\n l1\n-l2\n+X\n l3\n l4\n l5\n"
       "@@ -7,6 +7,6 @@\n l7\n l8\n l9\n-l10\n+Y\n l11\n l12\n"},
      {"changes six lines apart: contexts meet, one hunk", Numbered(1, 12), Numbered(1, 12, {{2, "X"}, {9, "Y"}}), 3,
       "@@ -1,12 +1,12 @@\n l1\n-l2\n+X\n l3\n l4\n l5\n l6\n l7\n l8\n-l9\n+Y\n l10\n l11\n l12\n"},
      {"from nothing", "", "a\nb\n", 3, "@@ -0,0 +1,2 @@\n+a\n+b\n"},
      {"to nothing", "a\nb\n", "", 3, "@@ -1,2 +0,0 @@\n-a\n-b\n"},
      {"a final line break added", "a\nb", "a\nb\n", 3, "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
      {"a last line without line break as context", "a\nb\nc", "x\nb\nc", 3,
       "@@ -1,3 +1,3 @@\n-a\n+x\n b\n c\n\\ No newline at end of file\n"},
      {"no context: a single line and an empty range", "a\nb\nc\n", "a\nc\n", 0, "@@ -2 +1,0 @@\n-b\n"},
      {"CR LF lines keep their CR", "a\r\nb\r\n", "a\r\nB\r\n", 3, "@@ -1,2 +1,2 @@\n a\r\n-b\r\n+B\r\n"},
      {"any context size: one hunk with everything", Numbered(1, 12), Numbered(1, 12, {{2, "X"}, {10, "Y"}}),
       SIZE_MAX / 2 + 1, "@@ -1,12 +1,12 @@\n l1\n-l2\n+X\n l3\n l4\n l5\n l6\n l7\n l8\n l9\n-l10\n+Y\n l11\n l12\n"},
      {"removed lines come before added ones", "a\nb\nc\n", "x\ny\nc\n", 3, "@@ -1,3 +1,3 @@\n-a\n-b\n+x\n+y\n c\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(UnifiedDiff(row.old_text, row.new_text, "old/01.txt", "new/01.txt", row.context),
              "--- old/01.txt\n+++ new/01.txt\n" + row.hunks);
  }
  // Identical texts give an empty string, without even the header lines.
  EXPECT_EQ(UnifiedDiff("same\n", "same\n", "a", "b"), "");
}

// Each line keeps its '\n'. A last line without one is kept as it is, and empty text gives no
// lines.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.emplace_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// A small patch tool: applies `diff` to `old_text`, checking every context and removed
// line, every hunk count, and that hunks come in order without touching. Nothing when any
// check fails.
std::optional<std::string> Apply(std::string_view old_text, std::string_view diff, std::size_t context) {
  const std::vector<std::string> old_lines = SplitLines(old_text);
  std::vector<std::string> diff_lines;
  for (std::string& line : SplitLines(diff)) {
    // Every line of the diff itself must end in '\n'. A missing line break in a text is shown by
    // the marker line instead.
    if (!line.ends_with('\n')) return std::nullopt;
    line.pop_back();
    diff_lines.push_back(std::move(line));
  }
  if (diff_lines.size() < 2 || !diff_lines[0].starts_with("--- ") || !diff_lines[1].starts_with("+++ ")) {
    return std::nullopt;
  }
  std::string out;
  std::size_t old_at = 0;  // lines of old_text consumed
  std::size_t i = 2;
  while (i < diff_lines.size()) {
    std::size_t a = 0, b = 1, c = 0, d = 1;
    const std::string& header = diff_lines[i++];
    // sscanf returns the number of fields it filled, so 4 means both counts were present. The
    // shorter forms are tried in turn after that.
    if (std::sscanf(header.c_str(), "@@ -%zu,%zu +%zu,%zu @@", &a, &b, &c, &d) != 4) {
      // Counts of 1 are left out.
      b = d = 1;
      if (std::sscanf(header.c_str(), "@@ -%zu +%zu,%zu @@", &a, &c, &d) != 3 &&
          std::sscanf(header.c_str(), "@@ -%zu,%zu +%zu @@", &a, &b, &c) != 3 &&
          std::sscanf(header.c_str(), "@@ -%zu +%zu @@", &a, &c) != 2) {
        return std::nullopt;
      }
    }
    // A count of 0 makes the start name the line before the empty range, which equals the number
    // of old lines to copy first. Otherwise the start is 1-based. So "-0,0" and "-1,2" both give
    // 0.
    const std::size_t start = b == 0 ? a : a - 1;
    // start == old_at after a previous hunk means no unchanged line separates the two hunks, so
    // they should have been one, and the patch is refused.
    if (start < old_at || (old_at > 0 && start == old_at) || start > old_lines.size()) return std::nullopt;
    for (; old_at < start; ++old_at) out += old_lines[old_at];
    std::size_t removed_or_kept = 0, added_or_kept = 0, leading_context = 0;
    bool changed = false;
    while (i < diff_lines.size() && !diff_lines[i].starts_with("@@")) {
      const std::string& line = diff_lines[i++];
      if (line.empty()) return std::nullopt;
      std::string text = line.substr(1) + "\n";
      // The marker applies to the line just read and removes its '\n'.
      if (i < diff_lines.size() && diff_lines[i] == "\\ No newline at end of file") {
        text.pop_back();
        ++i;
      }
      // A context line counts on both sides, a '-' line only on the old side, and a '+' line only
      // on the new side.
      if (line[0] == ' ' || line[0] == '-') {
        if (old_at >= old_lines.size() || old_lines[old_at] != text) return std::nullopt;
        ++old_at;
        ++removed_or_kept;
      }
      if (line[0] == ' ' || line[0] == '+') {
        out += text;
        ++added_or_kept;
      }
      if (line[0] != ' ' && line[0] != '-' && line[0] != '+') return std::nullopt;
      // Only context before the first change is counted. More of it than the context size means
      // the hunk started too early.
      if (line[0] == ' ' && !changed) ++leading_context;
      changed = changed || line[0] != ' ';
    }
    // A hunk is refused if it has no change, too much leading context, or counts that disagree
    // with its header.
    if (!changed || leading_context > context || removed_or_kept != b || added_or_kept != d) return std::nullopt;
  }
  // Old lines after the last hunk are copied unchanged.
  for (; old_at < old_lines.size(); ++old_at) out += old_lines[old_at];
  return out;
}

// The number of lines a shortest edit script removes and adds.
std::size_t EditDistance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // lcs[i][j] is the longest common subsequence of the first i lines of a and the first j lines of
  // b. The distance is |a| + |b| − 2·LCS. For example, a,b,c against x,y,c has an LCS of 1, so the
  // distance is 3 + 3 − 2 = 4, matching the four changed lines in the hand-checked row.
  std::vector<std::vector<std::size_t>> lcs(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      lcs[i][j] = a[i - 1] == b[j - 1] ? lcs[i - 1][j - 1] + 1 : std::max(lcs[i - 1][j], lcs[i][j - 1]);
    }
  }
  return a.size() + b.size() - 2 * lcs[a.size()][b.size()];
}

// Counts '-' and '+' lines but not the two header lines. The random texts start their lines with
// "line " or "new ", so no changed line looks like a header.
std::size_t ChangedLines(std::string_view diff) {
  std::size_t count = 0;
  for (const std::string& line : SplitLines(diff)) {
    if ((line[0] == '-' && !line.starts_with("--- ")) || (line[0] == '+' && !line.starts_with("+++ "))) ++count;
  }
  return count;
}

std::string RandomText(std::mt19937& random, std::size_t lines, std::size_t alphabet) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    // About one line in seven ends in CR LF.
    text += "line " + std::to_string(random() % alphabet) + (random() % 7 == 0 ? "\r\n" : "\n");
  }
  // About one text in four loses its final line break, which exercises the no-newline marker.
  if (!text.empty() && random() % 4 == 0) text.pop_back();  // no final line break
  return text;
}

// Some lines removed, some replaced, some added.
std::string Edit(std::mt19937& random, const std::string& text, std::size_t alphabet) {
  std::string out;
  for (const std::string& line : SplitLines(text)) {
    // A roll of 0 drops the line, 1 inserts 1 to 3 random lines before it, and 2 replaces it. Any
    // other roll keeps it.
    const unsigned roll = random() % 10;
    if (roll == 0) continue;
    if (roll == 1) out += RandomText(random, 1 + random() % 3, alphabet) + "\n";
    out += roll == 2 ? "new " + std::to_string(random() % alphabet) + "\n" : line;
  }
  // One time in three, up to two random lines are added at the end.
  if (random() % 3 == 0) out += RandomText(random, random() % 3, alphabet);
  return out;
}

// Names as GNU diff gives them: as they are unless a tab, a line break or another control
// character (or a leading quote) would cut or confuse them; then quoted with its escapes.
TEST(DiffFileName, QuotedOnlyWhereANameWouldBeCut) {
  // A name is quoted only when it holds a tab, a line break, another control character or a
  // leading quote. Inside the quotes, a backslash and a quote are escaped, controls are written in
  // octal, and every byte of 章 becomes an octal escape.
  const struct {
    std::string name, shown;
  } rows[] = {
      {"novel/1.txt", "novel/1.txt"},
      {"小说 一/第1章.txt", "小说 一/第1章.txt"},
      {"a\\b", "a\\b"},
      {"a\tb", "\"a\\tb\""},
      {"a\nb", "\"a\\nb\""},
      {"\"q\".txt", "\"\\\"q\\\".txt\""},
      {"x\ty\\z\x01\x7F", "\"x\\ty\\\\z\\001\\177\""},
      {"章\t", "\"\\347\\253\\240\\t\""},
  };
  for (const auto& row : rows) EXPECT_EQ(DiffFileName(row.name), row.shown) << row.name;
}

TEST(UnifiedDiff, RandomDiffsApplyAndAreShortest) {
  // The fixed seed repeats the same 3000 rounds on every run.
  std::mt19937 random(2024);
  for (int round = 0; round < 3000; ++round) {
    // An alphabet of 2 to 13 values makes repeated lines common, so many edit scripts of equal
    // length compete.
    const std::size_t alphabet = 2 + random() % 12;
    const std::string old_text = RandomText(random, random() % 40, alphabet);
    // One time in five, the new text is unrelated to the old one rather than an edit of it.
    const std::string new_text =
        random() % 5 == 0 ? RandomText(random, random() % 40, alphabet) : Edit(random, old_text, alphabet);
    const std::size_t context = random() % 4;
    const std::string diff = UnifiedDiff(old_text, new_text, "a", "b", context);
    SCOPED_TRACE("old:\n" + old_text + "\nnew:\n" + new_text + "\ndiff:\n" + diff);
    if (old_text == new_text) {
      EXPECT_EQ(diff, "");
      continue;
    }
    // Apply proves the diff is a valid, in-order patch for this context size. Matching
    // EditDistance then proves that no shorter set of changed lines exists.
    ASSERT_EQ(Apply(old_text, diff, context), new_text);
    ASSERT_EQ(ChangedLines(diff), EditDistance(SplitLines(old_text), SplitLines(new_text)));
  }
}

TEST(UnifiedDiff, LargeChaptersApply) {
  std::mt19937 random(7);
  struct Row {
    const char* name;
    std::string old_text, new_text;
  };
  // 2000 lines drawn from 400 values. Prefixing "x" to every line leaves no line in common, so the
  // expected distance there is 4000.
  const std::string big = RandomText(random, 2000, 400);
  std::string every_line_changed;
  for (const std::string& line : SplitLines(big)) every_line_changed += "x" + line;
  const std::vector<Row> rows = {
      {"few changes", big, Edit(random, big, 400)},
      {"every line changed", big, every_line_changed},
      {"shuffled", big, RandomText(random, 2000, 400)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Uses the default context, which Apply checks against kDiffContext.
    const std::string diff = UnifiedDiff(row.old_text, row.new_text, "a", "b");
    EXPECT_EQ(Apply(row.old_text, diff, kDiffContext), row.new_text);
    EXPECT_EQ(ChangedLines(diff), EditDistance(SplitLines(row.old_text), SplitLines(row.new_text)));
  }
}

}  // namespace
}  // namespace velmora::cli
