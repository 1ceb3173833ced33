// SPDX-License-Identifier: MIT
#include "library/library_work.h"

#include <algorithm>
#include <map>
#include <utility>

#include "chapters/novel_search.h"
#include "cli/ad_suggestion.h"
#include "cli/occurrence_preview.h"
#include "encoding/characters.h"
#include "encoding/detection.h"
#include "encoding/display_path.h"
#include "files/backup.h"
#include "files/chapter_read.h"
#include "text/pattern_ad.h"
#include "text/text_transforms.h"

namespace velmora::library {
namespace {

using encoding::ChapterEncoding;

// Names the encoding for the novel row's encodings cell, one name per enumerator. The final return
// covers only a value outside the enumerators.
std::string_view EncodingName(ChapterEncoding encoding) {
  switch (encoding) {
    case ChapterEncoding::kGbk:
      return "GBK";
    case ChapterEncoding::kUtf8:
      return "UTF-8";
    case ChapterEncoding::kUtf8WithBom:
      return "UTF-8 (BOM)";
    case ChapterEncoding::kMixed:
      return "混杂";
    case ChapterEncoding::kBig5:
      return "Big5";
    case ChapterEncoding::kUtf16Le:
      return "UTF-16LE";
    case ChapterEncoding::kUtf16Be:
      return "UTF-16BE";
    case ChapterEncoding::kUnclear:
      return "不明";
  }
  return "?";
}

// The last part of a native path, shown.
std::string ShownName(std::string_view path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == platform::kPathSeparator)) path.remove_suffix(1);
  // Trailing separators are stripped first, so "lib/novel/" gives "novel" rather than an empty
  // name. The size guard keeps a lone "/" as it is. Both '/' and the platform separator count, so
  // "lib/novel\ch1.txt" gives "ch1.txt"; a path with neither is shown whole.
  const std::size_t slash = path.find_last_of(std::string{'/', platform::kPathSeparator});
  return encoding::DisplayPath(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// `folder` below `library`, shown; the library's own name for the library itself.
std::string NovelName(std::string_view library, std::string_view folder) {
  // Only a folder strictly longer than the library, and starting with it, takes the relative form.
  // For example, library "/lib" and folder "/lib/a/b" leave "a/b" once the leading separators are
  // dropped. The library itself falls through to its own last part.
  if (folder.size() > library.size() && folder.starts_with(library)) {
    std::string_view rest = folder.substr(library.size());
    while (!rest.empty() && (rest.front() == '/' || rest.front() == platform::kPathSeparator)) rest.remove_prefix(1);
    if (!rest.empty()) return encoding::DisplayPath(rest);
  }
  return ShownName(folder);
}

// The chapter's text as UTF-8 for counting, or nothing when it gives none; what it is, noted
// in its novel's row.
bool ReadForCounting(const std::string& path, std::uint64_t max_bytes, NovelRow& novel, std::string& utf8) {
  // Exactly one of the row's counters rises for a chapter that yields no text. A NUL byte counts
  // as not text; any other failed read (too large included) counts as unreadable.
  files::ChapterRead read = files::ReadChapterFile(files::LocateChapter(path), max_bytes);
  if (read.status == files::ReadStatus::kHoldsNul) {
    ++novel.not_text;
    return false;
  }
  if (read.status != files::ReadStatus::kOk) {
    ++novel.unreadable;
    return false;
  }
  // The encoding is recorded before deciding whether to use the text. This way the row also names
  // encodings whose chapters are left alone, each once in first-seen order.
  const ChapterEncoding chapter_encoding = encoding::DetectEncoding(read.bytes);
  const std::string name(EncodingName(chapter_encoding));
  if (std::find(novel.encodings.begin(), novel.encodings.end(), name) == novel.encodings.end()) {
    novel.encodings.push_back(name);
  }
  // An encoding that cannot be told apart is counted as unclear and gives no text, so its chapter
  // adds nothing to the suggestions.
  if (encoding::IsLeftAlone(chapter_encoding)) {
    ++novel.unclear;
    return false;
  }
  const encoding::TextEncoding text_encoding = encoding::TextEncodingOf(chapter_encoding);
  // UTF-8 bytes are moved straight into the caller's buffer, with no conversion.
  if (text_encoding == encoding::TextEncoding::kUtf8) {
    utf8 = std::move(read.bytes);
    return true;
  }
  // The buffer is reused across chapters, so it is cleared before appending. The byte order mark
  // is cut off before conversion so it never reaches the counted text.
  utf8.clear();
  encoding::AppendAsUtf8(utf8, std::string_view(read.bytes).substr(encoding::ByteOrderMark(chapter_encoding).size()),
                         text_encoding);
  return true;
}

// An ad on one line: its line breaks as "↵".
std::string OneLine(std::string_view ad) {
  // CR is dropped and LF becomes "↵", so "a\r\nb" and "a\nb" both show as "a↵b".
  std::string line;
  for (const char c : ad) {
    if (c == '\n') {
      line += "↵";
    } else if (c != '\r') {
      line += c;
    }
  }
  return line;
}

}  // namespace

// Two passes. First, each novel's sorted chapters are read once and fed to its own suggester. Then
// every novel's suggestions are merged by ad text, in first-seen order, before the strong flag and
// the sort.
LibraryScan ScanLibrary(const platform::NativePath& library, const Progress& progress, const std::atomic<bool>* stop) {
  LibraryScan scan;
  const std::vector<platform::NativePath> folders{library};
  chapters::NovelSearch search = chapters::FindNovels(folders, /*recursive=*/true);
  std::size_t total = 0;
  // Progress counts files, not the heading parts a one-file novel is split into.
  for (const chapters::Novel& novel : search.novels) total += novel.chapters.size();
  const std::uint64_t max_bytes = files::ChapterSizeLimit();
  // Per ad: chapters found, chapters of the novels it was suggested for, novels.
  std::map<std::string, AdEntry> merged;
  std::vector<std::string> order;
  std::size_t done = 0;
  std::string utf8;
  for (chapters::Novel& found : search.novels) {
    // A folder the search lists without chapters gets no row.
    if (found.chapters.empty()) continue;
    NovelRow novel;
    novel.folder = found.folder;
    novel.name = NovelName(library, found.folder);
    for (const chapters::ListedChapter& chapter : found.chapters) novel.chapters.push_back(chapter.native);
    std::sort(novel.chapters.begin(), novel.chapters.end());
    cli::AdSuggester suggester;
    // A novel held in a single file is cut at its headings, so the suggester sees parts as
    // chapters and can still find ads that recur.
    const bool one_file = novel.chapters.size() == 1;
    for (const std::string& path : novel.chapters) {
      // Checked before each chapter. A stopped scan returns only the novels already finished: the
      // current novel and every suggestion are dropped.
      if (stop != nullptr && stop->load()) {
        scan.stopped = true;
        return scan;
      }
      if (progress) progress(done, total, novel.name);
      ++done;
      if (!ReadForCounting(path, max_bytes, novel, utf8)) {
        // A chapter with no text still raises the suggester's chapter count, so shares stay
        // measured against every chapter. For a one-file novel nothing is counted.
        if (!one_file) suggester.StartChapter();  // it counts among the chapters all the same
        continue;
      }
      // Counted in the form the cleaning looks for ads in: the width forms of a line are one.
      utf8 = text::ToHalfWidthUtf8(utf8);
      if (one_file) {
        for (const std::string_view part : cli::SplitAtHeadings(utf8)) suggester.AddChapter(part);
      } else {
        suggester.AddChapter(utf8);
      }
    }
    for (const cli::AdSuggestion& suggestion : suggester.Suggestions()) {
      // The first novel to suggest an ad fixes its place in `order`; later novels only add to its
      // counts. For example, 20 of 25 chapters in one novel and 8 of 10 in another give 28 / 35 in
      // 2 novels.
      auto [it, added] = merged.try_emplace(suggestion.ad);
      if (added) {
        it->second.ad = suggestion.ad;
        order.push_back(suggestion.ad);
      }
      it->second.found += suggestion.chapters;
      // Only the chapters of novels that suggested the ad are added, so `of` is the denominator
      // the strong rule uses.
      it->second.of += suggester.chapter_count();
      ++it->second.novels;
    }
    // Counts files, so a one-file novel adds one here however many parts it had.
    scan.chapters += novel.chapters.size();
    scan.novels.push_back(std::move(novel));
  }
  // The last progress call carries an empty novel name, reporting done equal to total.
  if (progress) progress(done, total, {});
  for (const std::string& ad : order) {
    AdEntry entry = std::move(merged.at(ad));
    // For example, 28 of 35 chapters is strong (28 ≥ 3 and 28 ≥ 17.5). An ad in 2 of 3 chapters is
    // not, because it falls below the three-chapter minimum.
    entry.strong = entry.found >= kStrongMinChapters &&
                   static_cast<double>(entry.found) >= kStrongShare * static_cast<double>(entry.of);
    scan.suggestions.push_back(std::move(entry));
  }
  // Most chapters first; the order of the novels' own lists otherwise (stable).
  std::stable_sort(scan.suggestions.begin(), scan.suggestions.end(),
                   [](const AdEntry& a, const AdEntry& b) { return a.found > b.found; });
  return scan;
}

std::string AdRowText(const AdEntry& entry) {
  // Only text ads pass through OneLine; a pattern is shown after its prefix exactly as typed. For
  // example, found 23 of 28 appends "    23 / 28 章", and the novels suffix appears only from two
  // novels up.
  std::string text = entry.kind == text::AdKind::kPattern ? "模式：" + entry.ad : OneLine(entry.ad);
  text += "    " + std::to_string(entry.found) + " / " + std::to_string(entry.of) + " 章";
  if (entry.novels > 1) text += "（" + std::to_string(entry.novels) + " 部小说）";
  return text;
}

std::vector<std::string> NovelCells(const NovelRow& novel) {
  std::string encodings;
  // Encodings and attention notes are joined with their own separators. Counts of zero are left
  // out, so a novel with nothing to flag gets an empty fourth cell.
  for (const std::string& name : novel.encodings) encodings += (encodings.empty() ? "" : "、") + name;
  std::string attention;
  auto add = [&attention](std::size_t count, std::string_view what) {
    if (count == 0) return;
    attention += (attention.empty() ? "" : "，") + std::to_string(count) + " 章" + std::string(what);
  };
  add(novel.unclear, "编码不明");
  add(novel.not_text, "不是文本");
  add(novel.unreadable, "无法读取");
  return {novel.name, std::to_string(novel.chapters.size()), encodings, attention};
}

text::CleanSettings SettingsFor(const std::vector<AdEntry>& entries, const std::vector<bool>& ticked, text::Width width,
                                bool mark, bool delete_lines) {
  text::CleanSettings settings;
  settings.width = width;
  settings.mark = mark;
  // Marking wins over deleting lines: with mark set, lines are never deleted.
  settings.delete_lines = delete_lines && !mark;
  // Bounded by the shorter vector, so surplus ticks or entries are ignored. `ads` and `kinds` are
  // filled together, so index k matches in both.
  for (std::size_t i = 0; i < entries.size() && i < ticked.size(); ++i) {
    if (!ticked[i]) continue;
    settings.ads.push_back(entries[i].ad);
    settings.kinds.push_back(entries[i].kind);
  }
  return settings;
}

ChapterPaths AllChapters(const std::vector<NovelRow>& novels) {
  ChapterPaths all;
  // `novel_of` runs parallel to `paths`, holding the index into `novels` of each chapter's novel.
  for (std::size_t n = 0; n < novels.size(); ++n) {
    for (const std::string& path : novels[n].chapters) {
      all.paths.push_back(path);
      all.novel_of.push_back(n);
    }
  }
  return all;
}

AdCount CountAd(const std::vector<NovelRow>& novels, const AdEntry& entry, text::Width width) {
  const ChapterPaths all = AllChapters(novels);
  text::CleanSettings settings;
  settings.width = width;
  settings.ads = {entry.ad};
  settings.kinds = {entry.kind};
  AdCount count;
  // Unlike a suggestion's `of`, this denominator counts every chapter of every novel.
  count.of = all.paths.size();
  removal::BatchObserver observer;
  observer.on_outcome = [&](const removal::FileOutcome& outcome) {
    // A chapter counts once however many replacements the dry run would make in it.
    if (outcome.replacements > 0) ++count.found;
  };
  removal::BatchOptions options;
  options.dry_run = true;
  const removal::BatchReport report = removal::RunBatch(all.paths, settings, options, observer);
  count.busy_folder = report.busy_folder;
  return count;
}

Preview PreviewCleaning(const std::vector<NovelRow>& novels, const text::CleanSettings& settings,
                        const Progress& progress, std::size_t max_occurrences) {
  const ChapterPaths all = AllChapters(novels);
  Preview preview;
  // Holds one counter per ad of the settings, each counting chapters.
  preview.found.assign(settings.ads.size(), 0);
  std::vector<std::string> width_only;
  removal::BatchObserver observer;
  observer.on_progress = [&](std::size_t done, std::size_t total) {
    // The novel named is that of chapter index `done`; once `done` reaches the end there is none,
    // so the name is empty.
    if (progress) progress(done, total, done < all.novel_of.size() ? novels[all.novel_of[done]].name : std::string());
  };
  observer.on_preview = [&](const removal::PreviewedChapter& chapter) {
    const text::CleanDetails& details = chapter.details;
    // Unchanged chapters are skipped. A changed chapter with no ad found was changed by the width
    // conversion alone.
    if (details.result.text == chapter.original) return;
    const NovelRow& novel = novels[all.novel_of[chapter.index]];
    const std::string shown = ShownChapter(all.paths[chapter.index], novel);
    if (details.found.empty()) {
      ++preview.width_only;
      width_only.push_back(shown);
      return;
    }
    ++preview.chapters;
    // An ad counts once per chapter however often it occurs there; an ad index beyond the settings
    // is ignored.
    std::vector<bool> holds(settings.ads.size(), false);
    std::vector<cli::Occurrence> occurrences;
    for (const text::FoundAd& found : details.found) {
      occurrences.push_back({found.offset, found.length});
      if (found.ad < holds.size()) holds[found.ad] = true;
    }
    for (std::size_t k = 0; k < holds.size(); ++k) preview.found[k] += holds[k] ? 1 : 0;
    preview.occurrences += occurrences.size();
    // Totals always accumulate, but text is built only while fewer than `max_occurrences`
    // occurrences preceded this chapter. A chapter crossing the limit is therefore listed in full.
    if (preview.occurrences - occurrences.size() >= max_occurrences) return;
    // PreviewOccurrences is given the occurrences in text order.
    std::stable_sort(occurrences.begin(), occurrences.end(),
                     [](const cli::Occurrence& a, const cli::Occurrence& b) { return a.offset < b.offset; });
    text::CharWalk walk = encoding::TextEncodingOf(details.encoding);
    std::string_view converted = details.converted;
    std::string utf16_read;
    // Offsets point into the UTF-16 bytes. Each is remapped by converting the text before it
    // (after the mark) and taking that UTF-8 length; std::max keeps offsets inside the mark at
    // zero. The whole text is then converted and read as UTF-8.
    if (walk == text::CharWalk::kUtf16Le || walk == text::CharWalk::kUtf16Be) {
      // Its line breaks are no single bytes: previewed in its UTF-8 reading.
      const std::size_t bom = encoding::ByteOrderMark(details.encoding).size();
      auto read_up_to = [&](std::size_t offset) {
        std::string prefix;
        encoding::AppendAsUtf8(prefix, converted.substr(bom, std::max(offset, bom) - bom), walk);
        return prefix.size();
      };
      for (cli::Occurrence& occurrence : occurrences) {
        const std::size_t start = read_up_to(occurrence.offset);
        occurrence.length = read_up_to(occurrence.offset + occurrence.length) - start;
        occurrence.offset = start;
      }
      encoding::AppendAsUtf8(utf16_read, converted.substr(bom), walk);
      converted = utf16_read;
      walk = text::CharWalk::kUtf8;
    }
    preview.text += "【" + shown + "】\n";
    for (const cli::OccurrencePreview& line : cli::PreviewOccurrences(converted, walk, occurrences)) {
      preview.text += "  第 " + std::to_string(line.line) + " 行：";
      if (line.cut_before) preview.text += "…";
      preview.text += line.before;
      // The highlight offset is taken before the match is appended. It is relative to the text
      // without the head, and the head's length is added later.
      preview.highlights.push_back({preview.text.size(), line.match.size()});
      preview.text += line.match;
      preview.text += line.after;
      if (line.cut_after) preview.text += "…";
      preview.text += "\n";
    }
  };
  removal::BatchOptions options;
  options.dry_run = true;
  const removal::BatchReport report = removal::RunBatch(all.paths, settings, options, observer);
  preview.busy_folder = report.busy_folder;
  if (preview.occurrences > max_occurrences) {
    preview.text += "……还有 " + std::to_string(preview.occurrences - max_occurrences) + " 处没有列出。\n";
  }
  // The head can only be written after the run, once the totals are known. Because it is inserted
  // in front, every highlight shifts by its byte length.
  std::string head = "共 " + std::to_string(preview.occurrences) + " 处广告，在 " + std::to_string(preview.chapters) +
                     " 章中；只有全角/半角转换会改动的 " + std::to_string(preview.width_only) + " 章。\n\n";
  for (platform::Highlight& highlight : preview.highlights) highlight.offset += head.size();
  preview.text.insert(0, head);
  if (!width_only.empty()) {
    preview.text += "\n只有全角/半角转换会改动的章节：\n";
    // The width-only list is capped by the same limit as the occurrences, with "……" when more
    // exist.
    for (std::size_t i = 0; i < width_only.size() && i < max_occurrences; ++i)
      preview.text += "  " + width_only[i] + "\n";
    if (width_only.size() > max_occurrences) preview.text += "  ……\n";
  }
  return preview;
}

// Gives one Chinese phrase per status; the final return covers only a value outside the
// enumerators.
std::string_view ReasonText(removal::FileStatus status) {
  using removal::FileStatus;
  switch (status) {
    case FileStatus::kRewritten:
      return "已改写";
    case FileStatus::kUnchanged:
      return "无需改动";
    case FileStatus::kHoldsNul:
      return "含 NUL 字节，不是文本";
    case FileStatus::kUnreadable:
      return "无法读取";
    case FileStatus::kReadOnly:
      return "只读";
    case FileStatus::kWriteFailed:
      return "无法改写";
    case FileStatus::kTooLarge:
      return "文件太大";
    case FileStatus::kChanged:
      return "运行期间被其他程序改动";
    case FileStatus::kOutsideLink:
      return "链接指向小说目录之外";
    case FileStatus::kNotReached:
      return "已停止，未处理";
    case FileStatus::kMixedEncodings:
      return "编码混杂";
    case FileStatus::kPatternOverLimit:
      return "广告模式匹配太久";
    case FileStatus::kUnclearEncoding:
      return "编码不明（GBK 还是 Big5 分不清）";
  }
  return "未改写";
}

// Joins the novel's name with the file's last part, e.g. "a/b / ch1.txt".
std::string ShownChapter(const std::string& path, const NovelRow& novel) {
  return novel.name + " / " + ShownName(path);
}

std::string RunReport(const removal::BatchReport& report, const ChapterPaths& chapters,
                      const std::vector<NovelRow>& novels, const text::CleanSettings& settings,
                      std::size_t max_listed) {
  std::string text = report.stopped ? "清理已停止。\n" : "清理完成。\n";
  text += "已改写 " + std::to_string(report.rewritten) + " 章（共 " + std::to_string(report.replacements) +
          " 处），无需改动 " + std::to_string(report.unchanged) + " 章";
  if (report.not_reached > 0) text += "，停止后未处理 " + std::to_string(report.not_reached) + " 章";
  text += "。\n";
  std::vector<std::string> left;
  // Rewritten, unchanged and not-reached chapters are summed above. Every other outcome is listed
  // with its reason, and `outcome.index` must index the same `chapters` the run was given.
  for (const removal::FileOutcome& outcome : report.outcomes) {
    if (outcome.status == removal::FileStatus::kRewritten || outcome.status == removal::FileStatus::kUnchanged ||
        outcome.status == removal::FileStatus::kNotReached) {
      continue;
    }
    left.push_back(ShownChapter(chapters.paths[outcome.index], novels[chapters.novel_of[outcome.index]]) + "（" +
                   std::string(ReasonText(outcome.status)) + "）");
  }
  if (!left.empty()) {
    text += "\n以下 " + std::to_string(left.size()) + " 章未改写，原内容保持不变：\n";
    for (std::size_t i = 0; i < left.size() && i < max_listed; ++i) text += "  " + left[i] + "\n";
    if (left.size() > max_listed) text += "  ……\n";
  }
  // The ads found nowhere are shown only for a finished run; a stopped run did not see every
  // chapter.
  if (!report.stopped) {
    std::string nowhere;
    for (std::size_t k = 0; k < report.found_per_ad.size() && k < settings.ads.size(); ++k) {
      if (report.found_per_ad[k] != 0) continue;
      const bool pattern = k < settings.kinds.size() && settings.kinds[k] == text::AdKind::kPattern;
      nowhere += "  " + (pattern ? "模式：" + settings.ads[k] : OneLine(settings.ads[k])) + "\n";
    }
    if (!nowhere.empty()) text += "\n这些广告哪一章都没有找到：\n" + nowhere;
  }
  for (const std::string& leftover : report.removed_leftovers) {
    text += "\n已删除上次中断的清理留下的 " + encoding::DisplayPath(leftover);
  }
  // The note about the backup folder and undo is added only when at least one chapter was
  // rewritten.
  if (report.rewritten > 0) {
    text +=
        "\n旧章节保存在每部小说的 " + std::string(files::kBackupFolderName) + " 文件夹中，“撤销上次清理”可以放回。\n";
  }
  return text;
}

std::string UndoReasonText(std::string_view why) {
  struct Known {
    std::string_view english;
    std::string_view chinese;
  };
  static constexpr Known kKnown[] = {
      {"changed after the run", "清理后又被改动过，放回会丢掉这些改动"},
      {"deleted after the run", "清理后被删除了"},
      {"no longer a file", "已不再是文件"},
      {"changed during the undo", "撤销期间被改动"},
      {"cannot look at", "无法查看"},
      {"not one this program wrote", "备份清单不是本程序写的"},
      {"its old content is not in", "旧内容已不在备份中，它仍是清理写下的内容"},
  };
  // Entries are tried in table order. An exact match gives the Chinese alone; a reason containing
  // an entry's English gives the Chinese followed by the full English in brackets; an unknown
  // reason gives only the English in brackets.
  for (const Known& known : kKnown) {
    if (why == known.english) return std::string(known.chinese);
    if (why.find(known.english) != std::string_view::npos)
      return std::string(known.chinese) + "（" + std::string(why) + "）";
  }
  return "（" + std::string(why) + "）";
}

}  // namespace velmora::library
