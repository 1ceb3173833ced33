#include "removal/batch_engine.h"

#include <algorithm>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <utility>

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
// also where the C library starts giving each buffer mappings of its own.
constexpr std::size_t kLetGoEarlyBytes = std::size_t{32} << 20;

struct StagedChapter {
  std::size_t index;
  std::size_t replacements;
};

}  // namespace

const char* StatusText(FileStatus status) {
  switch (status) {
    case FileStatus::kRewritten:
      return "rewritten";
    case FileStatus::kHoldsNul:
      return "holds a NUL byte, not a text";
    case FileStatus::kUnreadable:
      return "cannot be read";
    case FileStatus::kReadOnly:
      return "read-only";
    case FileStatus::kWriteFailed:
      return "could not be rewritten";
    case FileStatus::kTooLarge:
      return "too large";
    case FileStatus::kChanged:
      return "changed during the run";
    case FileStatus::kOutsideLink:
      return "links outside the folder";
    case FileStatus::kNotReached:
      return "not reached: the run was stopped";
    case FileStatus::kMixedEncodings:
      return "mixed encodings";
  }
  return "unknown";
}

BatchReport RunBatch(const std::vector<std::string>& paths, const text::CleanSettings& settings,
                     const BatchOptions& options, const BatchObserver& observer) {
  BatchReport report;
  // The run owns the folders of its chapters before it reads any of them.
  RunFolders folders(options.dry_run ? RunFolders::Use::kLookOnly : RunFolders::Use::kWrite);
  std::set<std::string> listed_folders;
  for (const std::string& path : paths) listed_folders.insert(files::FolderOfPath(path));
  for (const std::string& folder : listed_folders) {
    if (folders.TakeFolder(folder) == RunFolders::Take::kBusy) {
      report.busy_folder = folder;
      return report;
    }
  }

  const ChapterCleaner cleaner(settings);
  report.found_per_ad.assign(settings.ads.size(), 0);
  auto count_found = [&](const CleanResult& result) {
    for (std::size_t k = 0; k < result.per_ad.size() && k < report.found_per_ad.size(); ++k) {
      report.found_per_ad[k] += result.per_ad[k];
    }
  };
  const std::uint64_t max_bytes =
      options.max_chapter_bytes != 0 ? options.max_chapter_bytes : files::ChapterSizeLimit();
  // Each staged chapter keeps an open file until its group is committed.
  const std::size_t group_max_files =
      std::max<std::size_t>(1, std::min(options.group_max_files, files::StagedFilesLimit()));

  OutcomeLedger ledger(paths.size(), observer);

  // Rewrites are staged into the current group; a full group is committed, on a helper
  // thread when overlapping, while the next one is staged. Commits run one at a time and in
  // list order, and every callback runs on the caller's thread.
  struct Group {
    std::unique_ptr<ChapterWriter> writer;
    std::vector<StagedChapter> staged;
    std::set<FileIdentity> files;
  };
  files::RunBackup* const backup = options.dry_run ? nullptr : options.backup;
  auto new_group = [&] { return Group{std::make_unique<ChapterWriter>(folders, backup), {}, {}}; };
  Group current = new_group();
  std::optional<Group> in_flight;
  // Declared after `in_flight`, so that on an exception it is waited for before the group
  // it commits goes away.
  std::future<std::vector<WriteOutcome>> in_flight_result;

  auto settle = [&](const Group& group, const std::vector<WriteOutcome>& written) {
    for (std::size_t k = 0; k < group.staged.size(); ++k) {
      FileOutcome outcome;
      outcome.index = group.staged[k].index;
      if (k < written.size()) {
        outcome.status = StatusOfWrite(written[k].status);
        outcome.reason = written[k].error;
      } else {
        outcome.status = FileStatus::kWriteFailed;
        outcome.reason = "no outcome from the commit";
      }
      if (outcome.status == FileStatus::kRewritten) outcome.replacements = group.staged[k].replacements;
      ledger.Settle(std::move(outcome));
    }
  };
  auto finish_in_flight = [&] {
    if (!in_flight) return;
    settle(*in_flight, in_flight_result.get());
    in_flight.reset();
  };
  auto commit = [&](bool overlap) {
    finish_in_flight();
    if (current.staged.empty()) return;
    if (overlap) {
      in_flight.emplace(std::move(current));
      in_flight_result =
          std::async(std::launch::async, [writer = in_flight->writer.get()] { return writer->Commit(); });
    } else {
      settle(current, current.writer->Commit());
    }
    current = new_group();
  };

  std::size_t reached = 0;
  for (; reached < paths.size(); ++reached) {
    if (options.stop != nullptr && options.stop->load()) {
      report.stopped = true;
      break;
    }
    const std::size_t i = reached;
    const std::string& path = paths[i];
    FileOutcome outcome;
    outcome.index = i;
    auto skip = [&](FileStatus status, std::string reason) {
      outcome.status = status;
      outcome.reason = std::move(reason);
      ledger.Settle(std::move(outcome));
    };

    const ChapterLocation location = files::LocateChapter(path);
    std::string folder_error;
    if (location.error.empty() && location.via_link && !options.follow_links &&
        !folders.LiesInside(location.target, files::FolderOfPath(path))) {
      skip(FileStatus::kOutsideLink, "to " + location.target);
    } else if (location.error.empty() &&
               folders.TakeFolder(files::FolderOfPath(location.target), &folder_error) == RunFolders::Take::kBusy) {
      // A link into a folder another run is rewriting: its file may be half way through.
      skip(FileStatus::kUnreadable, folder_error);
    } else {
      ChapterRead read = files::ReadChapterFile(location, max_bytes);
      // The same file met again must be read as its earlier visit left it: put that visit in
      // place, then read again.
      auto met_before = [&](const FileIdentity& identity) {
        return current.files.contains(identity) || (in_flight && in_flight->files.contains(identity));
      };
      if (read.file && met_before(read.file->identity)) {
        commit(false);
        read = files::ReadChapterFile(location, max_bytes);
      }
      std::optional<CleanResult> cleaned;
      // The dry run keeps the converted text and where each ad was found, for its preview and
      // to tell whether the conversion alone changes the chapter.
      std::optional<text::CleanDetails> details;
      if (read.status == ReadStatus::kOk) {
        try {
          // A large chapter goes as soon as it is converted, so that it is never held beside
          // both its converted text and a replacement that lengthens that. A smaller one stays
          // until its rewrite is staged: let go earlier, its memory went back to the system
          // between chapters and the next chapter faulted it all in again (2.9x the time on
          // chapters of 200 KB).
          if (options.dry_run) {
            details.emplace(cleaner.CleanWithDetails(read.bytes));
            cleaned = std::move(details->result);
          } else {
            cleaned = read.bytes.size() < kLetGoEarlyBytes ? cleaner.Clean(read.bytes)
                                                           : cleaner.CleanOwned(std::move(read.bytes));
          }
        } catch (const std::bad_alloc&) {
          read.bytes = std::string();
          read.status = ReadStatus::kTooLarge;
          read.error = "its new text does not fit in the memory available";
        }
      }
      if (read.status == ReadStatus::kOk && cleaned->encoding != ChapterEncoding::kMixed) count_found(*cleaned);
      if (read.status != ReadStatus::kOk) {
        skip(StatusOfRead(read.status), std::move(read.error));
      } else if (cleaned->encoding == ChapterEncoding::kMixed) {
        skip(FileStatus::kMixedEncodings, std::string());
      } else if (options.dry_run) {
        outcome.replacements = cleaned->replacements;
        outcome.conversion_changes = details->converted != read.bytes;
        if (std::optional<WriteOutcome> refusal = folders.WhyNotWritable(*read.file)) {
          skip(StatusOfWrite(refusal->status), std::move(refusal->error));
        } else {
          if (observer.on_preview) {
            details->result = std::move(*cleaned);
            observer.on_preview(PreviewedChapter{i, read.bytes, *details});
          }
          outcome.status = FileStatus::kRewritten;
          ledger.Settle(std::move(outcome));
        }
      } else {
        read.bytes = std::string();  // one chapter in memory at a time, beside its new text
        // A chapter gone since it was read stays gone.
        WriteOutcome stage = current.writer->Stage(path, *read.file, cleaned->text);
        if (stage.status == WriteStatus::kOk) {
          current.staged.push_back({i, cleaned->replacements});
          current.files.insert(read.file->identity);
        } else {
          skip(StatusOfWrite(stage.status), std::move(stage.error));
        }
      }
    }

    if (i + 1 == paths.size()) {
      commit(false);
    } else if (current.writer->staged_count() >= group_max_files ||
               current.writer->staged_bytes() >= options.group_max_bytes) {
      commit(options.overlap_commits);
    }
    if (observer.on_progress) observer.on_progress(i + 1, paths.size());
  }
  commit(false);
  finish_in_flight();
  for (std::size_t i = reached; i < paths.size(); ++i) {
    FileOutcome outcome;
    outcome.index = i;
    outcome.status = FileStatus::kNotReached;
    ledger.Settle(std::move(outcome));
  }

  report.outcomes = ledger.Take();
  report.repairs = folders.repairs();
  for (const FileOutcome& outcome : report.outcomes) {
    if (outcome.status == FileStatus::kRewritten) {
      ++report.rewritten;
      report.replacements += outcome.replacements;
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
