// Reading a chapter file whole and writing it back in place without ever losing its bytes.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::removal {

enum class ReadStatus {
  kOk,
  kUnreadable,  // missing, access denied, or a read error part way
  kHoldsNul,    // a NUL byte: not a text in a single-byte-based code page; left untouched
};

// Which file was read, so that a caller can tell the same file met again under another name
// (a hard link, a symbolic link, a repeated path) without looking it up once more.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

struct ChapterRead {
  ReadStatus status = ReadStatus::kUnreadable;
  std::string bytes;  // the whole content when kOk
  std::string error;  // why, when not kOk
  // Set whenever the file could be opened (also when it holds a NUL byte).
  std::optional<FileIdentity> identity;
  unsigned mode = 0;  // its permission bits, when `identity` is set
};

// `path` is native path bytes.
ChapterRead ReadChapterFile(const std::string& path);

// The classic pair: the text up to the first NUL (empty on any failure), and a whole-file
// rewrite that reports success. WriteChapterText is crash-safe and flushes on its own.
std::string ReadChapterText(const std::string& path);
bool WriteChapterText(const std::string& path, std::string_view text);

enum class WriteStatus {
  kOk,
  kReadOnly,  // no write permission bit set: left as it is, also for root
  kFailed,    // anything else; the chapter keeps its original bytes
};

struct WriteOutcome {
  std::string path;
  WriteStatus status = WriteStatus::kFailed;
  std::string error;
};

// Whether staging may create a chapter that is not there. A batch run refuses: a chapter that
// vanished after it was read stays gone. A plain write to a path that does not exist creates it.
enum class MissingChapter { kCreate, kRefuse };

// Crash-safe rewrites in groups, so that one flush serves many files. Stage writes the new
// content to a temporary file beside its chapter; Commit flushes everything staged at once and
// then puts each new content in place (rename, or an in-place rewrite for a file with several
// hard links). A chapter that existed when it was staged is replaced, never created anew: if
// it is gone by the commit, its rewrite fails. Until Commit nothing visible changes; a chapter
// whose rewrite fails keeps its original bytes and no temporary file is left behind. The
// destructor discards whatever was staged and not committed.
class ChapterWriter {
 public:
  ChapterWriter();
  ~ChapterWriter();
  ChapterWriter(const ChapterWriter&) = delete;
  ChapterWriter& operator=(const ChapterWriter&) = delete;

  // kOk when staged; otherwise the chapter is already known not to be writable (or, with
  // kRefuse, not to exist) and nothing was staged for it.
  WriteOutcome Stage(const std::string& path, std::string_view bytes, MissingChapter missing = MissingChapter::kCreate);

  // Puts every staged chapter in place; one outcome per staged chapter, in staging order.
  std::vector<WriteOutcome> Commit();

  std::size_t staged_count() const;
  std::size_t staged_bytes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Failure injection for tests of the write path. When a hook is set, the writer asks it
// before each step named here (kExamine: before it looks at the chapter in Stage); a non-zero errno value makes that
// step fail with that error (a failing kWriteInPlace first writes half of its piece, like a write cut short part way).
// Not meant for concurrent use: set it in a test, clear it (nullptr) afterwards.
enum class WriteStep { kExamine, kCreateTemp, kWriteTemp, kFlush, kRename, kWriteInPlace };
using WriteFaultHook = std::function<int(WriteStep step, const std::string& path)>;
void SetWriteFaultHookForTesting(WriteFaultHook hook);

}  // namespace velmora::removal
