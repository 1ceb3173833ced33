// SPDX-License-Identifier: MIT
#include "removal/batch_engine.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "files/chapter_writer.h"
#include "files/write_faults.h"

namespace velmora::removal {
namespace {

using encoding::ChapterEncoding;
using files::ChapterLocation;
using files::ChapterRead;
using files::ChapterWriter;
using files::FileIdentity;
using files::ReadStatus;
using files::RunFolders;
using files::WriteOutcome;
using files::WriteStatus;
using text::ChapterCleaner;
using text::CleanResult;
using text::CleanSettings;

FileStatus StatusOfWrite(WriteStatus status) {
  switch (status) {
    case WriteStatus::kOk:
      return FileStatus::kRewritten;
    case WriteStatus::kReadOnly:
      return FileStatus::kReadOnly;
    case WriteStatus::kChanged:
      return FileStatus::kChanged;
    case WriteStatus::kFailed:
      break;
  }
  return FileStatus::kWriteFailed;
}

FileStatus StatusOfRead(ReadStatus status) {
  switch (status) {
    case ReadStatus::kOk:
      return FileStatus::kRewritten;
    case ReadStatus::kHoldsNul:
      return FileStatus::kHoldsNul;
    case ReadStatus::kTooLarge:
      return FileStatus::kTooLarge;
    case ReadStatus::kChanged:
      return FileStatus::kChanged;
    case ReadStatus::kUnreadable:
      break;
  }
  return FileStatus::kUnreadable;
}

// Hands outcomes to the observer strictly in list order, although rewrites become final
// only when their group is committed, after later skips.
class OutcomeLedger {
 public:
  OutcomeLedger(std::size_t count, const BatchObserver& observer)
      : outcomes_(count), final_(count), observer_(observer) {
    for (std::size_t i = 0; i < count; ++i) outcomes_[i].index = i;
  }

  void Settle(FileOutcome outcome) {
    const std::size_t index = outcome.index;
    outcomes_[index] = std::move(outcome);
    final_[index] = true;
    while (next_ < outcomes_.size() && final_[next_]) {
      if (observer_.on_outcome) observer_.on_outcome(outcomes_[next_]);
      ++next_;
    }
  }

  std::vector<FileOutcome> Take() { return std::move(outcomes_); }

 private:
  std::vector<FileOutcome> outcomes_;
  std::vector<bool> final_;
  std::size_t next_ = 0;
  const BatchObserver& observer_;
};

// From this size on a chapter is let go as soon as it is converted (see RunBatch). It is
// also where the C library starts giving each buffer mappings of its own, as the programs set
// it at their start (platform::KeepChapterBuffersBetweenChapters).
constexpr std::size_t kLetGoEarlyBytes = std::size_t{32} << 20;

// The chapter read whole in `read`, cleaned; in a dry run with its `details`. `novel` is the
// encoding its novel's other chapters share, for a chapter that cannot tell on its own. A
// chapter whose new text does not fit in memory becomes kTooLarge in `read` and gives nothing.
std::optional<CleanResult> CleanRead(const ChapterCleaner& cleaner, bool dry_run, ChapterRead& read,
                                     std::optional<text::CleanDetails>& details,
                                     ChapterEncoding novel = ChapterEncoding::kUnclear) {
  try {
    if (dry_run) {
      details.emplace(cleaner.CleanWithDetails(read.bytes, novel));
      return std::move(details->result);
    }
    // A large chapter goes as soon as it is converted, so that it is never held beside
    // both its converted text and a replacement that lengthens that. A smaller one stays
    // until its rewrite is staged: let go earlier, its memory went back to the system
    // between chapters and the next chapter faulted it all in again (2.9x the time on
    // chapters of 200 KB).
    if (read.bytes.size() < kLetGoEarlyBytes) return cleaner.Clean(read.bytes, novel);
    return cleaner.CleanOwned(std::move(read.bytes), novel);
  } catch (const std::bad_alloc&) {
    read.bytes = std::string();
    read.status = ReadStatus::kTooLarge;
    read.error = "its new text does not fit in the memory available";
    return std::nullopt;
  }
}

// A chapter as the read-ahead left it: read and cleaned, or not (a link, whose target's
// folder the run must take first; a chapter too large to hold twice; one not allowed yet):
// the run then does it all itself.
struct PreparedChapter {
  bool read = false;
  ChapterRead chapter;
  std::optional<CleanResult> cleaned;
  std::size_t memory = 0;
};

// Reads and cleans chapters ahead of the run on a helper thread, in list order, never
// beyond what the run allows (the chapters of the folders it has taken: no chapter is read
// before its folder's leftovers are dealt with, nor half way through another run's
// rewrite), and never more than a few megabytes ahead.
class ChapterReadAhead {
 public:
  ChapterReadAhead(const std::vector<std::string>& paths, const ChapterCleaner& cleaner, std::uint64_t max_bytes)
      : paths_(paths), cleaner_(cleaner), max_bytes_(max_bytes), reader_([this] { ReadAll(); }) {}

