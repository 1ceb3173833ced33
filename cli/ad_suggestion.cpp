// SPDX-License-Identifier: MIT
#include "cli/ad_suggestion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "encoding/utf8.h"
#include "platform/code_page.h"

namespace velmora::cli {
namespace {

using encoding::DecodeUtf8;

// The length of the whitespace character at text[pos], or 0.
std::size_t WhitespaceAt(std::string_view text, std::size_t pos) {
  const char c = text[pos];
  if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') return 1;
  const std::string_view rest = text.substr(pos);
  if (rest.starts_with("\xE3\x80\x80") || rest.starts_with("\xEF\xBB\xBF")) return 3;  // U+3000, U+FEFF
  if (rest.starts_with("\xC2\xA0")) return 2;                                          // U+00A0
  return 0;
}

// The length of the whitespace character that ends text[..end), or 0.
std::size_t WhitespaceBefore(std::string_view text, std::size_t end) {
  const char c = text[end - 1];
  if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') return 1;
  const std::string_view head = text.substr(0, end);
  if (head.ends_with("\xE3\x80\x80") || head.ends_with("\xEF\xBB\xBF")) return 3;
  if (head.ends_with("\xC2\xA0")) return 2;
  return 0;
}

bool IsContent(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return platform::IsLetterOrDigit(c);
}

bool IsSpace(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000 || c == 0xA0; }

bool IsNumeral(char32_t c) {
  static constexpr std::u32string_view kChinese = U"〇零一二三四五六七八九十百千万两壹贰叁肆伍陆柒捌玖拾佰仟";
  return (c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19) || kChinese.find(c) != std::u32string_view::npos;
}

bool IsRomanNumeral(char32_t c) { return std::u32string_view(U"ivxlcdmIVXLCDM").find(c) != std::u32string_view::npos; }

std::u32string Characters(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) out.push_back(DecodeUtf8(utf8, pos));
  return out;
}

char32_t Lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool IsAsciiLetterOrDigit(char32_t c) { return c < 0x80 && IsContent(c); }

// Whether what follows a heading's number is a site's line rather than a chapter's title: a
// web address ("www.xs12.com", "xs12。com", "http") or the words of a site's list of chapters.
bool HoldsSiteMark(std::u32string_view rest) {
  static constexpr std::array<std::u32string_view, 8> kSiteWords = {U"最新章节", U"无弹窗", U"全文阅读", U"免费阅读",
                                                                    U"首发",     U"www",    U"http",     U"手机阅读"};
  std::u32string lower;
  for (char32_t c : rest) lower.push_back(Lower(c));
  for (std::u32string_view word : kSiteWords) {
    if (lower.find(word) != std::u32string::npos) return true;
  }
  // A domain: letters or digits, a dot (any width, or the ideographic full stop), then two
  // or more ASCII letters.
  for (std::size_t i = 1; i + 2 < lower.size(); ++i) {
    const char32_t dot = lower[i];
    if (dot != '.' && dot != 0xFF0E && dot != 0x3002) continue;
    if (!IsAsciiLetterOrDigit(lower[i - 1])) continue;
    std::size_t letters = 0;
    while (i + 1 + letters < lower.size() && lower[i + 1 + letters] >= 'a' && lower[i + 1 + letters] <= 'z') ++letters;
    if (letters >= 2) return true;
  }
  return false;
}

// 第X章 and its kin (also after "正文"), or Chapter N, at the start of the line; not one
// that names a site ("第12章 最新章节 www.xs12.com"), which is an ad in a heading's dress.
bool IsHeading(std::u32string_view line) {
  std::size_t i = 0;
  auto skip_spaces = [&] {
    while (i < line.size() && IsSpace(line[i])) ++i;
  };
  if (line.starts_with(U"正文")) {
    i = 2;
    skip_spaces();
  }
  if (i < line.size() && line[i] == U'第') {
    ++i;
    skip_spaces();
    const std::size_t numerals = i;
    while (i < line.size() && IsNumeral(line[i])) ++i;
    if (i == numerals) return false;
    skip_spaces();
    return i < line.size() && std::u32string_view(U"章节回卷集部篇").find(line[i]) != std::u32string_view::npos &&
           !HoldsSiteMark(line.substr(i + 1));
  }
  static constexpr std::u32string_view kChapter = U"chapter";
  if (line.size() < kChapter.size()) return false;
  for (std::size_t k = 0; k < kChapter.size(); ++k) {
    if (Lower(line[k]) != kChapter[k]) return false;
  }
  i = kChapter.size();
  while (i < line.size() && (IsSpace(line[i]) || line[i] == '.')) ++i;
  const std::size_t number = i;
  const bool arabic = i < line.size() && line[i] >= '0' && line[i] <= '9';
  while (i < line.size() && (arabic ? (line[i] >= '0' && line[i] <= '9') : IsRomanNumeral(line[i]))) ++i;
  // "Chapter 12", "CHAPTER XII: ...", but not "Chapters" or "Chapter climax".
  return i > number && (i == line.size() || !IsContent(line[i])) && !HoldsSiteMark(line.substr(i));
}

// Chapter-end markers, by their letters, digits and ideographs alone (ASCII in lower case).
constexpr std::array<std::u32string_view, 22> kChapterEndMarkers = {
    U"本章完", U"本章结束", U"本章终", U"本节完",       U"本回完",        U"本卷完", U"本卷终", U"全文完",
    U"全书完", U"正文完",   U"全剧终", U"未完待续",     U"待续",          U"完",     U"终",     U"大结局",
    U"完结",   U"end",      U"theend", U"endofchapter", U"tobecontinued", U"tbc"};

std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

std::uint64_t HashBytes(std::string_view text) {
  std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ text.size();
  const char* p = text.data();
  std::size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    hash = (hash ^ word) * 0x9FB21C651E98DF25ull;
    hash ^= hash >> 29;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, p, n);
  return Mix(hash ^ tail);
}

