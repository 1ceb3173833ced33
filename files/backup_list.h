// SPDX-License-Identifier: MIT
// The list a writing run keeps beside each folder's backup, as the run writes it and the undo
// reads it: its name, its header, its lines, and the runs a backup folder holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace velmora::files {

inline constexpr std::string_view kListSuffix = ".list";
// A list is written under this name until its header is on disk, then named.
inline constexpr std::string_view kNewListSuffix = ".list.new";
// The first line of a list: "velmora-backup 2 SEQUENCE". A list of the first format, with no
// sequence, is older than every list that has one.
inline constexpr std::string_view kListHeaderFirst = "velmora-backup 1\n";
inline constexpr std::string_view kListHeaderStart = "velmora-backup 2 ";
inline constexpr unsigned kPrivateFolder = 0700;
inline constexpr unsigned kPrivateFile = 0600;

// `name` in `folder`, with a separator between them.
std::string Join(const std::string& folder, std::string_view name);

// One line of a list.
struct ListEntry {
  bool copied = false;  // the old bytes were copied (a chapter with several links)
  std::string name;
  std::uint64_t size = 0;      // of the new content
  std::uint64_t checksum = 0;  // of the new content
};

// What a list says: the run's place among the runs of the folder and its entries.
struct ParsedList {
  std::uint64_t sequence = 0;  // 0 for a list of the first format
  std::vector<ListEntry> entries;
};

// The entries of a list, the last one of each name winning (a chapter rewritten twice in a
// run keeps its oldest content, and must now be what the second rewrite wrote). Nothing
// when the list is not one; a last line cut short by a crash is left out.
std::optional<ParsedList> ParseList(std::string_view text);

// Reads the whole file `name` of `folder`.
platform::FileError ReadWhole(const platform::Folder& folder, const std::string& name, std::string& text);

// The runs a backup folder holds, oldest first: by the sequence in each list, then (lists of
// the first format, and runs of one sequence) by stamp. Lists that cannot be read come first
// with their error, so that they are never taken for the newest.
struct ListedRun {
  std::string stamp;
  std::uint64_t sequence = 0;
  platform::FileError error = 0;
  std::string text;
};
platform::FileError ListRuns(const platform::Folder& root, std::vector<ListedRun>& runs,
                             std::vector<std::string>* others);

// The list line of the chapter `name` rewritten with `size` new bytes of `checksum`, its old
// bytes copied (a rewrite in place) or its old file kept.
std::string ListLine(bool copied, const std::string& name, std::uint64_t size, std::uint64_t checksum);

}  // namespace velmora::files
