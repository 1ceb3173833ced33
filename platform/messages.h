// SPDX-License-Identifier: MIT
// The command-line tool's messages in the user's language: a catalogue of translations
// (GNU .mo files, one per language) chosen by the user's locale and looked up per message.
#pragma once

#include <string>

namespace velmora::platform {

// Opens the catalogue `domain` for the user's language from the catalogues that lie with the
// program, LANG/LC_MESSAGES/DOMAIN.mo in share/locale beside the program's folder on POSIX
// (/usr/bin/x reads /usr/share/locale) and in locale inside it on Windows. The language is the
// one the user asked for: LANGUAGE, LC_ALL, LC_MESSAGES or LANG on POSIX, where that locale
// must exist; LANGUAGE, or else the user's display language, on Windows. Without a catalogue
// for it, or without a call to this, every message stays as written (English).
void OpenMessageCatalogue(const std::string& domain);

// `english` in the user's language, UTF-8; `english` itself when the catalogue has no
// translation of it. The text returned lives as long as the program.
const char* TranslateMessage(const char* english);

// The form of a message that fits `count` (one file, 3 files) in the user's language, by
// its rules of plural forms; in English `one` for 1 and `many` for the rest.
const char* TranslateMessagePlural(const char* one, const char* many, unsigned long count);

}  // namespace velmora::platform

// The marks of a message to translate, which the catalogue's template is extracted by
// (po/CMakeLists.txt): _ translates a literal where it is used, N_ only marks one that is
// translated later (a table of texts), P_ picks the form of a count.
#define _(english) ::velmora::platform::TranslateMessage(english)
#define N_(english) english
#define P_(one, many, count) ::velmora::platform::TranslateMessagePlural(one, many, count)