// A slot of the line table: the line's id + 1 (0 when free) and the hash's high half, so
// that most mismatches are seen without reading the line.
std::uint64_t Slot(std::uint32_t id, std::uint64_t hash) { return (hash & 0xFFFFFFFF00000000ull) | (id + 1); }

struct PairKey {
  std::uint32_t first, joint, second;
  bool operator==(const PairKey&) const = default;
};
struct PairKeyHash {
  std::size_t operator()(const PairKey& key) const {
    return Mix((std::uint64_t{key.first} << 32 | key.second) ^ (std::uint64_t{key.joint} * 0x9E3779B97F4A7C15ull));
  }
};
struct PairCount {
  std::uint32_t chapters = 0;
  std::uint32_t last_chapter = 0;
};

}  // namespace

std::string_view TrimLine(std::string_view line) {
  std::size_t start = 0, end = line.size();
  while (start < end) {
    const std::size_t length = WhitespaceAt(line, start);
    if (length == 0) break;
    start += length;
  }
  while (end > start) {
    const std::size_t length = WhitespaceBefore(line, end);
    if (length == 0 || end - length < start) break;
    end -= length;
  }
  return line.substr(start, end - start);
}

LineKind ClassifyLine(std::string_view line) {
  line = TrimLine(line);
  if (line.empty()) return LineKind::kEmpty;
  const std::u32string characters = Characters(line);
  std::u32string content;
  for (char32_t c : characters) {
    if (IsContent(c)) content.push_back(Lower(c));
  }
  if (content.empty()) return LineKind::kNoContent;
  if (IsHeading(characters) || content == U"正文") return LineKind::kHeading;
  if (std::find(kChapterEndMarkers.begin(), kChapterEndMarkers.end(), content) != kChapterEndMarkers.end()) {
    return LineKind::kChapterEnd;
  }
  if (content.size() < 2) return LineKind::kTooShort;
  return LineKind::kCandidate;
}

void AdSuggester::Grow() {
  const std::size_t capacity = std::max<std::size_t>(1024, slots_.size() * 2);
  slots_.assign(capacity, 0);
  const std::size_t mask = capacity - 1;
  for (std::uint32_t id = 0; id < lines_.size(); ++id) {
    std::size_t slot = lines_[id].hash & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = Slot(id, lines_[id].hash);
  }
}

const char* AdSuggester::Store(std::string_view text) {
  constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  if (text.size() > kBlockBytes / 4) {  // a long line gets a block of its own
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
    std::memcpy(blocks_.back().get(), text.data(), text.size());
    return blocks_.back().get();
  }
  if (text.size() > block_free_) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
    block_at_ = blocks_.back().get();
    block_free_ = kBlockBytes;
  }
  char* const at = block_at_;
  std::memcpy(at, text.data(), text.size());
  block_at_ += text.size();
  block_free_ -= text.size();
  return at;
}

