// SPDX-License-Identifier: MIT
// Reading a chapter file whole, and the limits a run reads within.
#include <algorithm>
#include <cerrno>
#include <new>

#include "encoding/nul.h"
#include "files/chapter_read.h"
#include "files/staging.h"

namespace velmora::files {
namespace {

using platform::ErrorText;
using platform::FileError;

// Room for everything else a process holds open, however many chapters are staged.
constexpr std::uint64_t kOpenFilesReserve = 256;

}  // namespace

// The floor is taken after the division. With 120 MiB available, a third is 40 MiB, so 64 MiB is
// returned. With 3 GiB available, 1 GiB is returned.
std::uint64_t ChapterSizeLimit() {
  return std::max<std::uint64_t>(platform::AvailableMemory() / 3, std::uint64_t{64} << 20);
}

std::size_t StagedFilesLimit() {
  const std::uint64_t limit = platform::OpenFileLimit();
  // A reported limit of 0 gives a fixed 64 chapters.
  if (limit == 0) return 64;
  // The reserve is at most half the limit, so small limits still leave room to stage.
  const std::uint64_t reserve = std::min(kOpenFilesReserve, limit / 2);
  // Halving leaves room for two groups at once. A limit of 1024 keeps 256 and allows (1024 - 256)
  // / 2 = 384. A limit of 100 allows (100 - 50) / 2 = 25. A limit of 1 still allows 1.
  return std::max<std::size_t>(1, static_cast<std::size_t>((limit - reserve) / 2));
}

std::string FolderOfPath(const std::string& path) { return platform::FolderOfPath(path); }

ChapterLocation LocateChapter(const std::string& path) {
  ChapterLocation location;
  location.target = path;
  // Nothing is opened for an empty path. The error carries code 0.
  if (path.empty()) {
    location.found = platform::Error{0, "empty path"};
    return location;
  }
  // Only a link costs a second look: the opening that fails on it is the lookup of any other.
  const FileError error = platform::OpenForReading(path, location.file);
  // On success `found` keeps its default, and the open file travels with the location.
  if (error == 0) return location;
  if (error != ELOOP) {
    location.found = platform::FileFailure("cannot open", error);
    return location;
  }
  // This stays set even when resolving fails below. The location then reports a failure.
  location.via_link = true;
  if (const FileError resolve_error = platform::ResolvePath(path, location.target); resolve_error != 0) {
    // On failure the listed path is restored, so the error names what was listed rather than a
    // partial target.
    location.target = path;
    location.found = platform::FileFailure("cannot resolve the link", resolve_error);
  }
  return location;
}

ChapterLocation LocateChapterIn(const platform::Folder& folder, const std::string& path) {
  ChapterLocation location;
  location.target = path;
  // Only the last path component is opened, relative to the already-open folder. Any link is still
  // resolved through the full path below.
  const FileError error = folder.OpenFile(platform::NameOfPath(path), platform::Access::kRead, location.file);
  if (error == 0) return location;
  if (error != ELOOP) {
    location.found = platform::FileFailure("cannot open", error);
    return location;
  }
  location.via_link = true;
  if (const FileError resolve_error = platform::ResolvePath(path, location.target); resolve_error != 0) {
    location.target = path;
    location.found = platform::FileFailure("cannot resolve the link", resolve_error);
  }
  return location;
}

ChapterRead ReadChapterFile(ChapterLocation location, std::uint64_t max_bytes) {
  ChapterRead result;
  // A lookup failure is passed on unchanged. The status stays kUnreadable and no snapshot is made.
  if (!location.found) {
    result.error = location.found.error().text;
    result.code = location.found.error().code;
    return result;
  }
  // A link's target is a final target: one replaced by a link since is not followed. A FIFO
  // in the chapter folder opens without waiting, so it cannot hang the run.
  platform::File file = std::move(location.file);
  // A link's location carries no open file, so its resolved target is opened here.
  if (!file.is_open()) {
    if (const FileError error = platform::OpenForReading(location.target, file); error != 0) {
      result.error = ErrorText("cannot open", error);
      result.code = error;
      return result;
    }
  }
  FileSnapshot& seen = result.file.emplace();
  seen.target = location.target;
  if (const FileError error = file.Status(seen); error != 0) {
    // The snapshot is dropped only when stat fails. Every later refusal keeps it for the caller.
    result.file.reset();
    result.error = ErrorText("cannot stat", error);
    result.code = error;
    return result;
  }
  // Directories, devices and FIFOs end here with kUnreadable and code 0.
  if (seen.kind != platform::FileKind::kRegular) {
    result.error = "not a regular file";
    return result;
  }
  // The size is checked before any allocation. A 200 MiB file under a 64 MiB limit is refused
  // unread.
  if (static_cast<std::uint64_t>(seen.size) > max_bytes) {
    result.status = ReadStatus::kTooLarge;
    result.error =
        std::to_string(seen.size) + " bytes, more than the " + std::to_string(max_bytes) + " this run can hold";
    return result;
  }
  // Attributes are read before the content, so a failure here costs no read.
  if (const FileError error = file.Attributes(seen.attributes); error != 0) {
    result.error = ErrorText("cannot read its extended attributes", error);
    result.code = error;
    return result;
  }
  try {
    if (const FileError error = file.ReadAll(seen.size, result.bytes); error != 0) {
      result.bytes = std::string();
      result.error = ErrorText("read failed", error);
      result.code = error;
      return result;
    }
  } catch (const std::bad_alloc&) {
    result.bytes = std::string();
    result.status = ReadStatus::kTooLarge;
    result.error = std::to_string(seen.size) + " bytes, more than the memory available";
    return result;
  }
  // A length different from the stat size means a writer moved it mid-read.
  if (result.bytes.size() != static_cast<std::size_t>(seen.size)) {
    result.bytes = std::string();
    result.status = ReadStatus::kChanged;
    result.error = "changed while it was read";
    return result;
  }
  if (encoding::HoldsNulCharacter(result.bytes)) {
    result.bytes = std::string();
    result.status = ReadStatus::kHoldsNul;
    result.error = "holds a NUL byte";
    return result;
  }
  result.status = ReadStatus::kOk;
  return result;
}

// This overload reads without a size limit.
ChapterRead ReadChapterFile(const std::string& path) { return ReadChapterFile(LocateChapter(path)); }

std::string ReadChapterText(const std::string& path) {
  ChapterLocation location = LocateChapter(path);
  // Every failure in this function returns an empty string, which a caller cannot tell from an
  // empty file.
  if (!location.found) return {};
  platform::File file = std::move(location.file);
  if (!file.is_open() && platform::OpenForReading(location.target, file) != 0) return {};
  platform::FileStatus status;
  if (file.Status(status) != 0 || status.kind != platform::FileKind::kRegular) return {};
  std::string bytes;
  if (file.ReadAll(status.size, bytes) != 0) return {};
  // Text after a NUL byte is cut off here, whereas ReadChapterFile refuses the whole file.
  bytes.resize(encoding::UpToFirstNul(bytes).size());
  return bytes;
}

}  // namespace velmora::files