  ~ChapterReadAhead() {
    {
      const std::lock_guard lock(mutex_);
      quit_ = true;
    }
    has_room_.notify_one();
    reader_.join();
  }
  ChapterReadAhead(const ChapterReadAhead&) = delete;
  ChapterReadAhead& operator=(const ChapterReadAhead&) = delete;

  // Lets the chapters before `end` be read, each opened relative to `folder`: the run has
  // taken their folder, and holds it open until it has taken them.
  void AllowUpTo(std::size_t end, const platform::Folder* folder) {
    std::unique_lock lock(mutex_);
    if (end > allowed_) folders_.emplace_back(end, folder);
    allowed_ = std::max(allowed_, end);
    const bool wake = reader_waits_;
    lock.unlock();
    if (wake) has_room_.notify_one();
  }

  // Chapter `index`, as prepared; asked for in list order, each once. A chapter not allowed
  // comes back empty at once (the run does it itself), and is never read here.
  PreparedChapter Take(std::size_t index) {
    std::unique_lock lock(mutex_);
    if (index >= allowed_) {
      next_ = std::max(next_, index + 1);
      return {};
    }
    if (ready_.empty() || ready_.front().first < index) {
      taker_waits_ = true;
      has_chapters_.wait(lock, [&] { return !ready_.empty() && ready_.front().first >= index && EnoughToTake(); });
      taker_waits_ = false;
    }
    if (ready_.front().first != index) return {};  // cannot happen when asked in order
    PreparedChapter prepared = std::move(ready_.front().second);
    ready_.pop_front();
    held_ -= prepared.memory;
    const bool wake = reader_waits_ && ready_.size() <= kMaxHeldChapters / 2 && held_ <= kMaxHeldBytes / 2;
    lock.unlock();
    if (wake) has_room_.notify_one();
    return prepared;
  }

 private:
  static constexpr std::size_t kMaxChapterBytes = std::size_t{4} << 20;
  static constexpr std::size_t kMaxHeldBytes = std::size_t{8} << 20;
  static constexpr std::size_t kMaxHeldChapters = 64;

  // The two threads wake each other by the batch, not by the chapter: a wake-up costs tens
  // of microseconds on a virtual machine, as much as the whole of a short chapter. The run,
  // once it has had to wait, waits for a quarter of the chapters or bytes the read-ahead may
  // hold, or for its end; the read-ahead, once full, waits until half its room is free.
  bool EnoughToTake() const {
    return ready_.size() >= kMaxHeldChapters / 4 || held_ >= kMaxHeldBytes / 4 || next_ >= allowed_ || quit_;
  }

  void ReadAll() {
    for (;;) {
      std::size_t index = 0;
      const platform::Folder* folder = nullptr;
      {
        std::unique_lock lock(mutex_);
        auto may_read = [this] {
          return quit_ ||
                 (next_ < allowed_ && ready_.size() < kMaxHeldChapters && (ready_.empty() || held_ < kMaxHeldBytes));
        };
        if (!may_read()) {
          const bool wake = taker_waits_ && !ready_.empty();  // what is there is all it gets for now
          reader_waits_ = true;
          if (wake) {
            lock.unlock();
            has_chapters_.notify_one();
            lock.lock();
          }
          has_room_.wait(lock, may_read);
          reader_waits_ = false;
        }
        if (quit_) return;
        index = next_++;
        while (!folders_.empty() && folders_.front().first <= index) folders_.pop_front();
        folder = folders_.front().second;  // allowed, so some stretch holds it
      }
      PreparedChapter prepared = Prepare(index, *folder);
      std::unique_lock lock(mutex_);
      held_ += prepared.memory;
      ready_.emplace_back(index, std::move(prepared));
      const bool wake = taker_waits_ && EnoughToTake();
      lock.unlock();
      if (wake) has_chapters_.notify_one();
    }
  }