std::uint32_t AdSuggester::Intern(std::string_view text, std::uint64_t hash) {
  if ((lines_.size() + 1) * 2 > slots_.size()) Grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint64_t entry = slots_[slot];
    if (entry == 0) {
      // Its text is kept once it is met in a second chapter: most lines of a novel are met
      // once, and a line of one chapter is never suggested.
      const auto id = static_cast<std::uint32_t>(lines_.size());
      lines_.push_back({hash, nullptr, static_cast<std::uint32_t>(text.size()), 0, 0});
      slots_[slot] = Slot(id, hash);
      return id;
    }
    if ((entry ^ hash) >> 32 != 0) continue;
    const std::uint32_t id = static_cast<std::uint32_t>(entry) - 1;
    const Line& line = lines_[id];
    // A line is told by its 64-bit hash and length alone, as one whose text is not kept yet
    // must be: among the ten million distinct lines of a large library, two agree in both in
    // about one library of 400,000. Comparing the kept texts as well took a sixth of the
    // time on a novel whose lines recur.
    if (line.hash == hash && line.length == text.size()) return id;
  }
}

std::uint32_t AdSuggester::InternJoint(std::string_view raw) {
  joint_buffer_.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;  // CR LF as LF
    joint_buffer_.push_back(raw[i]);
  }
  // Within a novel nearly every joint is the same one.
  if (!joints_.empty() && joints_.back() == joint_buffer_) return static_cast<std::uint32_t>(joints_.size() - 1);
  const auto [it, inserted] = joint_ids_.try_emplace(joint_buffer_, static_cast<std::uint32_t>(joints_.size()));
  if (inserted) joints_.push_back(joint_buffer_);
  return it->second;
}

void AdSuggester::StartChapter() {
  chapter_starts_.push_back(steps_.size());
  line_met_ = false;
  pending_joint_.clear();
}

void AdSuggester::AddLines(std::string_view utf8) {
  if (chapter_starts_.empty()) StartChapter();
  // The lines go in batches: first each one's hash, with its slot of the table asked for
  // ahead, then each is counted. The table outgrows the caches on a long novel, and waiting
  // for one slot at a time was most of the counting.
  constexpr std::size_t kBatch = 16;
  std::array<std::string_view, kBatch> batch;
  std::array<std::uint64_t, kBatch> hashes;
  std::size_t previous_end = 0;  // where the joint to the next line starts in `utf8`
  for (std::size_t start = 0; start < utf8.size();) {
    std::size_t count = 0;
    for (; count < kBatch && start < utf8.size();) {
      std::size_t end = utf8.find('\n', start);
      if (end == std::string_view::npos) end = utf8.size();
      const std::string_view trimmed = TrimLine(utf8.substr(start, end - start));
      start = end + 1;
      if (trimmed.empty()) continue;
      batch[count] = trimmed;
      hashes[count] = HashBytes(trimmed);
      if (!slots_.empty()) __builtin_prefetch(&slots_[hashes[count] & (slots_.size() - 1)]);
      ++count;
    }
    for (std::size_t k = 0; k < count; ++k) previous_end = CountLine(utf8, batch[k], hashes[k], previous_end);
  }
  if (line_met_) pending_joint_ += utf8.substr(previous_end);
}

std::size_t AdSuggester::CountLine(std::string_view utf8, std::string_view trimmed, std::uint64_t hash,
                                   std::size_t previous_end) {
  const auto chapter = static_cast<std::uint32_t>(chapter_starts_.size());
  const std::uint32_t id = Intern(trimmed, hash);
  Line& line = lines_[id];
  if (line.last_chapter != chapter) {
    line.last_chapter = chapter;
    ++line.chapters;
    if (line.text == nullptr && line.chapters >= 2) line.text = Store(trimmed);
  }
  const auto trimmed_start = static_cast<std::size_t>(trimmed.data() - utf8.data());
  const std::string_view before = utf8.substr(previous_end, trimmed_start - previous_end);
  std::uint32_t joint = kNoJoint;
  if (line_met_ && pending_joint_.empty()) {
    joint = InternJoint(before);
  } else if (line_met_) {
    pending_joint_ += before;
    joint = InternJoint(pending_joint_);
  }
  line_met_ = true;
  pending_joint_.clear();
  steps_.push_back({id, joint});
  return trimmed_start + trimmed.size();
}

