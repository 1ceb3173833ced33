// One chapter's whole transformation: pick its encoding, convert its width, replace the
// advertisement texts. Shared by the window's batch command and the command-line tool.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::removal {

enum class Width { kHalf, kFull };
enum class ChapterEncoding { kGbk, kUtf8, kUtf8WithBom };

inline constexpr std::string_view kMarker = "=====";

struct CleanSettings {
  Width width = Width::kHalf;
  bool mark = false;             // replace each occurrence by "=====" instead of deleting it
  std::vector<std::string> ads;  // UTF-8 as typed, applied in order; CR LF or LF between lines
};

// A chapter is UTF-8 when it starts with the UTF-8 byte-order mark, or when it is entirely
// valid UTF-8 (no overlong forms, no surrogates) and holds at least one byte >= 0x80.
// Everything else is GBK.
ChapterEncoding DetectEncoding(std::string_view bytes);

struct CleanResult {
  std::string text;              // the new content, ready to be written
  std::size_t replacements = 0;  // occurrences replaced, all ads together
  ChapterEncoding encoding = ChapterEncoding::kGbk;
};

// Prepares the ads once for a whole run (each in GBK and UTF-8, with CR LF and with LF
// line breaks), then cleans chapter after chapter.
class ChapterCleaner {
 public:
  explicit ChapterCleaner(CleanSettings settings);

  // `bytes` is a chapter's whole content and holds no NUL byte. An ad that GBK cannot hold
  // is not looked for in a GBK chapter. A multi-line ad is looked for with LF between its
  // lines in a chapter that has no CR LF anywhere.
  CleanResult Clean(std::string_view bytes) const;

  const CleanSettings& settings() const { return settings_; }

 private:
  struct PreparedAd {
    std::optional<std::string> gbk_crlf, gbk_lf;
    std::string utf8_crlf, utf8_lf;
  };
  CleanSettings settings_;
  std::vector<PreparedAd> prepared_;
};

}  // namespace velmora::removal
