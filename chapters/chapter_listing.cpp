#include "chapters/chapter_listing.h"

#include <filesystem>
#include <system_error>

#include "platform/code_page.h"
#include "removal/chapter_file.h"

namespace velmora::chapters {
namespace {

namespace fs = std::filesystem;

// Special files (pipes, sockets, devices) are left out with the directories: none is a
// text file, and opening a pipe for reading during the batch run would hang the window.
// The entry's type comes with the directory read itself, so only a link costs a stat: a
// link counts as what it leads to, and one whose target is gone is still listed.
bool IsChapterEntry(const fs::directory_entry& entry) {
  std::error_code error;
  return !(entry.is_directory(error) || entry.is_fifo(error) || entry.is_socket(error) || entry.is_block_file(error) ||
           entry.is_character_file(error));
}

// Length of the well-formed UTF-8 sequence starting at `text[at]`, or 0 when it is not
// one (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::vector<ListedChapter> ListChapterFiles(std::string_view directory, std::size_t limit) {
  std::vector<ListedChapter> chapters;
  if (limit == 0) return chapters;
  std::error_code error;
  // An empty path would mean the current directory to the file system; the folder the
  // user named is simply not there.
  if (directory.empty()) return chapters;
  fs::directory_iterator it(fs::path(std::string(directory)), error);
  if (error) return chapters;
  std::string prefix(directory);
  prefix += kPathSeparator;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    // The files a run keeps while it writes, left behind when it was killed, are no chapters.
    std::string name = it->path().filename().string();
    if (removal::IsStagingFileName(name) || !IsChapterEntry(*it)) continue;
    std::string native = prefix + name;
    std::string display = DisplayPath(native);
    chapters.push_back({std::move(display), std::move(native)});
    if (chapters.size() >= limit) break;
  }
  // An error in the middle of the walk ends it; what was found so far stays listed.
  return chapters;
}

std::string DisplayPath(std::string_view native) {
  if (IsValidUtf8(native)) return std::string(native);
  std::string shown;
  shown.reserve(native.size() + native.size() / 2);
  for (std::size_t start = 0;;) {
    const std::size_t slash = native.find('/', start);
    const std::string_view part = native.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (IsValidUtf8(part)) {
      shown += part;
    } else {
      const std::string decoded = platform::GbkToUtf8(part);
      shown += decoded.empty() ? std::string_view("\xEF\xBF\xBD") : std::string_view(decoded);
    }
    if (slash == std::string_view::npos) break;
    shown += '/';
    start = slash + 1;
  }
  return shown;
}

}  // namespace velmora::chapters
