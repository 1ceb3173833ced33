// SPDX-License-Identifier: MIT
// Native path bytes shown to a reader.
#pragma once

#include <string>
#include <string_view>

namespace velmora::encoding {

// A readable UTF-8 form of native path bytes. Each part between two '/' is shown on its
// own, since a folder and the files in it are often named by different programs in
// different encodings: valid UTF-8 is kept as it is; anything else is shown as GBK where
// it decodes as such, with a replacement character otherwise. Only '/' separates parts:
// it never occurs inside a GBK or UTF-8 character, while a backslash can be the second
// byte of a GBK character. A short GBK name can also be valid UTF-8 (小说 is D0 A1 CB B5)
// and is then shown as UTF-8: only the shown form suffers, the native bytes stay exact.
std::string DisplayPath(std::string_view native);

}  // namespace velmora::encoding
