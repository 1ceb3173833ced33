// SPDX-License-Identifier: MIT
// Text between the program, which speaks UTF-8 inside, and the user's terminal, which
// speaks the locale's encoding: typed ads read, messages and names written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::cli {

// kOther: an encoding the program keeps no table of (Big5, EUC-TW, ...), converted by the
// system's converter under its codeset's name (platform/terminal.h).
enum class LocaleEncoding { kUtf8, kGbk, kOther };

// The encoding of a locale's codeset name (nl_langinfo(CODESET) on POSIX): GBK for GBK and
// its kin (GB2312, GB18030, CP936, EUC-CN, in any case), UTF-8 for UTF-8 and for the C
// locale, whose ASCII is UTF-8 too, and kOther for any other (BIG5, BIG5-HKSCS, EUC-TW).
LocaleEncoding LocaleEncodingOf(std::string_view codeset);

// Bytes typed in the locale's encoding (an --ad), as UTF-8: GBK converted, kOther by the
// system's converter for `charset` (the codeset's name), UTF-8 taken as it is. Nothing when
// the bytes are not text in that encoding.
std::optional<std::string> TypedToUtf8(std::string_view typed, LocaleEncoding encoding,
                                       const std::string& charset = {});

// UTF-8 text (a message, an ad, a snippet of a chapter) in the locale's encoding, ready to
// print; in GBK (or the codeset `charset` of kOther) a character it lacks becomes '?', and
// bytes that are not UTF-8 become '?' too. Control characters pass as they are: text from
// outside is escaped before it is put into a message (EscapeForTerminal).
std::string Utf8ForLocale(std::string_view utf8, LocaleEncoding encoding, const std::string& charset = {});

// A native path as it is printed, so that the printed path names the file. Where native
// paths are bytes (POSIX) they are printed as they are, since those bytes are what names the
// file whatever they decode to; where they are UTF-8 underneath (Windows), they are printed
// in the locale's encoding when every character can be, and as their UTF-8 bytes otherwise.
// Either way control characters are written out as EscapeForTerminal does, walking the text
// as the locale's encoding has it: in GBK a backslash that is the second byte of a character
// is part of that character and stays as it is. In a UTF-8 path (Windows) a backslash is the
// separator and stays as it is too, and a slash is printed as one.
std::string PathForOutput(std::string_view native, LocaleEncoding encoding, bool native_paths_are_utf8);

// The three kinds of text a message is made of, each turned into the bytes to print.
class LocaleText {
 public:
  // `charset`: the codeset's name, which kOther is converted by.
  explicit LocaleText(LocaleEncoding encoding = LocaleEncoding::kUtf8, bool native_paths_are_utf8 = false,
                      std::string charset = {})
      : encoding_(encoding), native_paths_are_utf8_(native_paths_are_utf8), charset_(std::move(charset)) {}

  LocaleEncoding encoding() const { return encoding_; }
  // The encoding's name, for a message: "UTF-8", "GBK", or the codeset's own ("BIG5").
  std::string EncodingName() const;

  // Bytes typed in the locale's encoding as UTF-8 (TypedToUtf8).
  std::optional<std::string> TypedText(std::string_view typed) const { return TypedToUtf8(typed, encoding_, charset_); }
  // The program's own words (UTF-8): converted.
  std::string Text(std::string_view utf8) const { return Utf8ForLocale(utf8, encoding_, charset_); }
  // Text from outside in UTF-8 (an ad, a line of a chapter): control characters written
  // out, then converted.
  std::string Quoted(std::string_view utf8) const;
  // A pattern ad (UTF-8) as it was written, its backslashes single; written out as Quoted
  // does only when it holds a control character.
  std::string Pattern(std::string_view utf8) const;
  // Bytes typed on the command line, already in the locale's encoding: control characters
  // written out by its walk, nothing converted.
  std::string Typed(std::string_view bytes) const;
  // A native path (PathForOutput).
  std::string Path(std::string_view native) const { return PathForOutput(native, encoding_, native_paths_are_utf8_); }

 private:
  LocaleEncoding encoding_;
  bool native_paths_are_utf8_;
  std::string charset_;
};

}  // namespace velmora::cli
