// Reading a chapter file whole and writing it back in place without ever losing its bytes.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::removal {

enum class ReadStatus {
  kOk,
  kUnreadable,  // missing, access denied, or a read error part way
  kHoldsNul,    // a NUL byte: not a text in a single-byte-based code page; left untouched
};

struct ChapterRead {
  ReadStatus status = ReadStatus::kUnreadable;
  std::string bytes;  // the whole content when kOk
  std::string error;  // why, when not kOk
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

// Crash-safe rewrites in groups, so that one flush serves many files. Stage writes the new
// content to a temporary file beside its chapter; Commit flushes everything staged at once
// and then puts each new content in place (rename, or an in-place rewrite for a file with
// several hard links). Until Commit nothing visible changes; a chapter whose rewrite fails
// keeps its original bytes and no temporary file is left behind. The destructor discards
// whatever was staged and not committed.
class ChapterWriter {
 public:
  ChapterWriter();
  ~ChapterWriter();
  ChapterWriter(const ChapterWriter&) = delete;
  ChapterWriter& operator=(const ChapterWriter&) = delete;

  // kOk when staged; otherwise the chapter is already known not to be writable and
  // nothing was staged for it.
  WriteOutcome Stage(const std::string& path, std::string_view bytes);

  // Puts every staged chapter in place; one outcome per staged chapter, in staging order.
  std::vector<WriteOutcome> Commit();

  std::size_t staged_count() const;
  std::size_t staged_bytes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Failure injection for tests of the write path. When a hook is set, the writer asks it
// before each step named here; a non-zero errno value makes that step fail with that error
// (a failing kWriteInPlace first writes half of its piece, like a write cut short part way).
// Not meant for concurrent use: set it in a test, clear it (nullptr) afterwards.
enum class WriteStep { kCreateTemp, kWriteTemp, kFlush, kRename, kWriteInPlace };
using WriteFaultHook = std::function<int(WriteStep step, const std::string& path)>;
void SetWriteFaultHookForTesting(WriteFaultHook hook);

}  // namespace velmora::removal
