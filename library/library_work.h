// SPDX-License-Identifier: MIT
// What the library window works on, apart from its window: the novels of a library with
// what their listing shows, the suggested ads and how many chapters each is found in, the
// preview text with its highlights, and the Chinese words of a run's report and of an undo's
// refusals. Everything here runs off the window's thread and touches no control.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/window.h"
#include "removal/batch_engine.h"
#include "text/chapter_cleaner.h"

namespace velmora::library {

// One novel of the library as its row shows it.
struct NovelRow {
  platform::NativePath folder;
  std::string name;                    // shown: the folder below the library, or its own name
  std::vector<std::string> chapters;   // native paths, by path
  std::vector<std::string> encodings;  // "GBK", "UTF-8", ... as found, each once, in this order
  std::size_t unclear = 0;             // Big5 or GBK, too short or mixed to tell: left alone
  std::size_t not_text = 0;            // holds a NUL byte
  std::size_t unreadable = 0;          // cannot be read, or too large
};

// An ad the window offers with its tick box: a suggestion, or one the user added.
struct AdEntry {
  std::string ad;  // UTF-8; LF between the lines of a pair
  text::AdKind kind = text::AdKind::kText;
  std::size_t found = 0;   // chapters it is found in
  std::size_t of = 0;      // of so many chapters
  std::size_t novels = 0;  // in so many novels (suggestions only)
  bool strong = false;     // ticked at first
};

struct LibraryScan {
  std::vector<NovelRow> novels;
  std::vector<AdEntry> suggestions;  // most chapters first
  std::size_t chapters = 0;
  bool stopped = false;
};

// A suggestion is strong, ticked from the start, when it is found in at least this share
// of the chapters of the novels it was suggested for, and in three chapters or more: story
// lines that recur do so in far fewer of them.
inline constexpr double kStrongShare = 0.5;
inline constexpr std::size_t kStrongMinChapters = 3;

using Progress = std::function<void(std::size_t done, std::size_t total, const std::string& novel)>;

// Lists the novels of `library` as velmora-batch -r finds them (the folder itself when it
// holds chapters, and every folder below it that does), reads every chapter once, tells its
// encoding and gathers the ads each novel suggests. `stop` ends it early (stopped).
LibraryScan ScanLibrary(const platform::NativePath& library, const Progress& progress,
                        const std::atomic<bool>* stop = nullptr);

// The text of an ad's row: the ad on one line ("↵" between the lines of a pair, a pattern
// after "模式："), then its count "23 / 28 章", and the novels when more than one.
std::string AdRowText(const AdEntry& entry);

// The novel row's cells: name, chapters, encodings, what needs attention.
std::vector<std::string> NovelCells(const NovelRow& novel);

// The ads of `entries` that `ticked` says, as a cleaning takes them.
text::CleanSettings SettingsFor(const std::vector<AdEntry>& entries, const std::vector<bool>& ticked, text::Width width,
                                bool mark, bool delete_lines);

// Every chapter of `novels` in the library's order, and the novel each belongs to.
struct ChapterPaths {
  std::vector<std::string> paths;
  std::vector<std::size_t> novel_of;  // by chapter
};
ChapterPaths AllChapters(const std::vector<NovelRow>& novels);

// How many chapters of `novels` hold `entry`'s ad as a run with `width` finds it (a dry run
// of that one ad). Gives the count, or the busy folder's path when another run holds one.
struct AdCount {
  std::size_t found = 0;
  std::size_t of = 0;
  std::string busy_folder;
};
AdCount CountAd(const std::vector<NovelRow>& novels, const AdEntry& entry, text::Width width);

// The preview of a cleaning with `settings`: each occurrence with about 20 characters on each
// side, chapter by chapter (the ad highlighted), then the chapters only the width conversion
// changes. At most `max_occurrences` occurrences are shown, then how many more there are.
struct Preview {
  std::string text;  // UTF-8, LF between lines
  std::vector<platform::Highlight> highlights;
  std::size_t occurrences = 0;     // all of them, shown or not
  std::size_t chapters = 0;        // chapters holding an ad
  std::size_t width_only = 0;      // chapters changed by the width conversion alone
  std::vector<std::size_t> found;  // per ad of the settings: chapters holding it
  std::string busy_folder;
};
inline constexpr std::size_t kMaxPreviewOccurrences = 3000;
Preview PreviewCleaning(const std::vector<NovelRow>& novels, const text::CleanSettings& settings,
                        const Progress& progress, std::size_t max_occurrences = kMaxPreviewOccurrences);

// Why a chapter was left as it was, in Chinese.
std::string_view ReasonText(removal::FileStatus status);

// The report of a cleaning run: chapters rewritten and unchanged, those left alone with their
// reasons (the first `max_listed`), the ads found nowhere, and whether it was stopped.
std::string RunReport(const removal::BatchReport& report, const ChapterPaths& chapters,
                      const std::vector<NovelRow>& novels, const text::CleanSettings& settings,
                      std::size_t max_listed = 200);

// A chapter's name as the reports show it: its novel's name and its file name.
std::string ShownChapter(const std::string& path, const NovelRow& novel);

// The reason an undo gives (files/backup.h, in English) said in Chinese, the English kept
// after it where it adds a detail.
std::string UndoReasonText(std::string_view why);

}  // namespace velmora::library
