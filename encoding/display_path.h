// SPDX-License-Identifier: MIT
// Native path bytes shown to a reader.
#pragma once

#include <string>
#include <string_view>

namespace velmora::encoding {

// A readable UTF-8 form of native path bytes. Each part between two '/' is shown on its
// own, since a folder and the files in it are often named by different programs in
// different encodings. A part is told as a chapter is (ChooseEncoding): UTF-8 when it is
// well-formed UTF-8 and reads as Chinese UTF-8 does, that is ASCII alone or with characters
// of three bytes; GBK otherwise where it decodes as such, since a short GBK name is often
// well-formed UTF-8 of two-byte characters (小说 is D0 A1 CB B5, which UTF-8 reads as
// Cyrillic and a modifier letter). A well-formed part that is no GBK is still shown as
// UTF-8, anything else with a replacement character. Only '/' separates parts: it never
// occurs inside a GBK or UTF-8 character, while a backslash can be the second byte of a GBK
// character. On Windows paths come from the system as UTF-8 of its wide names, so a
// well-formed part is always taken as UTF-8 there.
std::string DisplayPath(std::string_view native);

}  // namespace velmora::encoding
