// SPDX-License-Identifier: MIT
// The list of a run's backup: its lines written and read, the runs of a folder, the stamps.
#include "files/backup_list.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "files/backup.h"
#include "files/staging.h"

namespace velmora::files {

using platform::FileError;

namespace {

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 0x0F];
  }
  return out;
}

std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    if (error != std::errc() || end != hex.data() + i + 2) return std::nullopt;
    out.push_back(static_cast<char>(value));
  }
  return out;
}

// The stamp's time and its number: "…Z" is 1, "…Z-2" is 2.
std::pair<std::string_view, unsigned long> SplitStamp(std::string_view stamp) {
  const std::size_t dash = stamp.rfind('-');
  if (dash == std::string_view::npos) return {stamp, 1};
  unsigned long number = 0;
  const auto [end, error] = std::from_chars(stamp.data() + dash + 1, stamp.data() + stamp.size(), number);
  if (error != std::errc() || end != stamp.data() + stamp.size()) return {stamp, 1};
  return {stamp.substr(0, dash), number};
}

// The unsigned number at the start of `text`, in `base`, and `text` past it and one space.
std::optional<std::uint64_t> TakeNumber(std::string_view& text, int base) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end == text.data() || end == text.data() + text.size() || *end != ' ') {
    return std::nullopt;
  }
  text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
  return value;
}

// One line: "k SIZE CHECKSUM NAME" (kept) or "c SIZE CHECKSUM NAME" (copied), the size in
// decimal, the checksum and the name's bytes in hexadecimal.
std::optional<ListEntry> ParseLine(std::string_view line) {
  ListEntry entry;
  if (line.size() < 2 || line[1] != ' ' || (line[0] != 'k' && line[0] != 'c')) return std::nullopt;
  entry.copied = line[0] == 'c';
  line.remove_prefix(2);
  const std::optional<std::uint64_t> size = TakeNumber(line, 10);
  const std::optional<std::uint64_t> checksum = size ? TakeNumber(line, 16) : std::nullopt;
  std::optional<std::string> name = checksum ? FromHex(line) : std::nullopt;
  if (!name || name->find('/') != std::string::npos) return std::nullopt;
  entry.size = *size;
  entry.checksum = *checksum;
  entry.name = std::move(*name);
  return entry;
}

// The sequence of a list's first line; nothing when the text does not start with a header.
std::optional<std::uint64_t> ListSequence(std::string_view text, std::size_t& header_size) {
  if (text.starts_with(kListHeaderFirst)) {
    header_size = kListHeaderFirst.size();
    return 0;
  }
  if (!text.starts_with(kListHeaderStart)) return std::nullopt;
  std::uint64_t sequence = 0;
  const char* begin = text.data() + kListHeaderStart.size();
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), sequence);
  if (error != std::errc() || end == begin || end == text.data() + text.size() || *end != '\n') return std::nullopt;
  header_size = static_cast<std::size_t>(end - text.data()) + 1;
  return sequence;
}

std::string HexNumber(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

std::string Join(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != platform::kPathSeparator && path.back() != '/') path += platform::kPathSeparator;
  path += name;
  return path;
}

// The entries of a list, the last one of each name winning (a chapter rewritten twice in a
// run keeps its oldest content, and must now be what the second rewrite wrote). Nothing
// when the list is not one; a last line cut short by a crash is left out.
std::optional<ParsedList> ParseList(std::string_view text) {
  ParsedList list;
  std::size_t header_size = 0;
  const std::optional<std::uint64_t> sequence = ListSequence(text, header_size);
  if (!sequence) return std::nullopt;
  list.sequence = *sequence;
  text.remove_prefix(header_size);
  std::vector<ListEntry>& entries = list.entries;
  std::map<std::string, std::size_t> index;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) break;
    std::optional<ListEntry> entry = ParseLine(text.substr(0, end));
    text.remove_prefix(end + 1);
    if (!entry) return std::nullopt;
    if (auto found = index.find(entry->name); found != index.end()) {
      entries[found->second] = std::move(*entry);
    } else {
      index.emplace(entry->name, entries.size());
      entries.push_back(std::move(*entry));
    }
  }
  return list;
}

// Reads the whole file `name` of `folder`.
FileError ReadWhole(const platform::Folder& folder, const std::string& name, std::string& text) {
  platform::File file;
  platform::FileStatus status;
  FileError error = folder.OpenFile(name, platform::Access::kRead, file);
  if (error == 0) error = file.Status(status);
  if (error == 0) error = file.ReadAll(status.size, text);
  return error;
}

FileError ListRuns(const platform::Folder& root, std::vector<ListedRun>& runs, std::vector<std::string>* others) {
  std::vector<std::string> names;
  const FileError error = root.ListNames([&](const std::string& name) { names.push_back(name); });
  if (error != 0) return error;
  for (const std::string& name : names) {
    if (!name.ends_with(kListSuffix) || name.size() == kListSuffix.size()) {
      if (others != nullptr) others->push_back(name);
      continue;
    }
    ListedRun& run = runs.emplace_back();
    run.stamp = name.substr(0, name.size() - kListSuffix.size());
    run.error = ReadWhole(root, name, run.text);
    std::size_t header_size = 0;
    run.sequence = run.error == 0 ? ListSequence(run.text, header_size).value_or(0) : 0;
  }
  std::sort(runs.begin(), runs.end(), [](const ListedRun& a, const ListedRun& b) {
    if (a.sequence != b.sequence) return a.sequence < b.sequence;
    return StampIsOlder(a.stamp, b.stamp);
  });
  return 0;
}

std::string BackupStamp(std::chrono::system_clock::time_point time) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  const auto days = std::chrono::floor<std::chrono::days>(seconds);
  const std::chrono::year_month_day date(days);
  const std::chrono::hh_mm_ss clock(seconds - days);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

bool StampIsOlder(std::string_view a, std::string_view b) {
  const auto [a_time, a_number] = SplitStamp(a);
  const auto [b_time, b_number] = SplitStamp(b);
  if (a_time != b_time) return a_time < b_time;
  return a_number < b_number;
}

std::uint64_t ContentChecksum(std::string_view bytes) {
  // Eight bytes at a time: the checksum of a copied chapter is only compared with the same
  // chapter's bytes later, to tell a change.
  std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ bytes.size();
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 32;
  }
  for (; at < bytes.size(); ++at) hash = (hash ^ static_cast<unsigned char>(bytes[at])) * 0x100000001B3ull;
  hash ^= hash >> 29;
  return hash;
}

std::string ListLine(bool copied, const std::string& name, std::uint64_t size, std::uint64_t checksum) {
  return std::string(copied ? "c " : "k ") + std::to_string(size) + " " + HexNumber(checksum) + " " + Hex(name) + "\n";
}

bool RunKeptChapter(const std::string& folder, const std::string& stamp, const std::string& name) {
  platform::Folder root, stamp_folder;
  std::string text;
  platform::FileStatus kept;
  if (root.Open(Join(folder, kBackupFolderName)) != 0 || ReadWhole(root, stamp + std::string(kListSuffix), text) != 0 ||
      stamp_folder.Open(Join(root.path(), stamp)) != 0 || stamp_folder.StatusOf(name, kept) != 0) {
    return false;
  }
  const std::optional<ParsedList> list = ParseList(text);
  return list && std::any_of(list->entries.begin(), list->entries.end(),
                             [&](const ListEntry& entry) { return entry.name == name; });
}

}  // namespace velmora::files
