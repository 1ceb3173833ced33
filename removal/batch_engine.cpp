#include "removal/batch_engine.h"

#include <future>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "removal/chapter_file.h"

namespace velmora::removal {
namespace {

FileStatus StatusOfWrite(WriteStatus status) {
  switch (status) {
    case WriteStatus::kOk:
      return FileStatus::kRewritten;
    case WriteStatus::kReadOnly:
      return FileStatus::kReadOnly;
    case WriteStatus::kFailed:
      break;
  }
  return FileStatus::kWriteFailed;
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
    case FileStatus::kMixedEncodings:
      return "mixed encodings";
  }
  return "unknown";
}

BatchReport RunBatch(const std::vector<std::string>& paths, const CleanSettings& settings, const BatchOptions& options,
                     const BatchObserver& observer) {
  const ChapterCleaner cleaner(settings);
  std::optional<ChapterCleaner> width_only;
  if (options.dry_run) width_only.emplace(CleanSettings{settings.width, settings.mark, {}});

  OutcomeLedger ledger(paths.size(), observer);

  // Rewrites are staged into the current group; a full group is committed, on a helper
  // thread when overlapping, while the next one is staged. Commits run one at a time and in
  // list order, and every callback runs on the caller's thread.
  struct Group {
    std::unique_ptr<ChapterWriter> writer = std::make_unique<ChapterWriter>();
    std::vector<StagedChapter> staged;
    std::set<FileIdentity> files;
  };
  Group current;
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
    current = Group{};
  };

  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    ChapterRead read = ReadChapterFile(path);
    // The same file met again must be read as its earlier visit left it: put that visit in
    // place, then read again.
    auto met_before = [&](const FileIdentity& identity) {
      return current.files.contains(identity) || (in_flight && in_flight->files.contains(identity));
    };
    if (read.identity && met_before(*read.identity)) {
      commit(false);
      read = ReadChapterFile(path);
    }

    FileOutcome outcome;
    outcome.index = i;
    if (read.status != ReadStatus::kOk) {
      outcome.status = read.status == ReadStatus::kHoldsNul ? FileStatus::kHoldsNul : FileStatus::kUnreadable;
      outcome.reason = std::move(read.error);
      ledger.Settle(std::move(outcome));
    } else {
      CleanResult cleaned = cleaner.Clean(read.bytes);
      if (cleaned.encoding == ChapterEncoding::kMixed) {
        outcome.status = FileStatus::kMixedEncodings;
        ledger.Settle(std::move(outcome));
      } else if (options.dry_run) {
        outcome.replacements = cleaned.replacements;
        outcome.conversion_changes = width_only->Clean(read.bytes).text != read.bytes;
        if ((read.mode & 0222) == 0) {
          outcome.status = FileStatus::kReadOnly;
          outcome.reason = "no write permission";
        } else {
          outcome.status = FileStatus::kRewritten;
        }
        ledger.Settle(std::move(outcome));
      } else {
        read.bytes = std::string();  // one chapter in memory at a time, beside its new text
        // A chapter gone since it was read stays gone.
        WriteOutcome stage = current.writer->Stage(path, cleaned.text, MissingChapter::kRefuse);
        if (stage.status == WriteStatus::kOk) {
          current.staged.push_back({i, cleaned.replacements});
          if (read.identity) current.files.insert(*read.identity);
        } else {
          outcome.status = StatusOfWrite(stage.status);
          outcome.reason = std::move(stage.error);
          ledger.Settle(std::move(outcome));
        }
      }
    }

    if (i + 1 == paths.size()) {
      commit(false);
    } else if (current.writer->staged_count() >= options.group_max_files ||
               current.writer->staged_bytes() >= options.group_max_bytes) {
      commit(options.overlap_commits);
    }
    if (observer.on_progress) observer.on_progress(i + 1, paths.size());
  }
  commit(false);

  BatchReport report;
  report.outcomes = ledger.Take();
  for (const FileOutcome& outcome : report.outcomes) {
    if (outcome.status == FileStatus::kRewritten) {
      ++report.rewritten;
      report.replacements += outcome.replacements;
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
