// SPDX-License-Identifier: MIT
// Keeping the old chapters of a run, and putting them back.
#include "files/backup.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include "files/backup_impl.h"
#include "files/staging.h"

namespace velmora::files {

using platform::ErrorText;
using platform::FileError;

namespace {

constexpr std::string_view kListSuffix = ".list";
// A list is written under this name until its header is on disk, then named.
constexpr std::string_view kNewListSuffix = ".list.new";
// The first line of a list: "velmora-backup 2 SEQUENCE". A list of the first format, with no
// sequence, is older than every list that has one.
constexpr std::string_view kListHeaderFirst = "velmora-backup 1\n";
constexpr std::string_view kListHeaderStart = "velmora-backup 2 ";
constexpr unsigned kPrivateFolder = 0700;
constexpr unsigned kPrivateFile = 0600;

std::string Join(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != platform::kPathSeparator && path.back() != '/') path += platform::kPathSeparator;
  path += name;
  return path;
}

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

// One line of a list.
struct ListEntry {
  bool copied = false;  // the old bytes were copied (a chapter with several links)
  std::string name;
  std::uint64_t size = 0;      // of the new content
  std::uint64_t checksum = 0;  // of the new content
};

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

// What a list says: the run's place among the runs of the folder and its entries.
struct ParsedList {
  std::uint64_t sequence = 0;  // 0 for a list of the first format
  std::vector<ListEntry> entries;
};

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

// The runs a backup folder holds, oldest first: by the sequence in each list, then (lists of
// the first format, and runs of one sequence) by stamp. Lists that cannot be read come first
// with their error, so that they are never taken for the newest.
struct ListedRun {
  std::string stamp;
  std::uint64_t sequence = 0;
  FileError error = 0;
  std::string text;
};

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

std::string HexNumber(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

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

// --- The backup of a writing run ----------------------------------------------------------

RunBackup::RunBackup(std::string stamp) : impl_(std::make_unique<Impl>()) { impl_->stamp = std::move(stamp); }

RunBackup::~RunBackup() = default;

std::vector<std::string> RunBackup::folders() const { return impl_->made; }

BackupPlace& RunBackup::Impl::PlaceFor(RunFolder& folder) {
  auto found = places.find(&folder);
  if (found != places.end()) return *found->second;
  BackupPlace& place = *places.emplace(&folder, std::make_unique<BackupPlace>()).first->second;
  // A run closes a novel's folder once it is done there; the backup's files close with it.
  folder.on_close = [this, key = &folder] { places.erase(key); };
  auto fail = [&](std::string_view what, FileError error) -> BackupPlace& {
    place.error = ErrorText(what, error);
    place.stamp_folder.Close();
    place.list.Close();
    return place;
  };
  const std::string root_name(kBackupFolderName);
  FileError error = folder.handle.CreateFolder(root_name, kPrivateFolder);
  if (error != 0 && error != EEXIST) return fail("cannot make " + root_name, error);
  // Never a link: the old chapters stay in the novel's folder.
  platform::FileStatus root_status;
  error = folder.handle.StatusOf(root_name, root_status);
  if (error == 0 && root_status.kind != platform::FileKind::kFolder) error = ENOTDIR;
  if (error == 0) error = place.root.Open(Join(folder.path, root_name));
  if (error != 0) return fail("cannot open " + root_name, error);
  // This run comes after every run the folder keeps, whatever the clock says.
  std::vector<ListedRun> runs;
  std::vector<std::string> others;
  error = ListRuns(place.root, runs, &others);
  if (error != 0) return fail("cannot list " + root_name, error);
  std::uint64_t sequence = 1;
  std::set<std::string> taken;
  for (const ListedRun& run : runs) {
    sequence = std::max(sequence, run.sequence + 1);
    taken.insert(run.stamp);
  }
  // What a run killed while it made its backup left: a list not yet named, and the empty
  // folder beside it (the folder is held, so no other run is making them now).
  for (const std::string& name : others) {
    if (name.ends_with(kNewListSuffix)) {
      place.root.Remove(name);
      place.root.RemoveFolder(name.substr(0, name.size() - kNewListSuffix.size()));
    }
  }
  const std::string header = std::string(kListHeaderStart) + std::to_string(sequence) + "\n";
  for (unsigned number = 1; number < 1000; ++number) {
    const std::string name = number == 1 ? stamp : stamp + "-" + std::to_string(number);
    if (taken.contains(name)) continue;
    error = place.root.CreateFolder(name, kPrivateFolder);
    // A folder left by an undo that stopped half way, or by a run of the same second: another name.
    if (error == EEXIST) continue;
    if (error != 0) return fail("cannot make " + root_name + "/" + name, error);
    // The list is named only once its header is on disk: a run killed (or out of room)
    // before that leaves no list an undo would have to make sense of.
    const std::string new_list = name + std::string(kNewListSuffix);
    const std::string list_name = name + std::string(kListSuffix);
    place.root.Remove(new_list);
    error = place.stamp_folder.Open(Join(place.root.path(), name));
    if (error == 0) error = place.root.CreateFile(new_list, kPrivateFile, place.list);
    if (error == 0) error = place.list.WriteAt(0, header);
    if (error == 0) error = place.list.FlushData();
    if (error == 0) error = place.root.RenameNoReplace(new_list, list_name);
    if (error == 0) error = place.root.Flush();
    if (error == 0) error = folder.handle.Flush();
    if (error != 0) {
      place.root.Remove(new_list);
      place.root.RemoveFolder(name);
      return fail("cannot make " + root_name + "/" + name, error);
    }
    place.list_size = header.size();
    made.push_back(place.stamp_folder.path());
    return place;
  }
  return fail("cannot make " + root_name, EEXIST);
}

FileError RunBackup::Impl::Note(BackupPlace& place, std::string_view line) {
  const FileError error = place.list.WriteAt(place.list_size, line);
  if (error != 0) {
    place.list.Truncate(place.list_size);  // a line cut short would hide the ones after it
    return error;
  }
  place.list_size += line.size();
  place.list_dirty = true;
  return 0;
}

FileError RunBackup::Impl::FlushLists() {
  FileError first = 0;
  for (auto& [folder, place] : places) {
    if (!place->list_dirty) continue;
    const FileError error = place->list.FlushData();
    if (error == 0) {
      place->list_dirty = false;
    } else if (first == 0) {
      first = error;
    }
  }
  return first;
}

void RunBackup::Impl::FlushNames() {
  for (auto& [folder, place] : places) {
    if (place->names_dirty) place->stamp_folder.Flush();
    place->names_dirty = false;
  }
}

std::string KeepCopy(BackupPlace& place, const std::string& name, const platform::File& chapter,
                     const platform::FileStatus& status) {
  // The copy gets its name only once it is whole and flushed: a crash part way leaves no
  // half copy that an undo would take for the old content.
  platform::File copy;
  std::string temp_name;
  FileError error = place.stamp_folder.CreateUnnamedFile(kPrivateFile, copy);
  if (error == ENOTSUP) {
    temp_name = StagingName(RandomDigits(), kTempSuffix);
    error = place.stamp_folder.CreateFile(temp_name, kPrivateFile, copy);
  }
  if (error != 0) return ErrorText("cannot make its copy", error);
  auto drop = [&] {
    copy.Close();
    if (!temp_name.empty()) place.stamp_folder.Remove(temp_name);
  };
  std::string bytes;
  error = chapter.ReadAll(status.size, bytes);
  if (error == 0) error = copy.WriteAt(0, bytes);
  if (error == 0) error = copy.SetModifiedTime(status.modified_ns);
  if (error == 0) error = copy.FlushData();
  if (error == 0) {
    error = temp_name.empty() ? place.stamp_folder.NameUnnamedFile(copy, name)
                              : place.stamp_folder.RenameNoReplace(temp_name, name);
    if (error == 0) temp_name.clear();
  }
  if (error == EEXIST) {
    drop();  // an older copy of the same chapter, made earlier in the run, stays
    return {};
  }
  if (error == 0) error = place.stamp_folder.Flush();
  if (error != 0) {
    drop();
    return ErrorText("cannot copy it", error);
  }
  return {};
}

// --- Undo ---------------------------------------------------------------------------------

namespace {

enum class Step {
  kNothing,      // never replaced, or its old file is back in place: only the backup goes
  kPutBack,      // the old file takes its name back
  kCopyBack,     // the old bytes are written back in place
  kAlreadyBack,  // put back by an undo stopped before it removed the backup: the backup holds the new file
  kTimeBack,     // copied back by an undo stopped before the old modification time was set
  kMissing,      // still what the run wrote, and no old content in the backup
};

struct Planned {
  ListEntry entry;
  Step step = Step::kNothing;
  platform::FileStatus seen;  // the chapter when looked at
  platform::FileStatus kept;  // its old content in the backup, when there
};

// Whether a list that cannot be read as one is what a run killed (or out of room) while it
// wrote the header leaves: part of the header at most.
bool HeaderCutShort(std::string_view text) {
  if (text.find('\n') != std::string_view::npos) return false;
  const std::string_view start = text.substr(0, std::min(text.size(), kListHeaderStart.size()));
  return kListHeaderStart.starts_with(start) || kListHeaderFirst.starts_with(start);
}

}  // namespace

struct BackupUndo::Impl {
  struct Folder {
    FolderPlan plan;
    std::vector<Planned> steps;
    // Open only while the folder is in hand (looked at, or put back), so that the number of
    // descriptors an undo holds does not grow with the library.
    std::unique_ptr<RunFolders> folders;
    RunFolder* run_folder = nullptr;
    platform::Folder root;
    platform::Folder stamp_folder;

    // Takes the folder for this undo: opened, locked and repaired as a writing run takes it.
    RunFolders::Take Take(std::string& error) {
      folders = std::make_unique<RunFolders>();
      const RunFolders::Take take = folders->TakeFolder(plan.folder, &error);
      if (take == RunFolders::Take::kTaken) run_folder = &folders->impl_->Get(plan.folder);
      return take;
    }
    void LetGo() {
      stamp_folder.Close();
      root.Close();
      run_folder = nullptr;
      folders.reset();
    }
  };

  std::vector<std::unique_ptr<Folder>> looked;

  // Whether the file `name` of `folder`, seen in `status`, holds `size` bytes of `checksum`.
  static bool Holds(const platform::Folder& folder, const std::string& name, const platform::FileStatus& status,
                    std::uint64_t size, std::uint64_t checksum) {
    if (status.kind != platform::FileKind::kRegular || static_cast<std::uint64_t>(status.size) != size) return false;
    std::string bytes;
    return ReadWhole(folder, name, bytes) == 0 && bytes.size() == size && ContentChecksum(bytes) == checksum;
  }

  // Whether a copied chapter, seen in `status`, still holds the bytes of its copy `kept`
  // in the stamp folder: the run stopped before it rewrote it, or an undo copied them back.
  static bool HoldsItsCopy(const platform::Folder& chapters, const platform::Folder& stamp_folder,
                           const ListEntry& entry, const platform::FileStatus& status,
                           const platform::FileStatus& kept) {
    if (status.size != kept.size) return false;
    std::string chapter_bytes, copy_bytes;
    return ReadWhole(chapters, entry.name, chapter_bytes) == 0 &&
           ReadWhole(stamp_folder, entry.name, copy_bytes) == 0 && chapter_bytes == copy_bytes;
  }

  // Why the chapter `name`, now seen in `status`, is no longer what the run wrote; empty
  // when it is.
  // Every chapter is read: a change in place can keep the size, and the time can be set back.
  // The file need not be the one the run put there (a later run may have written the same
  // bytes again).
  static std::string WhyChanged(const platform::Folder& folder, const ListEntry& entry,
                                const platform::FileStatus& status) {
    if (status.kind != platform::FileKind::kRegular) return "no longer a file";
    if (static_cast<std::uint64_t>(status.size) != entry.size) return "changed after the run";
    std::string bytes;
    if (const FileError error = ReadWhole(folder, entry.name, bytes); error != 0) {
      return ErrorText("cannot read it", error);
    }
    return ContentChecksum(bytes) == entry.checksum ? std::string() : "changed after the run";
  }

  // The newest run of the folder's backup that holds one, its list parsed; the lists that
  // hold none (a run killed before its list was whole) are noted as skipped on the way.
  std::optional<ParsedList> NewestRun(Folder& folder) {
    FolderPlan& plan = folder.plan;
    std::vector<ListedRun> runs;
    if (const FileError error = ListRuns(folder.root, runs, nullptr); error != 0) {
      plan.error = ErrorText("cannot list " + std::string(kBackupFolderName), error);
      return std::nullopt;
    }
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
      if (run->error != 0) {
        plan.error = ErrorText("cannot read the list of the run of " + run->stamp, run->error);
        return std::nullopt;
      }
      std::optional<ParsedList> parsed = ParseList(run->text);
      if (parsed ? parsed->entries.empty() : HeaderCutShort(run->text)) {
        // Nothing was noted, so nothing was kept: the folder is empty, if there at all.
        bool kept_any = false;
        platform::Folder stamp_folder;
        if (stamp_folder.Open(Join(folder.root.path(), run->stamp)) == 0) {
          stamp_folder.ListNames([&](const std::string&) { kept_any = true; });
        }
        if (!kept_any) {
          plan.skipped.push_back(run->stamp);
          continue;
        }
        parsed.reset();
      }
      if (!parsed) {
        plan.error = "the list of the run of " + run->stamp + " is not one this program wrote";
        return std::nullopt;
      }
      plan.stamp = run->stamp;
      return parsed;
    }
    return std::nullopt;
  }

  void Plan(Folder& folder) {
    FolderPlan& plan = folder.plan;
    std::string take_error;
    switch (folder.Take(take_error)) {
      case RunFolders::Take::kBusy:
        plan.busy = true;
        return;
      case RunFolders::Take::kUnavailable:
        plan.error = take_error;
        return;
      case RunFolders::Take::kTaken:
        break;
    }
    const platform::Folder& chapters = folder.run_folder->handle;
    platform::FileStatus root_status;
    FileError error = chapters.StatusOf(std::string(kBackupFolderName), root_status);
    if (error == ENOENT) return;  // no backup here
    if (error == 0 && root_status.kind != platform::FileKind::kFolder) return;
    if (error == 0) error = folder.root.Open(Join(plan.folder, kBackupFolderName));
    if (error != 0) {
      plan.error = ErrorText("cannot open " + std::string(kBackupFolderName), error);
      return;
    }
    std::optional<ParsedList> list = NewestRun(folder);
    if (!list) return;
    error = folder.stamp_folder.Open(Join(folder.root.path(), plan.stamp));
    if (error != 0 && error != ENOENT) {
      plan.error = ErrorText("cannot open the backup of the run of " + plan.stamp, error);
      return;
    }
    for (ListEntry& entry : list->entries) {
      Planned step;
      error = folder.stamp_folder.is_open() ? folder.stamp_folder.StatusOf(entry.name, step.kept) : ENOENT;
      const std::string path = Join(plan.folder, entry.name);
      if (error == ENOENT) {
        // Never replaced, already put back, or its old content gone (removed by hand, or
        // kept under another name of the same file): only the last still holds what the run
        // wrote.
        if (chapters.StatusOf(entry.name, step.seen) != 0 || !WhyChanged(chapters, entry, step.seen).empty()) continue;
        step.step = Step::kMissing;
        step.entry = std::move(entry);
        folder.steps.push_back(std::move(step));
        continue;
      }
      if (error != 0) {
        plan.problems.push_back({path, ErrorText("cannot look at its old content", error)});
        continue;
      }
      error = chapters.StatusOf(entry.name, step.seen);
      if (error == ENOENT) {
        plan.problems.push_back({path, "deleted after the run"});
        continue;
      }
      if (error != 0) {
        plan.problems.push_back({path, ErrorText("cannot look at it", error)});
        continue;
      }
      if (!entry.copied && step.seen.identity == step.kept.identity) {
        step.step = Step::kNothing;  // the old file is the chapter: swapped back, or never swapped
      } else if (std::string why = WhyChanged(chapters, entry, step.seen); why.empty()) {
        step.step = entry.copied ? Step::kCopyBack : Step::kPutBack;
        ++plan.chapters;
      } else if (!entry.copied && Holds(folder.stamp_folder, entry.name, step.kept, entry.size, entry.checksum)) {
        // The backup holds what the run wrote: an undo swapped the two and was stopped
        // before it removed it.
        step.step = Step::kAlreadyBack;
      } else if (entry.copied && HoldsItsCopy(chapters, folder.stamp_folder, entry, step.seen, step.kept)) {
        // Copied and never rewritten, or copied back by an undo stopped before it set the
        // old time.
        step.step = step.seen.modified_ns == step.kept.modified_ns ? Step::kNothing : Step::kTimeBack;
      } else {
        plan.problems.push_back({path, std::move(why)});
        continue;
      }
      step.entry = std::move(entry);
      folder.steps.push_back(std::move(step));
    }
  }

  // Puts one old chapter back; empty when done, else why not.
  std::string PutBack(Folder& folder, const Planned& step) {
    const platform::Folder& chapters = folder.run_folder->handle;
    const std::string& name = step.entry.name;
    const std::string path = Join(folder.plan.folder, name);
    FileError error = InjectedFault(WriteStep::kPutBack, path);
    if (error == 0) error = folder.stamp_folder.ExchangeWith(name, chapters, name);
    if (error == ENOTSUP) {
      // A file system that cannot swap: look just before renaming.
      platform::FileStatus now;
      error = chapters.StatusOf(name, now);
      if (error != 0) return ErrorText("cannot look at it", error);
      if (!StillAsSeen(now, step.seen, /*with_change_time=*/true)) return "changed during the undo";
      error = folder.stamp_folder.RenameInto(name, chapters, name);
      return error == 0 ? std::string() : ErrorText("cannot put its old content back", error);
    }
    if (error != 0) return ErrorText("cannot put its old content back", error);
    // The new content is now in the backup folder: it must be the one looked at.
    platform::FileStatus swapped;
    if (folder.stamp_folder.StatusOf(name, swapped) != 0 ||
        !StillAsSeen(swapped, step.seen, /*with_change_time=*/false)) {
      folder.stamp_folder.ExchangeWith(name, chapters, name);
      return "changed during the undo";
    }
    if (InjectedFault(WriteStep::kDropKept, path) == 0) folder.stamp_folder.Remove(name);
    return {};
  }

  // Gives the chapter back the modification time of its copy.
  static std::string TimeBack(Folder& folder, const Planned& step) {
    platform::File chapter;
    FileError error = folder.run_folder->handle.OpenFile(step.entry.name, platform::Access::kReadWrite, chapter);
    if (error == 0) error = chapter.SetModifiedTime(step.kept.modified_ns);
    if (error != 0) return ErrorText("put back, but its modification time cannot be", error);
    return {};
  }

  static std::string CopyBack(Folder& folder, const Planned& step) {
    const std::string& name = step.entry.name;
    const std::string path = Join(folder.plan.folder, name);
    // The folder was let go since it was looked at: the chapter must still be what the run
    // wrote, as the copy back overwrites it in place.
    platform::FileStatus now;
    FileError error = InjectedFault(WriteStep::kPutBack, path);
    if (error == 0) error = folder.run_folder->handle.StatusOf(name, now);
    if (error != 0) return ErrorText("cannot look at it", error);
    if (!WhyChanged(folder.run_folder->handle, step.entry, now).empty()) return "changed during the undo";
    std::string bytes;
    if (error = ReadWhole(folder.stamp_folder, name, bytes); error != 0) {
      return ErrorText("cannot read its old content", error);
    }
    // Through the writer: the chapter stays one file with all its links, and an undo that
    // is killed half way leaves it old or new (and the next one sets the time).
    ChapterWriter writer(*folder.folders);
    WriteOutcome outcome = writer.Stage(path, bytes, MissingChapter::kRefuse);
    if (outcome.status == WriteStatus::kOk) {
      std::vector<WriteOutcome> committed = writer.Commit();
      outcome = committed.empty() ? WriteOutcome{} : committed.front();
    }
    if (outcome.status != WriteStatus::kOk) return outcome.error.empty() ? "cannot write it" : outcome.error;
    return TimeBack(folder, step);
  }

  // Removes the run `stamp` of the folder's backup: what is left in its folder (the second
  // names of old files already in place), the folder, then the list, last, so that an undo
  // stopped before it is finished by the next one.
  static void DropRun(Folder& folder, const std::string& stamp) {
    platform::Folder stamp_folder;
    if (stamp_folder.Open(Join(folder.root.path(), stamp)) == 0) {
      std::vector<std::string> left;
      stamp_folder.ListNames([&](const std::string& name) { left.push_back(name); });
      for (const std::string& name : left) stamp_folder.Remove(name);
      stamp_folder.Close();
      folder.root.RemoveFolder(stamp);
    }
    folder.root.Remove(stamp + std::string(kListSuffix));
  }

  // The run's backup goes once every old chapter is back, with the lists passed over that
  // held no run; the backup folder itself goes with its last run.
  static void DropBackup(Folder& folder, bool with_run) {
    folder.stamp_folder.Close();
    if (with_run && !folder.plan.stamp.empty()) DropRun(folder, folder.plan.stamp);
    for (const std::string& stamp : folder.plan.skipped) DropRun(folder, stamp);
    folder.root.Flush();
    bool empty = true;
    folder.root.ListNames([&](const std::string&) { empty = false; });
    if (empty) {
      folder.root.Close();
      folder.run_folder->handle.RemoveFolder(std::string(kBackupFolderName));
    }
  }
};

BackupUndo::BackupUndo() : impl_(std::make_unique<Impl>()) {}

BackupUndo::~BackupUndo() = default;

const BackupUndo::FolderPlan& BackupUndo::Look(const std::string& folder) {
  auto looked = std::make_unique<Impl::Folder>();
  looked->plan.folder = folder;
  impl_->Plan(*looked);
  looked->LetGo();
  impl_->looked.push_back(std::move(looked));
  return impl_->looked.back()->plan;
}

std::vector<BackupUndo::FolderResult> BackupUndo::Restore(const std::atomic<bool>* stop) {
  std::vector<FolderResult> results;
  for (const auto& folder : impl_->looked) {
    const FolderPlan& plan = folder->plan;
    if (plan.busy || !plan.error.empty() || !plan.problems.empty()) return results;
  }
  // Chapters whose old content is not in their backup are looked at once more when every
  // folder is done: another name of the same file may have been put back meanwhile.
  struct Missing {
    std::size_t result;
    const Planned* step;
  };
  std::vector<Missing> missing;
  bool stopped = false;
  for (const auto& folder : impl_->looked) {
    if (stopped) break;
    if (folder->plan.stamp.empty() && folder->plan.skipped.empty()) continue;
    FolderResult& result = results.emplace_back();
    result.folder = folder->plan.folder;
    result.stamp = folder->plan.stamp;
    result.skipped = folder->plan.skipped;
    // In hand again, one folder at a time.
    std::string take_error;
    const RunFolders::Take take = folder->Take(take_error);
    FileError error = take == RunFolders::Take::kTaken ? folder->root.Open(Join(result.folder, kBackupFolderName)) : 0;
    if (error == 0 && take == RunFolders::Take::kTaken && !result.stamp.empty()) {
      error = folder->stamp_folder.Open(Join(folder->root.path(), result.stamp));
      if (error == ENOENT) error = 0;
    }
    if (take != RunFolders::Take::kTaken || error != 0) {
      const std::string why = take == RunFolders::Take::kBusy ? "another run is working in this folder"
                              : error != 0                    ? ErrorText("cannot open its backup", error)
                                                              : take_error;
      for (const Planned& step : folder->steps)
        if (step.step == Step::kPutBack || step.step == Step::kCopyBack)
          result.failures.push_back({Join(result.folder, step.entry.name), why});
      folder->LetGo();
      continue;
    }
    for (const Planned& step : folder->steps) {
      if (stop != nullptr && stop->load()) {
        result.stopped = stopped = true;
        break;
      }
      std::string failure;
      switch (step.step) {
        case Step::kNothing:
          break;
        case Step::kPutBack:
          failure = impl_->PutBack(*folder, step);
          if (failure.empty()) ++result.restored;
          break;
        case Step::kCopyBack:
          failure = Impl::CopyBack(*folder, step);
          if (failure.empty()) ++result.restored;
          break;
        case Step::kAlreadyBack:
          ++result.already_back;
          break;
        case Step::kTimeBack:
          failure = Impl::TimeBack(*folder, step);
          if (failure.empty()) ++result.already_back;
          break;
        case Step::kMissing:
          missing.push_back({results.size() - 1, &step});
          break;
      }
      if (!failure.empty()) result.failures.push_back({Join(result.folder, step.entry.name), std::move(failure)});
    }
    folder->run_folder->handle.Flush();
    // A run whose old chapters could not all be put back stays, to be tried again; one whose
    // only gaps are old contents that are gone has nothing more to give.
    if (!result.stopped && InjectedFault(WriteStep::kDropBackup, result.folder) == 0) {
      Impl::DropBackup(*folder, result.failures.empty());
    }
    folder->LetGo();
  }
  for (const Missing& item : missing) {
    FolderResult& result = results[item.result];
    platform::Folder chapters;
    platform::FileStatus now;
    if (chapters.Open(result.folder) != 0 || chapters.StatusOf(item.step->entry.name, now) != 0 ||
        !Impl::WhyChanged(chapters, item.step->entry, now).empty()) {
      continue;  // put back through another of its names
    }
    result.missing.push_back(
        {Join(result.folder, item.step->entry.name), "its old content is not in " + std::string(kBackupFolderName) +
                                                         " (removed from there?); it still holds what the run wrote"});
  }
  return results;
}

}  // namespace velmora::files
