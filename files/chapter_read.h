// SPDX-License-Identifier: MIT
// Reading a chapter file whole: where its bytes live, what the read saw of the file (which
// its rewrite checks again), and the limit on a chapter's size. How a rewrite keeps the bytes
// safe is told in docs/chapter-files.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"

namespace velmora::files {

enum class ReadStatus {
  kOk,
  kUnreadable,  // missing, access denied, or a read error part way
  kHoldsNul,    // a NUL byte: not a text in a single-byte-based code page; left untouched
  kTooLarge,    // larger than the run may hold in memory; not read
  kChanged,     // changed while it was being read (another program is still writing it)
};

// Which file was read, so that a caller can tell the same file met again under another name
// (a hard link, a symbolic link, a repeated path) without looking it up once more.
using FileIdentity = platform::FileIdentity;

// What a read saw of a chapter file: its status (identity, size, times, mode, owner, links).
// Its rewrite keeps the owner, the mode and the extended attributes seen here, and is refused
// when the file is no longer the one seen here.
struct FileSnapshot : platform::FileStatus {
  std::string target;  // the file itself: the listed path, or a symbolic link's final target
  // Every extended attribute the file has (user.*, the POSIX access ACL, ...), name and value.
  platform::FileAttributes attributes;
};

// Where a listed chapter's bytes live.
struct ChapterLocation {
  std::string target;     // the path itself, or the final target of a symbolic link
  bool via_link = false;  // the path is a symbolic link
  // Found, or why not: the path cannot be opened or its link cannot be resolved.
  platform::Result<void> found;
  platform::File file;  // the chapter opened for reading, when it is no link
};

// Opens `path` for reading without following a link, which is the whole lookup of a chapter
// that is no link; a symbolic link is resolved to its final target instead (opened when read).
ChapterLocation LocateChapter(const std::string& path);
// The same for a chapter of `folder`, open already: its name opened relative to the folder,
// so that the folder's path naming something else by now (swapped for a link) changes
// nothing. A link is resolved through its path, as above.
ChapterLocation LocateChapterIn(const platform::Folder& folder, const std::string& path);

// The folder part of a native path: "." for a bare name, "/" for a name at the root.
std::string FolderOfPath(const std::string& path);

struct ChapterRead {
  ReadStatus status = ReadStatus::kUnreadable;
  std::string bytes;  // the whole content when kOk
  std::string error;  // why, when not kOk
  int code = 0;       // the system's code (an errno value) when a call failed; 0 otherwise
  // Set whenever the file could be opened and looked at (also when it holds a NUL byte or
  // is too large).
  std::optional<FileSnapshot> file;
};

// No limit on the size of a chapter read.
inline constexpr std::uint64_t kNoSizeLimit = ~std::uint64_t{0};

// Reads the chapter at `location` whole, through the file it holds open if any. A file larger
// than `max_bytes` is not read (kTooLarge); a file whose length moved while it was read is
// kChanged (any other change made while it was read shows in its times, which its rewrite
// compares before it is committed). A file that cannot be held in memory is kTooLarge too.
ChapterRead ReadChapterFile(ChapterLocation location, std::uint64_t max_bytes = kNoSizeLimit);
// `path` is native path bytes.
ChapterRead ReadChapterFile(const std::string& path);

// How large a chapter a run may read: a third of the memory available now, the room left
// under a control group's limit included (a rewrite holds the chapter and its new text,
// which can be twice as long), at least 64 MiB.
std::uint64_t ChapterSizeLimit();

// How many chapters one group may stage: each keeps its new content in an open file until
// the commit. Raises the soft limit on open files to the hard limit once, and leaves room
// for two groups (one committing while the next is staged) and for everything else.
std::size_t StagedFilesLimit();

// The text up to the first NUL (empty on any failure); files/chapter_writer.h has the
// matching WriteChapterText.
std::string ReadChapterText(const std::string& path);

}  // namespace velmora::files
