// SPDX-License-Identifier: MIT
// Text from outside the program (file names, typed arguments) made safe to print on a
// terminal.
#pragma once

#include <string>
#include <string_view>

namespace velmora::cli {

// What a backslash is in the text escaped: a character like any other, written \\ so that a
// name holding the four characters "\x1b" cannot pass for one holding ESC; or the
// separator of a Windows path, which no name there can hold, kept as it is.
enum class Backslash { kCharacter, kSeparator };

// `text` with every control character written out, so that a file name can neither drive
// the terminal (ESC [2J clears it) nor forge a line of the report (a newline or CR inside a
// name). Tab, newline and CR become \t, \n and \r; the other C0 controls and DEL become
// \xHH (ESC is \x1b); the C1 controls U+0080 to U+009F, which some terminals obey as well,
// become \u0080 to \u009f. A backslash is as `backslash` says. Everything else, valid
// UTF-8 or not, is kept byte for byte.
std::string EscapeForTerminal(std::string_view text, Backslash backslash = Backslash::kCharacter);

// The same for text in GBK, walked character by character: a byte of 0x81 to 0xFE and the
// GBK second byte after it (0x40 to 0xFE but 0x7F) are one character, kept as they are even
// when the second byte is a backslash or lies in the ASCII range; a lead byte without such a
// second byte, and 0xFF, become \xHH, so that no control character can hide behind one.
// Single bytes are escaped as above; there are no C1 controls in GBK.
std::string EscapeGbkForTerminal(std::string_view text, Backslash backslash = Backslash::kCharacter);

}  // namespace velmora::cli
