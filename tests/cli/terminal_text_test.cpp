// SPDX-License-Identifier: MIT
#include "cli/terminal_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace velmora::cli {
namespace {

// One table row: a case name, the input bytes and the expected escaped output.
struct EscapeCase {
  const char* name;
  std::string text;
  std::string shown;
};

const EscapeCase kEscapeCases[] = {
    {"PlainKept", "第01章.txt", "第01章.txt"},
    {"ClearScreen", "a\x1b[2Jb", "a\\x1b[2Jb"},
    {"NewlineForgesNoLine", "a\nvelmora-batch: fake", "a\\nvelmora-batch: fake"},
    {"CarriageReturn", "a\rb", "a\\rb"},
    {"Tab", "a\tb", "a\\tb"},
    {"OtherC0", std::string("\x01\x07\x08\x1f\0", 5), "\\x01\\x07\\x08\\x1f\\x00"},
    {"Delete", "a\x7f", "a\\x7f"},
    {"C1ControlsInUtf8",
     "a\xC2\x9B"
     "2J\xC2\x85",
     "a\\u009b2J\\u0085"},
    {"OtherTwoByteCharactersKept", "\xC2\xA0\xC2\xBF\xC3\x80", "\xC2\xA0\xC2\xBF\xC3\x80"},
    {"BackslashDoubled", "a\\x1b", "a\\\\x1b"},
    {"InvalidUtf8Kept", "\xB9\xE3\xC2", "\xB9\xE3\xC2"},
};

// Lets gtest print a failing row by its name instead of its raw bytes.
void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.name; }

class EscapeForTerminalTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeForTerminalTest, WritesOutEveryControlCharacter) {
  EXPECT_EQ(EscapeForTerminal(GetParam().text), GetParam().shown);
}

// Each instantiated case takes its row's name, so the names must stay unique and made of letters,
// digits or underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Table, EscapeForTerminalTest, ::testing::ValuesIn(kEscapeCases),
                         [](const auto& row) { return std::string(row.param.name); });

// In GBK a second byte may be a backslash or any byte from 0x40 up: it belongs to its
// character. A lead byte without a second byte cannot hide the control character after it.
const EscapeCase kGbkEscapeCases[] = {
    {"ChineseNameKept",
     "\xB5\xDA"
     "01\xD5\xC2.txt",
     "\xB5\xDA"
     "01\xD5\xC2.txt"},
    {"BackslashAsSecondByteKept", "\x81\x5Cn", "\x81\x5Cn"},
    {"AsciiRangeSecondByteKept", "\x81\x40\x81\x7E", "\x81\x40\x81\x7E"},
    {"LoneBackslashDoubled", "a\\b", "a\\\\b"},
    {"ControlsWrittenOut", "a\x1b[2J\nb\t", "a\\x1b[2J\\nb\\t"},
    {"LeadByteBeforeEscape", "\xB5\x1b[2J", "\\xb5\\x1b[2J"},
    {"LeadByteBeforeDelete", "\xB5\x7F", "\\xb5\\x7f"},
    {"LeadByteAtTheEnd", "ab\xB5", "ab\\xb5"},
    {"EuroSignKept", "\x80", "\x80"},
    {"FfWrittenOut", "\xFF", "\\xff"},
};

// Runs the GBK table below through EscapeGbkForTerminal, one case per row.
class EscapeGbkForTerminalTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeGbkForTerminalTest, WritesOutEveryControlCharacterBetweenGbkCharacters) {
  EXPECT_EQ(EscapeGbkForTerminal(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Table, EscapeGbkForTerminalTest, ::testing::ValuesIn(kGbkEscapeCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace velmora::cli