std::vector<AdSuggestion> AdSuggester::Suggestions(const SuggestOptions& options) const {
  const std::size_t total = chapter_count();
  if (total < 2) return {};
  const double share = std::clamp(options.min_share, 0.0, 1.0);
  const auto least = std::max<std::uint32_t>(2, static_cast<std::uint32_t>(std::ceil(share * total - 1e-9)));

  std::vector<bool> candidate(lines_.size(), false);
  for (std::uint32_t id = 0; id < lines_.size(); ++id) {
    candidate[id] = lines_[id].chapters >= least && ClassifyLine(LineText(id)) == LineKind::kCandidate;
  }

  std::unordered_map<PairKey, PairCount, PairKeyHash> pairs;
  for (std::size_t c = 0; c < total; ++c) {
    const std::size_t begin = chapter_starts_[c];
    const std::size_t end = c + 1 < total ? chapter_starts_[c + 1] : steps_.size();
    for (std::size_t i = begin + 1; i < end; ++i) {
      const Step& step = steps_[i];
      const std::uint32_t previous = steps_[i - 1].line;
      if (!candidate[previous] || !candidate[step.line] || previous == step.line) continue;
      PairCount& count = pairs[{previous, step.joint, step.line}];
      if (count.last_chapter != c + 1) {
        count.last_chapter = static_cast<std::uint32_t>(c + 1);
        ++count.chapters;
      }
    }
  }

  struct Item {
    std::uint32_t rank;  // the chapters of the more frequent line, for a pair
    bool pair;
    std::uint32_t chapters;
    std::string ad;
  };
  auto before = [](const Item& a, const Item& b) {
    if (a.rank != b.rank) return a.rank > b.rank;
    if (a.pair != b.pair) return a.pair;
    if (a.chapters != b.chapters) return a.chapters > b.chapters;
    if (a.ad.size() != b.ad.size()) return a.ad.size() > b.ad.size();
    return a.ad < b.ad;
  };

  // Pairs whose lines mostly come together, the most frequent first; a line joins one.
  std::vector<std::pair<PairKey, std::uint32_t>> strong;
  for (const auto& [key, count] : pairs) {
    const std::uint32_t more = std::max(lines_[key.first].chapters, lines_[key.second].chapters);
    if (count.chapters >= least && std::uint64_t{count.chapters} * 5 >= std::uint64_t{more} * 4) {
      strong.emplace_back(key, count.chapters);
    }
  }
  std::vector<Item> items;
  std::vector<Item> strong_items;
  for (const auto& [key, chapters] : strong) {
    std::string ad(LineText(key.first));
    ad += joints_[key.joint];
    ad += LineText(key.second);
    strong_items.push_back(
        {std::max(lines_[key.first].chapters, lines_[key.second].chapters), true, chapters, std::move(ad)});
  }
  std::vector<std::size_t> order(strong.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (strong[a].second != strong[b].second) return strong[a].second > strong[b].second;
    return before(strong_items[a], strong_items[b]);
  });
  std::vector<std::uint32_t> paired_in(lines_.size(), 0);  // the chapters of a line's pair
  for (std::size_t i : order) {
    const PairKey& key = strong[i].first;
    if (paired_in[key.first] != 0 || paired_in[key.second] != 0) continue;
    paired_in[key.first] = paired_in[key.second] = strong[i].second;
    items.push_back(std::move(strong_items[i]));
  }

  for (std::uint32_t id = 0; id < lines_.size(); ++id) {
    if (!candidate[id] || lines_[id].chapters <= paired_in[id]) continue;
    items.push_back({lines_[id].chapters, false, lines_[id].chapters, std::string(LineText(id))});
  }
  std::sort(items.begin(), items.end(), before);
  if (items.size() > options.max_suggestions) items.resize(options.max_suggestions);

  std::vector<AdSuggestion> suggestions;
  suggestions.reserve(items.size());
  for (Item& item : items) suggestions.push_back({std::move(item.ad), item.pair ? 2u : 1u, item.chapters});
  return suggestions;
}

std::vector<AdSuggestion> SuggestAds(std::span<const std::string_view> chapters, const SuggestOptions& options) {
  AdSuggester suggester;
  for (std::string_view chapter : chapters) suggester.AddChapter(chapter);
  return suggester.Suggestions(options);
}

std::vector<std::string_view> SplitAtHeadings(std::string_view utf8) {
  std::vector<std::size_t> starts{0};  // of the pieces: the text's start, then each heading but the first
  bool first = true;
  for (std::size_t line = 0; line < utf8.size();) {
    std::size_t end = utf8.find('\n', line);
    if (end == std::string_view::npos) end = utf8.size();
    if (ClassifyLine(utf8.substr(line, end - line)) == LineKind::kHeading) {
      // What comes before the first heading (a title, a preface) goes with the first chapter.
      if (!first) starts.push_back(line);
      first = false;
    }
    line = end + 1;
  }
  std::vector<std::string_view> pieces;
  starts.push_back(utf8.size());
  for (std::size_t i = 0; i + 1 < starts.size(); ++i)
    pieces.push_back(utf8.substr(starts[i], starts[i + 1] - starts[i]));
  return pieces;
}

}  // namespace velmora::cli