  PreparedChapter Prepare(std::size_t index, const platform::Folder& folder) const {
    PreparedChapter prepared;
    try {
      ChapterLocation location = files::LocateChapterIn(folder, paths_[index]);
      platform::FileStatus status;
      // A file of several names may be met again under another one after its rewrite under
      // the first is committed, which the run tells only by reading it in turn.
      if (!location.found || location.via_link || location.file.Status(status) != 0 ||
          status.size >= static_cast<std::int64_t>(kMaxChapterBytes) || status.links > 1) {
        return prepared;
      }
      prepared.chapter = files::ReadChapterFile(std::move(location), max_bytes_);
      if (prepared.chapter.status == ReadStatus::kOk) {
        std::optional<text::CleanDetails> no_details;  // a dry run does not read ahead
        prepared.cleaned = CleanRead(cleaner_, /*dry_run=*/false, prepared.chapter, no_details);
      }
      prepared.read = true;
      prepared.memory = prepared.chapter.bytes.size() + (prepared.cleaned ? prepared.cleaned->text.size() : 0);
    } catch (...) {
      return {};  // the run reads it itself and meets the failure there
    }
    return prepared;
  }

  const std::vector<std::string>& paths_;
  const ChapterCleaner& cleaner_;
  const std::uint64_t max_bytes_;
  std::mutex mutex_;
  std::condition_variable has_chapters_;  // for the run
  std::condition_variable has_room_;      // for the read-ahead
  bool taker_waits_ = false;
  bool reader_waits_ = false;
  std::deque<std::pair<std::size_t, PreparedChapter>> ready_;
  std::size_t held_ = 0;     // bytes of the chapters in ready_
  std::size_t next_ = 0;     // the next chapter to prepare
  std::size_t allowed_ = 0;  // chapters before this may be read
  // The end of each stretch of chapters allowed, and the folder they are opened in.
  std::deque<std::pair<std::size_t, const platform::Folder*>> folders_;
  bool quit_ = false;
  std::thread reader_;  // last: started once everything above is ready
};

struct StagedChapter {
  std::size_t index;
  std::size_t replacements;
  encoding::ChapterEncoding encoding;
};

// The rewrites staged since the last commit, with one writer of their own.
struct Group {
  std::unique_ptr<ChapterWriter> writer;
  std::vector<StagedChapter> staged;
  std::set<FileIdentity> files;  // to tell a file met again under another name
  // The folders its rewrites go into (counted at each change from one to the next), each
  // held open until the group is committed.
  std::size_t folders = 0;
  std::string last_folder;
  std::chrono::steady_clock::time_point first_staged{};
};

// One run of RunBatch: its folders, the group being staged, the group being committed on a
// helper thread, and the ledger of outcomes.
class BatchRun {
 public:
  BatchRun(const std::vector<std::string>& paths, const CleanSettings& settings, const BatchOptions& options,
           const BatchObserver& observer)
      : paths_(paths),
        options_(options),
        observer_(observer),
        folders_(options.dry_run ? RunFolders::Use::kLookOnly : RunFolders::Use::kWrite),
        cleaner_(settings),
        max_bytes_(options.max_chapter_bytes != 0 ? options.max_chapter_bytes : files::ChapterSizeLimit()),
        // Each staged chapter keeps an open file until its group is committed, and each folder
        // of the group stays open with it (with a backup, with the backup's folders and list).
        group_max_files_(std::max<std::size_t>(1, std::min(options.group_max_files, files::StagedFilesLimit()))),
        files_per_folder_(options.backup != nullptr && !options.dry_run ? 4 : 1),
        ledger_(paths.size(), observer),
        found_per_ad_(settings.ads.size(), 0) {}

