// SPDX-License-Identifier: MIT
// The console tool's command line split into words by the C runtime's rules: what a user types
// in cmd (or a script passes to CreateProcess) arrives as the same words the C runtime would
// hand to main.
#include "backends/win32/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::platform {
namespace {

using Words = std::vector<std::wstring>;

// The rows pin the backslash rule. Backslashes count only before a quote. An even run of 2n gives
// n backslashes and the quote groups: four backslashes then a quote give two backslashes and open
// a group. An odd run of 2n+1 gives n backslashes and a literal quote: three backslashes then a
// quote give one backslash and a quote. Inside quotes, a doubled quote gives one quote and ends
// the group. In the first word, a backslash before the closing quote stays and the quote still
// closes.
TEST(CommandLine, SplitsAsTheCRuntimeDoes) {
  const struct {
    const char* label;
    std::wstring line;
    Words words;
  } cases[] = {
      {"plain words", L"velmora-batch -n C:\\novel", {L"velmora-batch", L"-n", L"C:\\novel"}},
      {"quotes group words", L"p \"a b c\" d e", {L"p", L"a b c", L"d", L"e"}},
      {"a quoted folder ending in a backslash keeps the quote", L"p \"C:\\My Novel\\\"", {L"p", L"C:\\My Novel\""}},
      {"... and a doubled one a backslash", L"p \"C:\\My Novel\\\\\" -n", {L"p", L"C:\\My Novel\\", L"-n"}},
      {"three backslashes and a quote", L"p a\\\\\\\"b c d", {L"p", L"a\\\"b", L"c", L"d"}},
      {"four backslashes and a quote that groups", L"p a\\\\\\\\\"b c\" d e", {L"p", L"a\\\\b c", L"d", L"e"}},
      {"backslashes not before a quote stay", L"p a\\\\\\b d\"e f\"g h", {L"p", L"a\\\\\\b", L"de fg", L"h"}},
      {"an escaped quote inside quotes", L"p \"ab\\\"c\" \"\\\\\" d", {L"p", L"ab\"c", L"\\", L"d"}},
      {"two quotes inside quotes: one quote, and the quotes end", L"p a\"b\"\" c d", {L"p", L"ab\"", L"c", L"d"}},
      {"empty quotes are an empty word", L"p \"\" x \"\"", {L"p", L"", L"x", L""}},
      {"tabs separate, as spaces do", L"p\ta\t\t b", {L"p", L"a", L"b"}},
      {"a tab inside quotes stays", L"p \"a\tb\"", {L"p", L"a\tb"}},
      {"blanks at the end make no word", L"p a \t ", {L"p", L"a"}},
      {"a quote left open runs to the end", L"p \"abc def", {L"p", L"abc def"}},
      {"a folder of cmd's syntax",
       L"p --include \"*.txt\" C:\\\u5C0F\u8BF4\\\u67D0\u4E66\\",
       {L"p", L"--include", L"*.txt", L"C:\\\u5C0F\u8BF4\\\u67D0\u4E66\\"}},
      {"the program's name between quotes, with spaces and a last backslash",
       L"\"C:\\Program Files\\Velmora\\\" -n",
       {L"C:\\Program Files\\Velmora\\", L"-n"}},
      {"the program's name alone", L"velmora-batch.exe", {L"velmora-batch.exe"}},
      {"a name then blanks", L"p   ", {L"p"}},
  };
  // The label is attached to each failure so a mismatch names its row. EXPECT_EQ compares the
  // whole word list, including its length and empty words.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SplitCommandLine(c.line), c.words);
  }
}

}  // namespace
}  // namespace velmora::platform
