// SPDX-License-Identifier: MIT
// Text at the edge of the Windows API: the program speaks UTF-8, the system UTF-16. Every
// name, caption and path crosses here, so that no -A function ever reads it in the ANSI code
// page (where a character outside GBK would become "?").
//
// The conversion is exact both ways for everything the system can give: a UTF-16 unit
// without its partner (a file name may hold one) is written as the three bytes UTF-8 would
// give that unit, and read back to the same unit. Bytes that are not UTF-8 at all cannot
// come from the system; each becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace velmora::platform {

std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace velmora::platform