  // Looks at the folders of every listed chapter before any chapter is read, and notes the
  // last chapter of each. Gives a folder another run holds, or nothing. The folders are
  // taken one novel after the other as the run reaches them.
  std::optional<std::string> LookAtListedFolders() {
    std::map<std::string, std::optional<FileIdentity>>& looked = listed_;
    starts_folder_.assign(paths_.size(), false);
    std::string previous;
    const std::optional<FileIdentity>* identity = nullptr;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      std::string folder = files::FolderOfPath(paths_[i]);
      if (identity == nullptr || folder != previous) {
        starts_folder_[i] = true;
        auto [found, added] = looked.try_emplace(folder);
        if (added) {
          const platform::Result<FileIdentity> seen = folders_.Probe(folder);
          if (seen) {
            found->second = seen.value();
          } else if (files::IsBusy(seen.error())) {
            return folder;
          }
          // Nor one that cannot be opened: its chapters fail with the reason when they are reached.
        }
        identity = &found->second;
        previous = std::move(folder);
      }
      if (*identity) last_chapter_[**identity] = i;
    }
    // Where the chapters that follow each folder's start without a change of folder end.
    folder_end_.assign(paths_.size(), paths_.size());
    for (std::size_t i = paths_.size(), end = paths_.size(); i-- > 0;) {
      folder_end_[i] = end;
      if (starts_folder_[i]) end = i;
    }
    // A dry run writes nothing that reading ahead could overlap.
    if (options_.read_ahead && !options_.dry_run) read_ahead_.emplace(paths_, cleaner_, max_bytes_);
    return std::nullopt;
  }

  // Handles every chapter in list order until the end or a request to stop, commits what is
  // staged and reports the chapters not reached.
  BatchReport Run() {
    BatchReport report;
    std::size_t reached = 0;
    for (; reached < paths_.size(); ++reached) {
      if (options_.stop != nullptr && options_.stop->load()) {
        report.stopped = true;
        break;
      }
      position_ = reached;
      if (starts_folder_[reached]) {
        // The chapters of the folder before, all seen now, tell those waiting for them.
        ResolveWaiting();
        novel_ = encoding::NovelEncoding();
        position_ = reached;
        // Its chapters may be read ahead once the folder is taken, and only then.
        const platform::Folder* held = TakeNextFolder(paths_[reached]);
        if (held != nullptr && read_ahead_) read_ahead_->AllowUpTo(folder_end_[reached], held);
      }
      HandleChapter(reached);
      position_ = reached + 1;
      CommitWhenFull(reached + 1 == paths_.size() && waiting_.empty());
      if (observer_.on_progress) observer_.on_progress(reached + 1, paths_.size());
    }
    // Reached, although the run may have stopped before the rest of their folder.
    ResolveWaiting();
    Commit(false);
    FinishInFlight();
    for (std::size_t i = reached; i < paths_.size(); ++i) {
      FileOutcome outcome;
      outcome.index = i;
      outcome.status = FileStatus::kNotReached;
      ledger_.Settle(std::move(outcome));
    }
    report.outcomes = ledger_.Take();
    report.repairs = folders_.repairs();
    report.removed_leftovers = folders_.removed_leftovers();
    report.replaced_folders = std::move(replaced_folders_);
    report.found_per_ad = found_per_ad_;
    return report;
  }

 private:
  // Closes the folders done with and takes the folder of the next chapters, before any of
  // them is read: what a killed run left there is finished first, and no chapter is read
  // half way through another run's rewrite.
  // The folder is taken only while it is still the folder the run listed: one whose path
  // names another folder by now (swapped for a link) is left alone, unread and named.
  // The folder, held open, when it was taken.
  const platform::Folder* TakeNextFolder(const std::string& path) {
    CloseFoldersDone();
    folder_refused_.clear();
    const std::string folder = files::FolderOfPath(path);
    const auto listed = listed_.find(folder);
    const FileIdentity* identity = listed != listed_.end() && listed->second ? &*listed->second : nullptr;
    const platform::Result<void> taken = folders_.TakeFolder(folder, identity);
    if (!taken && (files::IsBusy(taken.error()) || files::IsReplaced(taken.error()))) {
      folder_refused_ = taken.error().text;
      if (files::IsReplaced(taken.error())) NoteReplaced(folder);
    }
    if (!taken) return nullptr;
    // A folder whose identity the run could not see is not read ahead: nothing would keep it
    // open until its chapters are all taken.
    return identity != nullptr ? folders_.Held(folder) : nullptr;
  }

  void NoteReplaced(const std::string& folder) {
    if (std::find(replaced_folders_.begin(), replaced_folders_.end(), folder) == replaced_folders_.end()) {
      replaced_folders_.push_back(folder);
    }
  }

  // Commits the group staged when it is the run's last or it is full (see BatchOptions).
  void CommitWhenFull(bool last) {
    if (last) {
      Commit(false);
    } else if (current_.writer->staged_count() + current_.folders * files_per_folder_ >= group_max_files_ ||
               current_.writer->staged_bytes() >= options_.group_max_bytes ||
               (!current_.staged.empty() &&
                std::chrono::steady_clock::now() - current_.first_staged >= options_.group_max_time)) {
      Commit(options_.overlap_commits);
    }
  }

