// SPDX-License-Identifier: MIT
#include "cli/batch_json.h"

#include <cstdio>

#include "encoding/utf8.h"

namespace velmora::cli {
namespace {

// Standard base64 with the '+' and '/' alphabet: each group of three bytes becomes four digits,
// and a last group of one or two bytes is padded with '='. For "ab" (0x61 0x62) the group is
// 0x616200, whose 6-bit slices 24, 22 and 8 give "YWI="; an empty input gives an empty string.
std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // The cast to unsigned char keeps bytes above 0x7F from sign-extending into the high bits of
    // the group.
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left > 1) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(group >> 18) & 63];
    out += kDigits[(group >> 12) & 63];
    out += left > 1 ? kDigits[(group >> 6) & 63] : '=';
    out += left > 2 ? kDigits[group & 63] : '=';
  }
  return out;
}

std::string Count(std::size_t count) { return std::to_string(count); }

}  // namespace

// The loop depends on DecodeUtf8 moving pos past what it decodes, as pos is never moved here; a
// character that needs no escape is written back with AppendUtf8.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = encoding::DecodeUtf8(text, pos);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      encoding::AppendUtf8(out, c);
    }
  }
  return out + "\"";
}

// kUnclear breaks out of the switch, so it and any value outside the listed enumerators end at the
// single return of "unclear".
std::string_view JsonEncodingName(encoding::ChapterEncoding chapter_encoding) {
  using encoding::ChapterEncoding;
  switch (chapter_encoding) {
    case ChapterEncoding::kGbk:
      return "gbk";
    case ChapterEncoding::kUtf8:
      return "utf-8";
    case ChapterEncoding::kUtf8WithBom:
      return "utf-8-bom";
    case ChapterEncoding::kMixed:
      return "mixed";
    case ChapterEncoding::kBig5:
      return "big5";
    case ChapterEncoding::kUtf16Le:
      return "utf-16le";
    case ChapterEncoding::kUtf16Be:
      return "utf-16be";
    case ChapterEncoding::kUnclear:
      break;
  }
  return "unclear";
}

std::string JsonChapterLine(const JsonChapter& chapter) {
  std::string line = "{\"type\":\"chapter\",\"path\":" + JsonString(chapter.path);
  // Only a path that is not well-formed UTF-8 gets "path_base64", the one field from which a
  // script can recover its exact bytes.
  if (!encoding::IsWellFormedUtf8(chapter.path)) line += ",\"path_base64\":\"" + Base64(chapter.path) + "\"";
  line += ",\"encoding\":";
  // An absent encoding (a chapter not read) is written as JSON null, a present one as its quoted
  // name.
  line += chapter.encoding ? "\"" + std::string(JsonEncodingName(*chapter.encoding)) + "\"" : std::string("null");
  line += ",\"status\":" + JsonString(chapter.status);
  line += ",\"occurrences\":" + Count(chapter.occurrences);
  line += ",\"reason\":" + (chapter.reason.empty() ? std::string("null") : JsonString(chapter.reason));
  return line + "}\n";
}

// The fields come in a fixed order; seconds are printed with three decimals, so 1.5 gives 1.500,
// and "changed" is a number only for a dry run, null otherwise.
std::string JsonSummaryLine(const RunCounts& counts, bool dry_run, double seconds, std::string_view stopped_by,
                            int exit_status) {
  char time[32];
  std::snprintf(time, sizeof time, "%.3f", seconds);
  std::string line = "{\"type\":\"summary\",\"dry_run\":" + std::string(dry_run ? "true" : "false");
  line += ",\"novels\":" + Count(counts.novels);
  line += ",\"rewritten\":" + Count(counts.rewritten);
  line += ",\"unchanged\":" + Count(counts.unchanged);
  line += ",\"changed\":" + (dry_run ? Count(counts.changed) : std::string("null"));
  line += ",\"occurrences\":" + Count(counts.occurrences);
  line += ",\"not_text\":" + Count(counts.not_text);
  line += ",\"failed\":" + Count(counts.failed);
  line += ",\"not_reached\":" + Count(counts.not_reached);
  line += ",\"stopped_by\":" + (stopped_by.empty() ? std::string("null") : JsonString(stopped_by));
  line += ",\"seconds\":" + std::string(time);
  line += ",\"exit_status\":" + std::to_string(exit_status);
  return line + "}\n";
}

}  // namespace velmora::cli