  // Cleans the chapters waiting for their novel in the encoding its other chapters share, when
  // they share one, and stages them or settles why they are left alone, in list order.
  void ResolveWaiting() {
    if (waiting_.empty()) return;
    const ChapterEncoding novel = novel_.Shared();
    std::vector<WaitingChapter> waiting = std::move(waiting_);
    waiting_.clear();
    waiting_bytes_ = 0;
    for (WaitingChapter& chapter : waiting) {
      // Its folder stays open until it is staged.
      position_ = chapter.index;
      if (novel != ChapterEncoding::kUnclear) {
        if (chapter.read.file && MetBefore(chapter.read.file->identity)) {
          Commit(false);
          chapter.read = ReadAgain(chapter.target);
        }
        chapter.cleaned.reset();
        chapter.details.reset();
        if (chapter.read.status == ReadStatus::kOk) {
          chapter.cleaned = CleanRead(cleaner_, options_.dry_run, chapter.read, chapter.details, novel);
        }
      }
      FinishChapter(chapter.index, std::move(chapter.read), std::move(chapter.cleaned), std::move(chapter.details));
      CommitWhenFull(false);
    }
  }

  // Reads, cleans and stages chapter `i`, or settles why it is left alone; a chapter whose
  // encoding its bytes cannot tell waits for the rest of its folder (ResolveWaiting).
  void HandleChapter(std::size_t i) {
    const std::string& path = paths_[i];
    FileOutcome outcome;
    outcome.index = i;
    auto skip = [&](FileStatus status, std::string reason, int code = 0) {
      outcome.status = status;
      outcome.reason = std::move(reason);
      outcome.code = code;
      ledger_.Settle(std::move(outcome));
    };
    PreparedChapter prepared = read_ahead_ ? read_ahead_->Take(i) : PreparedChapter{};
    // Read ahead of the commit of its own earlier rewrite, maybe: read again below.
    if (prepared.read && prepared.chapter.file && staged_in_run_.contains(prepared.chapter.file->identity)) {
      prepared = PreparedChapter{};
    }
    // Taken by another run since the run began, or no longer the folder listed.
    if (!folder_refused_.empty()) {
      skip(FileStatus::kWriteFailed, folder_refused_);
      return;
    }

    // The dry run keeps the converted text and where each ad was found, for its preview and
    // to tell whether the conversion alone changes the chapter.
    std::optional<text::CleanDetails> details;
    std::optional<CleanResult> cleaned;
    ChapterRead read;
    std::string target = path;
    if (prepared.read) {
      read = std::move(prepared.chapter);
      cleaned = std::move(prepared.cleaned);
    } else {
      // Opened in the folder the run holds, whatever its path names by now.
      const std::string folder = files::FolderOfPath(path);
      const platform::Folder* held = folders_.Held(folder);
      ChapterLocation location = held != nullptr ? files::LocateChapterIn(*held, path) : files::LocateChapter(path);
      // A link is resolved through the folder's path: only while that still leads to the
      // folder held.
      if (location.found && location.via_link && held != nullptr && !StillHeldAt(*held, folder)) {
        NoteReplaced(folder);
        skip(FileStatus::kWriteFailed, "its folder was replaced during the run, by a link or another folder");
        return;
      }
      if (location.found && location.via_link && !options_.follow_links &&
          !folders_.LiesInside(location.target, files::FolderOfPath(path))) {
        skip(FileStatus::kOutsideLink, "to " + location.target);
        return;
      }
      if (location.found && location.via_link) {
        if (const platform::Result<void> taken = folders_.TakeFolder(files::FolderOfPath(location.target));
            !taken && files::IsBusy(taken.error())) {
          // A link into a folder another run is rewriting: its file may be half way through.
          skip(FileStatus::kUnreadable, taken.error().text, taken.error().code);
          return;
        }
      }
      target = location.target;
      read = files::ReadChapterFile(std::move(location), max_bytes_);
      if (read.status == ReadStatus::kOk && !(read.file && MetBefore(read.file->identity))) {
        cleaned = CleanRead(cleaner_, options_.dry_run, read, details);
      }
    }
    // The same file met again must be read as its earlier visit left it: put that visit in
    // place, then read again.
    if (read.file && MetBefore(read.file->identity)) {
      Commit(false);
      read = ReadAgain(target);
      cleaned.reset();
      details.reset();
      if (read.status == ReadStatus::kOk) cleaned = CleanRead(cleaner_, options_.dry_run, read, details);
    }
    if (read.status == ReadStatus::kOk && cleaned) {
      // A chapter let go during its cleaning (kLetGoEarlyBytes) cannot be cleaned again.
      if (cleaned->encoding == ChapterEncoding::kUnclear &&
          read.bytes.size() == static_cast<std::size_t>(read.file->size)) {
        waiting_bytes_ += read.bytes.size();
        waiting_.push_back({i, std::move(read), std::move(target), std::move(cleaned), std::move(details)});
        // Never more than so much held: the chapters waiting then go with the folder's
        // chapters seen so far.
        if (waiting_bytes_ >= kMaxWaitingBytes) ResolveWaiting();
        return;
      }
      novel_.Add({cleaned->encoding, cleaned->plain});
    }
    FinishChapter(i, std::move(read), std::move(cleaned), std::move(details));
  }

  // Stages chapter `i`, read and cleaned, or settles why it is left alone.
  void FinishChapter(std::size_t i, ChapterRead read, std::optional<CleanResult> cleaned,
                     std::optional<text::CleanDetails> details) {
    const std::string& path = paths_[i];
    FileOutcome outcome;
    outcome.index = i;
    auto skip = [&](FileStatus status, std::string reason, int code = 0) {
      outcome.status = status;
      outcome.reason = std::move(reason);
      outcome.code = code;
      ledger_.Settle(std::move(outcome));
    };
    if (cleaned) outcome.encoding = cleaned->encoding;
    if (read.status == ReadStatus::kOk && !encoding::IsLeftAlone(cleaned->encoding) && !cleaned->over_limit) {
      CountFound(*cleaned);
    }
    if (read.status != ReadStatus::kOk) {
      skip(StatusOfRead(read.status), std::move(read.error), read.code);
    } else if (cleaned->encoding == ChapterEncoding::kMixed) {
      skip(FileStatus::kMixedEncodings, std::string());
    } else if (cleaned->over_limit) {
      skip(FileStatus::kPatternOverLimit, "/" + cleaner_.settings().ads[*cleaned->over_limit] + "/");
    } else if (cleaned->encoding == ChapterEncoding::kUnclear) {
      skip(FileStatus::kUnclearEncoding, std::string());
    } else if (options_.dry_run) {
      outcome.replacements = cleaned->replacements;
      outcome.conversion_changes = details->converted != read.bytes;
      // As the run itself: a chapter the cleaning leaves as it was is unchanged, and is not
      // written, so a read-only one is no failure. An interrupted rewrite that a writing run
      // would finish first (the program's own refusal, of no system code) is named all the same.
      const bool unchanged = SameBytes(read, cleaned->text);
      std::optional<WriteOutcome> refusal = folders_.WhyNotWritable(*read.file);
      const bool refused =
          refusal.has_value() && (!unchanged || (refusal->status == WriteStatus::kFailed && refusal->code == 0));
      if (refused) {
        skip(StatusOfWrite(refusal->status), std::move(refusal->error), refusal->code);
      } else {
        if (observer_.on_preview) {
          details->result = std::move(*cleaned);
          observer_.on_preview(PreviewedChapter{i, read.bytes, *details});
        }
        outcome.status = unchanged ? FileStatus::kUnchanged : FileStatus::kRewritten;
        ledger_.Settle(std::move(outcome));
      }
    } else if (SameBytes(read, cleaned->text)) {
      // Nothing to write: no new file, no new times, nothing for a backup to keep.
      outcome.status = FileStatus::kUnchanged;
      ledger_.Settle(std::move(outcome));
    } else {
      read.bytes = std::string();  // one chapter in memory at a time, beside its new text
      // A chapter gone since it was read stays gone.
      WriteOutcome stage = current_.writer->Stage(path, *read.file, cleaned->text);
      if (stage.status == WriteStatus::kOk) {
        if (current_.staged.empty()) current_.first_staged = std::chrono::steady_clock::now();
        current_.staged.push_back({i, cleaned->replacements, cleaned->encoding});
        current_.files.insert(read.file->identity);
        staged_in_run_.insert(read.file->identity);
        if (std::string folder = files::FolderOfPath(read.file->target); folder != current_.last_folder) {
          ++current_.folders;
          current_.last_folder = std::move(folder);
        }
      } else {
        skip(StatusOfWrite(stage.status), std::move(stage.error), stage.code);
      }
    }
  }

  // Whether `cleaned` holds the chapter's own bytes. A chapter let go during its cleaning
  // (kLetGoEarlyBytes) is compared with its file piece by piece, so that the comparison holds
  // no more than a piece beside the new text; whatever fails to read counts as a change,
  // and the chapter is rewritten as it would have been.
  static bool SameBytes(const ChapterRead& read, const std::string& cleaned) {
    const auto size = static_cast<std::uint64_t>(read.file->size);
    if (cleaned.size() != size) return false;
    if (size < kLetGoEarlyBytes) return cleaned == read.bytes;
    if (files::InjectedFault(files::WriteStep::kCompare, read.file->target) != 0) return false;
    platform::File file;
    if (platform::OpenForReading(read.file->target, file) != 0) return false;
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::string piece(kPiece, '\0');
    for (std::uint64_t offset = 0; offset < size;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - offset));
      std::size_t got = 0;
      if (file.ReadAt(offset, piece.data(), want, got) != 0 || got == 0) return false;
      if (std::string_view(piece.data(), got) != std::string_view(cleaned).substr(offset, got)) return false;
      offset += got;
    }
    std::size_t beyond = 0;  // a file grown since it was read has changed
    return file.ReadAt(size, piece.data(), 1, beyond) == 0 && beyond == 0;
  }

  // Whether the path `folder` still leads to the folder `held`.
  static bool StillHeldAt(const platform::Folder& held, const std::string& folder) {
    platform::FileStatus at_path, of_held;
    return platform::StatusOfPath(folder, /*follow_links=*/true, at_path) == 0 && held.Status(of_held) == 0 &&
           at_path.identity == of_held.identity;
  }

  // Adds the occurrences of each ad in a cleaned chapter to the run's.
  void CountFound(const CleanResult& cleaned) {
    for (std::size_t k = 0; k < cleaned.per_ad.size() && k < found_per_ad_.size(); ++k) {
      found_per_ad_[k] += cleaned.per_ad[k];
    }
  }

  // Reads the chapter `target` once more, as an earlier visit left it. `target` is the chapter
  // itself, never followed as a link; opened in its folder when the run holds that.
  ChapterRead ReadAgain(const std::string& target) {
    ChapterLocation again;
    again.target = target;
    if (const platform::Folder* held = folders_.Held(files::FolderOfPath(target)); held != nullptr) {
      if (const platform::FileError error =
              held->OpenFile(platform::NameOfPath(target), platform::Access::kRead, again.file);
          error != 0) {
        again.found = platform::FileFailure("cannot open", error);
      }
    }
    return files::ReadChapterFile(std::move(again), max_bytes_);
  }

  // Whether the file was staged already, in this group or in the one being committed.
  bool MetBefore(const FileIdentity& identity) const {
    return current_.files.contains(identity) || (in_flight_ && in_flight_->files.contains(identity));
  }

  Group NewGroup() {
    // A dry run writes nothing, so it keeps nothing either.
    return Group{
        std::make_unique<ChapterWriter>(folders_, options_.dry_run ? nullptr : options_.backup), {}, {}, 0, {}, {}};
  }

  // Settles the outcomes of a committed group.
  void Settle(const Group& group, const std::vector<WriteOutcome>& written) {
    for (std::size_t k = 0; k < group.staged.size(); ++k) {
      FileOutcome outcome;
      outcome.index = group.staged[k].index;
      outcome.encoding = group.staged[k].encoding;
      if (k < written.size()) {
        outcome.status = StatusOfWrite(written[k].status);
        outcome.reason = written[k].error;
        outcome.code = written[k].code;
      } else {
        outcome.status = FileStatus::kWriteFailed;
        outcome.reason = "no outcome from the commit";
      }
      if (outcome.status == FileStatus::kRewritten) outcome.replacements = group.staged[k].replacements;
      ledger_.Settle(std::move(outcome));
    }
  }

  void FinishInFlight() {
    if (!in_flight_) return;
    Settle(*in_flight_, in_flight_result_.get());
    in_flight_.reset();
  }

  // Closes the folders the run is done with: no chapter listed from here on lies in them,
  // and every rewrite staged there is committed. Only while no commit is in flight; when
  // one is, and the folders held already fill a group, it is waited for.
  void CloseFoldersDone() {
    if (in_flight_) {
      if (folders_.open_count() < group_max_files_) return;
      FinishInFlight();
    }
    folders_.CloseIdle([this](const FileIdentity& folder) {
      const auto last = last_chapter_.find(folder);
      return last != last_chapter_.end() && last->second >= position_;
    });
  }

  // Commits the group being staged, on a helper thread when `overlap`, after the one in
  // flight: commits run one at a time and in list order, and every callback runs on the
  // caller's thread.
  void Commit(bool overlap) {
    FinishInFlight();
    CloseFoldersDone();
    if (current_.staged.empty()) return;
    if (overlap) {
      in_flight_.emplace(std::move(current_));
      in_flight_result_ =
          std::async(std::launch::async, [writer = in_flight_->writer.get()] { return writer->Commit(); });
    } else {
      Settle(current_, current_.writer->Commit());
    }
    current_ = NewGroup();
  }

  const std::vector<std::string>& paths_;
  const BatchOptions& options_;
  const BatchObserver& observer_;
  // Before the groups, whose writers put new content into its folders.
  RunFolders folders_;
  const ChapterCleaner cleaner_;
  const std::uint64_t max_bytes_;
  const std::size_t group_max_files_;
  const std::size_t files_per_folder_;
  // The last listed chapter of each listed folder, and where each listed folder begins.
  std::map<FileIdentity, std::size_t> last_chapter_;
  std::vector<bool> starts_folder_;
  std::vector<std::size_t> folder_end_;  // for a folder's first chapter: the end of its stretch
  std::size_t position_ = 0;             // the chapter in hand, or the next one between chapters
  std::string folder_refused_;           // why the folder of the chapters in hand cannot be taken
  // Each listed folder (by its listed spelling) and its identity when the run began; the
  // folders of the stretches of chapters met so far, and those found replaced.
  std::map<std::string, std::optional<FileIdentity>> listed_;
  // Every file staged in this run: one met again ("-r lib lib/book" lists a novel twice) is
  // read again in turn, after its earlier rewrite has settled.
  std::set<FileIdentity> staged_in_run_;
  std::vector<std::string> replaced_folders_;
  // The chapters of the folder in hand whose encoding their bytes cannot tell, read and
  // cleaned, in list order; what the folder's other chapters tell of theirs.
  struct WaitingChapter {
    std::size_t index;
    ChapterRead read;
    std::string target;
    std::optional<CleanResult> cleaned;
    std::optional<text::CleanDetails> details;
  };
  static constexpr std::size_t kMaxWaitingBytes = std::size_t{32} << 20;
  std::vector<WaitingChapter> waiting_;
  std::size_t waiting_bytes_ = 0;
  encoding::NovelEncoding novel_;
  OutcomeLedger ledger_;
  std::vector<std::size_t> found_per_ad_;
  Group current_ = NewGroup();
  std::optional<Group> in_flight_;
  // Declared after `in_flight_`, so that on an exception it is waited for before the group
  // it commits goes away.
  std::future<std::vector<WriteOutcome>> in_flight_result_;
  // Last: its thread reads the paths with the cleaner above, and stops before they go.
  std::optional<ChapterReadAhead> read_ahead_;
};

}  // namespace

BatchReport RunBatch(const std::vector<std::string>& paths, const text::CleanSettings& settings,
                     const BatchOptions& options, const BatchObserver& observer) {
  BatchRun run(paths, settings, options, observer);
  // No chapter is read while another run holds one of the folders.
  if (std::optional<std::string> busy = run.LookAtListedFolders()) {
    BatchReport report;
    report.busy_folder = std::move(*busy);
    return report;
  }
  BatchReport report = run.Run();
  for (const FileOutcome& outcome : report.outcomes) {
    if (outcome.status == FileStatus::kRewritten) {
      ++report.rewritten;
      report.replacements += outcome.replacements;
    } else if (outcome.status == FileStatus::kUnchanged) {
      ++report.unchanged;
    } else if (outcome.status == FileStatus::kNotReached) {
      ++report.not_reached;
    } else {
      ++report.not_rewritten;
    }
  }
  return report;
}

int ProgressPosition(std::size_t done, std::size_t total) {
  if (total == 0) return 0;
  const double quotient = static_cast<double>(done) / static_cast<double>(total);
  const double percent = quotient * 100.0;
  const double nudged = percent + 1e-12;
  const double whole = static_cast<double>(static_cast<long long>(nudged));
  return static_cast<int>(whole) + (nudged - whole >= 0.5 ? 1 : 0);
}

}  // namespace velmora::removal
