// SPDX-License-Identifier: MIT
// How well the encoding detection does on real-looking chapters: GBK texts of one to ten
// characters, the sample novel in both encodings, and damaged or spliced variants of it;
// natural simplified and traditional prose in GBK and Big5.
// Each row counts its cases by the encoding chosen; the whole table is printed, so that a
// change of the rule shows what it costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/characters.h"
#include "encoding/utf8.h"
#include "platform/code_page.h"
#include "tests/support/temp_dir.h"
#include "text/chapter_cleaner.h"

namespace velmora::encoding {
namespace {

// Chapters detected as UTF-8 are cleaned too: their damaged bytes must pass both conversions.
using text::ChapterCleaner;
using text::Width;

// GBK byte forms of the characters used below.
constexpr std::string_view kDiYiZhang = "\xB5\xDA\xD2\xBB\xD5\xC2";  // 第一章
constexpr std::string_view kFullStop = "\xA1\xA3";                   // 。

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out.append(part);
  return out;
}

TEST(DetectEncoding, Cases) {
  // 第一章　灯塔 in UTF-8: six three-byte sequences.
  const std::string title = "\xE7\xAC\xAC\xE4\xB8\x80\xE7\xAB\xA0\xE3\x80\x80\xE7\x81\xAF\xE5\xA1\x94";
  // 林舟笑了。 in GBK.
  const std::string gbk_line = "\xC1\xD6\xD6\xDB\xD0\xA6\xC1\xCB\xA1\xA3";
  struct Row {
    const char* name;
    std::string bytes;
    ChapterEncoding expected;
  };
  const std::vector<Row> rows = {
      {"empty", "", ChapterEncoding::kGbk},
      {"plain ASCII", "chapter one\r\n", ChapterEncoding::kGbk},
      {"GBK hanzi", Cat({kDiYiZhang, kFullStop}), ChapterEncoding::kGbk},
      {"GBK that is well-formed UTF-8 of two-byte sequences (谢谢)", "\xD0\xBB\xD0\xBB", ChapterEncoding::kGbk},
      // One pair, a rare character in GBK and in Big5: no telling which.
      {"two-byte sequences only (café)", "caf\xC3\xA9", ChapterEncoding::kUnclear},
      {"four-byte sequence only", "\xF0\x9F\x98\x80", ChapterEncoding::kGbk},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "abc",
       ChapterEncoding::kUtf8WithBom},
      {"byte-order mark alone", "\xEF\xBB\xBF", ChapterEncoding::kUtf8WithBom},
      {"byte-order mark and two-byte sequences", "\xEF\xBB\xBF\xC3\xA9", ChapterEncoding::kUtf8WithBom},
      {"UTF-8 hanzi", "\xE7\xAC\xAC\xE4\xB8\x80\xE7\xAB\xA0", ChapterEncoding::kUtf8},
      {"UTF-8 after a long ASCII run", std::string(37, 'a') + "\xE4\xB8\xAD", ChapterEncoding::kUtf8},
      {"overlong slash", "\xC0\xAF", ChapterEncoding::kUnclear},
      {"overlong three-byte", "\xE0\x80\xAF", ChapterEncoding::kGbk},
      {"surrogate", "\xED\xA0\x80", ChapterEncoding::kGbk},
      {"above U+10FFFF", "\xF4\x90\x80\x80", ChapterEncoding::kUnclear},
      {"ASCII cut at the end", "abc\xE4\xB8", ChapterEncoding::kUnclear},
      {"stray continuation byte after ASCII", "a\x80", ChapterEncoding::kGbk},
      {"UTF-8 whose last character is cut", title + "\xE7\x81", ChapterEncoding::kUtf8},
      {"UTF-8 cut after a line break", title + "\r\n\xE7", ChapterEncoding::kUtf8},
      {"one stray byte between hanzi", title + "\xB5" + title, ChapterEncoding::kUtf8},
      {"a stray byte after a mark", "\xEF\xBB\xBF" + title + "\xFF" + title, ChapterEncoding::kUtf8WithBom},
      {"too short to tell a cut from GBK", "\xE4\xB8\xAD\xE6\x96", ChapterEncoding::kUnclear},
      {"a stray byte next to printable ASCII", title + "A\x80" + title, ChapterEncoding::kMixed},
      {"a stray byte next to a two-byte sequence", title + "\xC3\xA9\x80" + title, ChapterEncoding::kMixed},
      {"a GBK line in UTF-8", title + "\r\n" + gbk_line + "\r\n" + title, ChapterEncoding::kMixed},
      {"a UTF-8 line in GBK", gbk_line + "\r\n" + title + "\r\n" + gbk_line, ChapterEncoding::kMixed},
      {"GBK after a mark", "\xEF\xBB\xBF" + gbk_line, ChapterEncoding::kMixed},
      // 锟斤拷 (EF BF BD EF BF BD) is well-formed UTF-8 of U+FFFD, but no run of hanzi.
      {"GBK with 锟斤拷锟斤拷", gbk_line + "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" + gbk_line,
       ChapterEncoding::kGbk},
      {"UTF-16LE",
       std::string("\xFF\xFE"
                   "a\0",
                   4),
       ChapterEncoding::kUtf16Le},
      {"UTF-16BE", std::string("\xFE\xFF\0a", 4), ChapterEncoding::kUtf16Be},
      {"a UTF-16 mark alone, and one with an odd byte", "\xFF\xFE", ChapterEncoding::kUtf16Le},
      {"a UTF-16BE mark and an odd byte",
       "\xFE\xFF"
       "a",
       ChapterEncoding::kUtf16Be},
      // 他說：「這是什麼？」 in Big5.
      {"Big5 hanzi and punctuation", "\xA5\x4C\xBB\xA1\xA1\x47\xA1\x75\xB3\x6F\xAC\x4F\xA4\xB0\xBB\xF2\xA1\x48\xA1\x76",
       ChapterEncoding::kBig5},
      // GB18030's four-byte sequences are no Big5: a digit is never a second byte there.
      {"GBK with a four-byte sequence", Cat({gbk_line, "\x81\x30\x81\x30"}), ChapterEncoding::kGbk},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DetectEncoding(row.bytes), row.expected);
  }
}

// The run of hanzi that makes GBK text mixed is looked for by blocks in long text: a run of
// three is found wherever it lies, a run of two is not enough, and one cut short is none.
TEST(DetectEncoding, HanziRunInGbkAtEveryOffset) {
  const std::string gbk(150, '\xB5');                                // GBK-looking bytes, ill-formed in UTF-8
  const std::string three = "\xE7\x81\xAF\xE5\xA1\x94\xE3\x80\x82";  // 灯塔。
  const std::string two = three.substr(0, 6);
  for (std::size_t offset = 0; offset <= 140; ++offset) {
    SCOPED_TRACE(offset);
    const std::string before = "\xB5\xDA" + gbk.substr(0, offset);
    const std::string after = "\xDA" + gbk;  // no continuation byte right after the run
    EXPECT_EQ(DetectEncoding(before + three + after), ChapterEncoding::kMixed);
    EXPECT_EQ(DetectEncoding(before + two + after), ChapterEncoding::kGbk);
    EXPECT_EQ(DetectEncoding(before + three.substr(0, 8) + after), ChapterEncoding::kGbk);
    EXPECT_EQ(DetectEncoding(before + two + "a" + three.substr(6) + after), ChapterEncoding::kGbk);
  }
}

TEST(ChooseEncoding, Cases) {
  struct Row {
    const char* name;
    Utf8Evidence evidence;
    ChapterEncoding expected;
  };
  auto evidence = [](std::size_t wide, std::size_t spots, bool enclosed, bool run, bool mark = false) {
    Utf8Evidence e;
    e.byte_order_mark = mark;
    e.any_high = true;
    e.wide = wide;
    e.spots = spots;
    e.spots_enclosed = enclosed;
    e.hanzi_run = run;
    return e;
  };
  const std::vector<Row> rows = {
      {"no high byte", Utf8Evidence{}, ChapterEncoding::kGbk},
      {"no high byte after a mark", Utf8Evidence{.byte_order_mark = true}, ChapterEncoding::kUtf8WithBom},
      {"well-formed without three-byte sequences", evidence(0, 0, true, false), ChapterEncoding::kGbk},
      {"well-formed with one", evidence(1, 0, true, false), ChapterEncoding::kUtf8},
      {"four per spot, enclosed", evidence(8, 2, true, true), ChapterEncoding::kUtf8},
      {"fewer than four per spot", evidence(7, 2, true, true), ChapterEncoding::kMixed},
      {"fewer than four per spot, no run", evidence(3, 1, true, false), ChapterEncoding::kGbk},
      {"a spot not enclosed", evidence(1000, 1, false, true), ChapterEncoding::kMixed},
      {"a spot not enclosed, no run", evidence(1000, 1, false, false), ChapterEncoding::kGbk},
      {"a spot not enclosed after a mark", evidence(0, 1, false, false, true), ChapterEncoding::kMixed},
      {"enclosed after a mark", evidence(4, 1, true, false, true), ChapterEncoding::kUtf8WithBom},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ChooseEncoding(row.evidence), row.expected);
  }
}

// Common characters of Chinese novels, most frequent first.
constexpr std::string_view kCommonHanzi =
    "的一是不了人我在有他这中大来上个国到说们为子和你地出道也时年得就那要下以生会自着去之过家学对可她里后小么心多"
    "天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头面公同三已老从动两长知民样现分将外但"
    "身些与高意进把法此实回二理美点月明其种声全工己话儿者向情部正名定女问力机给等几很业最间新什打便位因重被走电四"
    "第门相次东政海口使教西再平真听世气信北少关并内加化由却代军产入先山五太水万市眼体别处总才场师书比住员九笑性"
    "通目华报立马命张活难神数件安表原车白应路期叫死常提感金何更反合放做系计或司利受光王果亲界及今京务制解各任至"
    "清物台象记边共风战干接它许八特觉望直服毛林题建南度统色字请交爱让认算论百吃义科怎元社术结六功指思非流每青管"
    "夫连远资队跟带花快条院变联言权往展该领传近留红治决周保达办运武半候七必城父强步完革深区即求品士转量空甚众技"
    "轻程告江语英基派满式李息写呢识极令黄德收脸钱党倒未持取设始版双历越史商千片容研像找友孩站广改议形委早房音火"
    "际则首单据导影失拿网香似斯专石若兵弟谁校读志飞观争究包组造落视济喜离虽坏兴切图致列较够格况压推谈须且顿舟灯"
    "塔港熄镇雾渔船码店碗板娘背旧纸卷楚窗浓隐守伯岁耳朵灵钥匙握摇夜散爬旋梯级锁盏封句亮谢哥姐妹爸妈吗吧啊呀哦嗯";
// Punctuation a novel uses, and the ASCII that turns up in one.
constexpr std::string_view kPunctuation = "，。！？“”：；、…—《》（）";
constexpr std::string_view kAscii = "0123456789abcXYZ ";

std::vector<std::string> SplitUtf8(std::string_view text) {
  std::vector<std::string> characters;
  const auto* const begin = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = NextUtf8Unit(begin + i, begin + text.size()).length;
    characters.emplace_back(text.substr(i, length));
    i += length;
  }
  return characters;
}

std::string ToGbk(std::string_view utf8) {
  const std::optional<std::string> gbk = platform::Utf8ToGbkExact(utf8);
  EXPECT_TRUE(gbk.has_value()) << utf8;
  return gbk.value_or(std::string());
}

// Every hanzi of GB2312 (leads 0xB0-0xF7), as UTF-8.
std::vector<std::string> AllGb2312Hanzi() {
  std::vector<std::string> hanzi;
  for (int lead = 0xB0; lead <= 0xF7; ++lead) {
    for (int trail = 0xA1; trail <= 0xFE; ++trail) {
      const std::string gbk = {static_cast<char>(lead), static_cast<char>(trail)};
      const std::string utf8 = platform::GbkToUtf8(gbk);
      // The five codes after 0xD7F9 are private-use characters in the Windows table.
      const auto first = static_cast<unsigned char>(utf8.empty() ? 0 : utf8[0]);
      if (platform::Utf8ToGbkExact(utf8) == gbk && first >= 0xE4 && first <= 0xE9) hanzi.push_back(utf8);
    }
  }
  return hanzi;
}

// Texts drawn from a pool with a fixed seed (mt19937 gives the same numbers everywhere).
class TextSource {
 public:
  explicit TextSource(std::uint32_t seed) : rng_(seed) {}

  // `length` characters: hanzi from `pool`, with punctuation and ASCII among them when asked.
  std::string Utf8Text(std::size_t length, const std::vector<std::string>& pool, bool mixed = true) {
    static const std::vector<std::string> punctuation = SplitUtf8(kPunctuation);
    static const std::vector<std::string> ascii = SplitUtf8(kAscii);
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      const std::uint32_t roll = rng_() % 100;
      if (mixed && roll < 12) {
        text += Pick(punctuation);
      } else if (mixed && roll < 15) {
        text += Pick(ascii);
      } else {
        text += Pick(pool);
      }
    }
    return text;
  }
  std::size_t Below(std::size_t n) { return rng_() % n; }
  const std::string& Pick(const std::vector<std::string>& pool) { return pool[Below(pool.size())]; }

 private:
  std::mt19937 rng_;
};

struct Tally {
  std::size_t total = 0;
  std::size_t right = 0;
  std::map<ChapterEncoding, std::size_t> by_encoding;
};

const char* Name(ChapterEncoding encoding) {
  switch (encoding) {
    case ChapterEncoding::kGbk:
      return "GBK";
    case ChapterEncoding::kUtf8:
      return "UTF-8";
    case ChapterEncoding::kUtf8WithBom:
      return "UTF-8+BOM";
    case ChapterEncoding::kMixed:
      return "mixed";
    case ChapterEncoding::kBig5:
      return "Big5";
    case ChapterEncoding::kUtf16Le:
      return "UTF-16LE";
    case ChapterEncoding::kUtf16Be:
      return "UTF-16BE";
    case ChapterEncoding::kUnclear:
      return "unclear";
  }
  return "?";
}

class EncodingTable : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    std::printf("\n%-62s %8s %8s  outcomes\n", "chapters", "cases", "right");
    for (const auto& [name, tally] : rows_) {
      std::string outcomes;
      for (const auto& [encoding, count] : tally.by_encoding) {
        outcomes += std::string(Name(encoding)) + " " + std::to_string(count) + "  ";
      }
      std::printf("%-62s %8zu %8zu  %s\n", name.c_str(), tally.total, tally.right, outcomes.c_str());
    }
    rows_.clear();
  }

  // Counts one case of row `name`; `right` tells whether the encoding chosen is one allowed.
  static ChapterEncoding Count(const std::string& name, std::string_view bytes,
                               const std::function<bool(ChapterEncoding)>& right) {
    const ChapterEncoding encoding = DetectEncoding(bytes);
    Tally& tally = Row(name);
    ++tally.total;
    tally.right += right(encoding) ? 1 : 0;
    ++tally.by_encoding[encoding];
    return encoding;
  }
  static ChapterEncoding Count(const std::string& name, std::string_view bytes, ChapterEncoding expected) {
    return Count(name, bytes, [expected](ChapterEncoding encoding) { return encoding == expected; });
  }
  // The row of that name, a new one at the end of the table when there is none yet.
  static Tally& Row(const std::string& name) {
    for (auto& [row_name, tally] : rows_) {
      if (row_name == name) return tally;
    }
    return rows_.emplace_back(name, Tally()).second;
  }

  static void ExpectAllRight(const std::string& name) {
    const Tally& tally = Row(name);
    EXPECT_GT(tally.total, 0u) << name;
    EXPECT_EQ(tally.right, tally.total) << name;
  }
  static void ExpectNeverGbk(const std::string& name) {
    EXPECT_EQ(Row(name).by_encoding.count(ChapterEncoding::kGbk), 0u) << name << ": walked as GBK";
  }

 private:
  static inline std::vector<std::pair<std::string, Tally>> rows_;
};

// The common characters, each once.
std::vector<std::string> CommonHanzi() {
  std::vector<std::string> unique;
  for (std::string& hanzi : SplitUtf8(kCommonHanzi)) {
    if (std::find(unique.begin(), unique.end(), hanzi) == unique.end()) unique.push_back(std::move(hanzi));
  }
  return unique;
}

// Walked as GBK, or too short to tell from Big5 (left alone unless both readings clean it the
// same): never as UTF-8, never as Big5.
bool GbkOrUnclear(ChapterEncoding encoding) {
  return encoding == ChapterEncoding::kGbk || encoding == ChapterEncoding::kUnclear;
}

TEST_F(EncodingTable, ShortGbkTextsOfCommonCharacters) {
  const std::vector<std::string> common = CommonHanzi();
  ASSERT_GT(common.size(), 500u);
  for (const std::string& a : common) {
    Count("GBK, 1 common character", ToGbk(a), GbkOrUnclear);
    for (const std::string& b : common) Count("GBK, 2 common characters", ToGbk(a + b), GbkOrUnclear);
  }
  ExpectAllRight("GBK, 1 common character");
  ExpectAllRight("GBK, 2 common characters");

  TextSource source(1);
  for (std::size_t length = 3; length <= 10; ++length) {
    const std::string name = "GBK, " + std::to_string(length) + " common characters, punctuation, ASCII";
    for (int i = 0; i < 20000; ++i) Count(name, ToGbk(source.Utf8Text(length, common)), GbkOrUnclear);
    ExpectAllRight(name);
  }
}

// Rare characters (half of GB2312's hanzi are in its second level) form UTF-8 more often.
// Read as Big5 they are as likely to be common characters there as in GBK: such texts, no
// prose, are often unclear and some read as Big5 (the table shows how many); what is measured
// here is that they are not taken for UTF-8.
TEST_F(EncodingTable, ShortGbkTextsOfAllGb2312Hanzi) {
  const std::vector<std::string> all = AllGb2312Hanzi();
  ASSERT_EQ(all.size(), 6763u);
  const auto double_byte = [](ChapterEncoding encoding) {
    return GbkOrUnclear(encoding) || encoding == ChapterEncoding::kBig5;
  };
  for (const std::string& hanzi : all) Count("GBK, 1 hanzi of GB2312", ToGbk(hanzi), double_byte);
  ExpectAllRight("GBK, 1 hanzi of GB2312");

  TextSource source(2);
  for (std::size_t length = 2; length <= 10; ++length) {
    const std::string name = "GBK, " + std::to_string(length) + " hanzi of GB2312, any of them";
    for (int i = 0; i < 20000; ++i) Count(name, ToGbk(source.Utf8Text(length, all, false)), double_byte);
    const Tally& tally = Row(name);
    EXPECT_LE(tally.total - tally.right, tally.total / 2000) << name << ": more than 1 in 2000 taken for UTF-8";
  }
}

// Texts of characters drawn at random from GB2312's first level (rows 0xB0-0xD7), some with
// line breaks: as many read as common characters in Big5 as in GBK, while only GBK puts every
// one of them among the frequent characters of its set.
TEST_F(EncodingTable, GbkTextsOfGb2312FirstLevel) {
  TextSource source(7);
  for (std::size_t length : {20, 100, 900}) {
    const std::string name = "GBK, " + std::to_string(length) + " hanzi of GB2312's first level";
    for (int i = 0; i < 2000; ++i) {
      std::string text;
      const bool lines = i % 2 == 1;
      for (std::size_t k = 0; k < length; ++k) {
        const auto lead = static_cast<char>(0xB0 + source.Below(0xD8 - 0xB0));
        const std::size_t trails = lead == '\xD7' ? 0xFA - 0xA1 : 0xFF - 0xA1;  // 0xD7FA on is no hanzi
        text += {lead, static_cast<char>(0xA1 + source.Below(trails))};
        if (lines && k % 40 == 39) text += "\r\n";
      }
      Count(name, text, length >= 100 ? [](ChapterEncoding e) { return e == ChapterEncoding::kGbk; } : GbkOrUnclear);
    }
    ExpectAllRight(name);
  }
}

// Big5 chapters that are mostly tables of box drawing (double lines after Big5's second level,
// single ones among its symbols) with a few names and a line of prose.
TEST_F(EncodingTable, BigFiveTablesOfBoxDrawing) {
  const std::vector<std::string> names = {"名稱", "數量", "價格", "備註", "時間", "地點", "姓名", "職業"};
  const std::vector<std::string> prose = {"他說：「這是什麼？」", "帳目都記在這張表裡了。", "清單上的東西還沒有買齊。"};
  TextSource source(8);
  const std::string name = "Big5, tables of box drawing, a few names, a line of prose";
  for (int i = 0; i < 500; ++i) {
    std::string text = "第" + source.Pick(names) + "章\n\n";
    const std::size_t rows = 5 + source.Below(30);
    if (i % 2 == 0) {
      text += "╔════╦════╦════╗\n";
      for (std::size_t r = 0; r < rows; ++r) {
        text += "║" + source.Pick(names) + "  ║" + source.Pick(names) + "  ║" + source.Pick(names) + "  ║\n";
        text += r + 1 < rows ? "╠════╬════╬════╣\n" : "╚════╩════╩════╝\n";
      }
    } else {
      text += "┌──────┬──────┬──────┐\n";
      for (std::size_t r = 0; r < rows; ++r) {
        text += "│" + std::to_string(100000 + source.Below(900000)) + "│" + source.Pick(names) + "    │" +
                std::to_string(100000 + source.Below(900000)) + "│\n";
        text += r + 1 < rows ? "├──────┼──────┼──────┤\n" : "└──────┴──────┴──────┘\n";
      }
    }
    text += source.Pick(prose) + "\n";
    const std::optional<std::string> big5 = EncodeExact(text, TextEncoding::kBig5);
    ASSERT_TRUE(big5.has_value()) << text;
    Count(name, *big5, ChapterEncoding::kBig5);
  }
  ExpectAllRight(name);
}

TEST_F(EncodingTable, ShortUtf8Texts) {
  const std::vector<std::string> common = CommonHanzi();
  TextSource source(3);
  for (std::size_t length = 1; length <= 10; ++length) {
    const std::string name = "UTF-8, " + std::to_string(length) + " common characters, punctuation, ASCII";
    for (int i = 0; i < 5000; ++i) {
      std::string text = source.Utf8Text(length, common);
      if (!IsWellFormedUtf8(text) || std::all_of(text.begin(), text.end(), [](char c) { return c >= 0; })) continue;
      Count(name, text, ChapterEncoding::kUtf8);
    }
    ExpectAllRight(name);
  }
}

// UTF-8 texts whose last character is cut short: from four characters on they are mostly
// taken as damaged UTF-8, or as mixed where ASCII stands beside the cut. Texts of one or two
// characters cannot be told from GBK, nor slightly longer ones whose ASCII breaks up every
// run of hanzi.
TEST_F(EncodingTable, ShortUtf8TextsCutInTheirLastCharacter) {
  const std::vector<std::string> common = CommonHanzi();
  TextSource source(4);
  for (std::size_t length : {1, 2, 3, 4, 6, 8, 10, 20, 100}) {
    const std::string name = "UTF-8, " + std::to_string(length) + " characters and one cut short";
    for (int i = 0; i < 5000; ++i) {
      const std::string text = source.Utf8Text(length, common) + source.Pick(common).substr(0, 1 + source.Below(2));
      Count(name, text, ChapterEncoding::kUtf8);
    }
    if (length >= 4) {
      EXPECT_GE(Row(name).right * 100, Row(name).total * 85) << name;
    }
    if (length >= 20) ExpectNeverGbk(name);
  }
}

// Damage spread over long UTF-8 texts, and GBK pieces pasted into them: never walked as GBK.
TEST_F(EncodingTable, LongUtf8TextsWithStraysOrGbkPieces) {
  const std::vector<std::string> common = CommonHanzi();
  TextSource source(5);
  const auto not_gbk = [](ChapterEncoding encoding) { return encoding != ChapterEncoding::kGbk; };
  for (std::size_t strays : {1, 2, 6}) {
    const std::string name = "UTF-8, 3000 characters, " + std::to_string(strays) + " stray bytes";
    for (int i = 0; i < 300; ++i) {
      std::vector<std::string> characters = SplitUtf8(source.Utf8Text(3000, common));
      for (std::size_t k = 0; k < strays; ++k) {
        characters.insert(characters.begin() + static_cast<std::ptrdiff_t>(source.Below(characters.size())),
                          std::string(1, static_cast<char>(0x80 + source.Below(0x80))));
      }
      std::string text;
      for (const std::string& c : characters) text += c;
      Count(name, text, ChapterEncoding::kUtf8);
    }
    ExpectNeverGbk(name);
  }
  for (std::size_t piece : {1, 2, 5, 30}) {
    const std::string name = "UTF-8, 1000 characters, " + std::to_string(piece) + " GBK characters inside";
    const ChapterCleaner half({Width::kHalf, false, {"\xF0\x9F\x98\x80"}});
    const ChapterCleaner full({Width::kFull, false, {"\xF0\x9F\x98\x80"}});
    for (int i = 0; i < 500; ++i) {
      const std::string before = source.Utf8Text(source.Below(1000), common);
      const std::string after = source.Utf8Text(1000, common);
      // Hanzi at both ends: ASCII beside the piece would be the UTF-8 text's own.
      std::string piece_text = source.Pick(common);
      if (piece > 1) piece_text += source.Utf8Text(piece - 2, common) + source.Pick(common);
      const std::string gbk = ToGbk(piece_text);
      const std::string text = before + gbk + after;
      if (Count(name, text, not_gbk) != ChapterEncoding::kUtf8) continue;
      // Taken as UTF-8: the GBK bytes come through both conversions exactly as they were.
      for (const ChapterCleaner* cleaner : {&half, &full}) {
        ASSERT_EQ(cleaner->Clean(text).text, cleaner->Clean(before).text + gbk + cleaner->Clean(after).text)
            << ::testing::PrintToString(gbk);
      }
    }
    ExpectAllRight(name);
  }
}

class SampleNovelTable : public EncodingTable {
 protected:
  void SetUp() override {
    const std::filesystem::path folder = std::filesystem::path(VELMORA_SOURCE_DIR) / "examples" / "sample-novel";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      gbk_.push_back(velmora::testing::ReadFileBytes(entry.path()));
      utf8_.push_back(platform::GbkToUtf8(gbk_.back()));
    }
    ASSERT_EQ(gbk_.size(), 4u);
  }

  // A chapter's lines, each with its CR LF.
  static std::vector<std::string> Lines(std::string_view chapter) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < chapter.size();) {
      const std::size_t end = std::min(chapter.find("\r\n", start), chapter.size() - 2) + 2;
      lines.emplace_back(chapter.substr(start, end - start));
      start = end;
    }
    return lines;
  }

  std::vector<std::string> gbk_, utf8_;
};

TEST_F(SampleNovelTable, WholeChapters) {
  for (std::size_t i = 0; i < gbk_.size(); ++i) {
    Count("sample novel, GBK", gbk_[i], ChapterEncoding::kGbk);
    Count("sample novel, UTF-8", utf8_[i], ChapterEncoding::kUtf8);
    Count("sample novel, UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + utf8_[i], ChapterEncoding::kUtf8WithBom);
    Count("sample novel, a byte-order mark and GBK", "\xEF\xBB\xBF" + gbk_[i], ChapterEncoding::kMixed);
  }
  for (const char* name : {"sample novel, GBK", "sample novel, UTF-8", "sample novel, UTF-8 with a byte-order mark",
                           "sample novel, a byte-order mark and GBK"}) {
    ExpectAllRight(name);
  }
}

TEST_F(SampleNovelTable, DamagedUtf8Chapters) {
  const std::string cut = "sample novel, UTF-8 cut inside its last character";
  const std::string stray = "sample novel, UTF-8, one stray byte between any two characters";
  for (const std::string& chapter : utf8_) {
    const std::string body = chapter.substr(0, chapter.size() - 2);  // without the last CR LF
    for (std::size_t keep : {1, 2}) Count(cut, body.substr(0, body.size() - 3 + keep), ChapterEncoding::kUtf8);
    for (std::size_t at = 0; at <= chapter.size(); ++at) {
      if (at < chapter.size() && (static_cast<unsigned char>(chapter[at]) & 0xC0) == 0x80) continue;
      for (const char byte : {'\x80', '\xB5', '\xE5', '\xFF'}) {
        Count(stray, chapter.substr(0, at) + byte + chapter.substr(at), ChapterEncoding::kUtf8);
      }
    }
  }
  ExpectAllRight(cut);
  ExpectAllRight(stray);
}

TEST_F(SampleNovelTable, LinesOfTheOtherEncodingPastedIn) {
  const std::string gbk_in_utf8 = "sample novel, a GBK line pasted into a UTF-8 chapter";
  const std::string utf8_in_gbk = "sample novel, a UTF-8 line pasted into a GBK chapter";
  const ChapterCleaner full({Width::kFull, false, {"\xF0\x9F\x98\x80"}});
  std::vector<std::string> gbk_lines, utf8_lines;
  for (const std::string& chapter : gbk_) {
    for (const std::string& line : Lines(chapter)) {
      if (line != "\r\n") gbk_lines.push_back(line);
    }
  }
  for (const std::string& chapter : utf8_) {
    for (const std::string& line : Lines(chapter)) {
      if (line != "\r\n") utf8_lines.push_back(line);
    }
  }
  for (std::size_t c = 0; c < gbk_.size(); ++c) {
    const std::vector<std::string> utf8_chapter = Lines(utf8_[c]);
    const std::vector<std::string> gbk_chapter = Lines(gbk_[c]);
    for (std::size_t at = 0; at <= utf8_chapter.size(); ++at) {
      std::string before, after;
      for (std::size_t k = 0; k < utf8_chapter.size(); ++k) (k < at ? before : after) += utf8_chapter[k];
      for (const std::string& line : gbk_lines) {
        const std::string text = before + line + after;
        if (Count(gbk_in_utf8, text, ChapterEncoding::kMixed) == ChapterEncoding::kUtf8) {
          EXPECT_EQ(full.Clean(text).text, full.Clean(before).text + line + full.Clean(after).text);
        }
      }
    }
    for (std::size_t at = 0; at <= gbk_chapter.size(); ++at) {
      std::string before, after;
      for (std::size_t k = 0; k < gbk_chapter.size(); ++k) (k < at ? before : after) += gbk_chapter[k];
      for (const std::string& line : utf8_lines) Count(utf8_in_gbk, before + line + after, ChapterEncoding::kMixed);
    }
  }
  ExpectAllRight(gbk_in_utf8);
  ExpectAllRight(utf8_in_gbk);
}

// Natural prose: Debian's Chinese fortunes (simplified, UTF-8, with terminal colours to strip),
// made traditional with OpenCC. Cut into pieces of 10 to 2,000 characters (ASCII between them
// not counted), from random places, keeping pieces mostly of hanzi (the fortunes hold tables
// and lines of symbols too) and leaving out each character the target encoding lacks.
class ProseTable : public EncodingTable {
 protected:
  static void SetUpTestSuite() {
#if defined(VELMORA_FORTUNES_ZH) && defined(VELMORA_OPENCC)
    std::string text = velmora::testing::ReadFileBytes(VELMORA_FORTUNES_ZH);
    std::string clean;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\x1b') {
        while (i < text.size() && text[i] != 'm') ++i;
        continue;
      }
      clean.push_back(text[i]);
      if (text[i] == '\n') {
        if (std::string_view(clean).substr(line_start) == "%\n") clean.resize(line_start);
        line_start = clean.size();
      }
    }
    const velmora::testing::TempDir dir;
    const std::filesystem::path in = dir.path() / "simplified.txt";
    const std::filesystem::path out = dir.path() / "traditional.txt";
    dir.Write("simplified.txt", clean);
    const std::string command =
        std::string(VELMORA_OPENCC) + " -c s2t.json -i '" + in.string() + "' -o '" + out.string() + "'";
    if (std::system(command.c_str()) != 0) return;
    simplified_ = new std::vector<std::string>(SplitUtf8(clean));
    traditional_ = new std::vector<std::string>(SplitUtf8(velmora::testing::ReadFileBytes(out)));
#endif
  }
  static void TearDownTestSuite() {
    delete simplified_;
    delete traditional_;
    simplified_ = traditional_ = nullptr;
    EncodingTable::TearDownTestSuite();
  }
  void SetUp() override {
    if (simplified_ == nullptr) GTEST_SKIP() << "needs Debian's fortunes-zh and opencc";
  }

  // A piece of `length` characters of `prose` in `encoding`.
  static std::string Piece(const std::vector<std::string>& prose, std::size_t length, TextEncoding encoding,
                           TextSource& source) {
    static std::map<std::pair<std::string, TextEncoding>, std::optional<std::string>> encoded;
    while (true) {
      std::size_t at = source.Below(prose.size() - length * 4);
      std::string bytes;
      std::size_t counted = 0;
      std::size_t hanzi = 0;
      for (; counted < length && at < prose.size(); ++at) {
        const std::string& c = prose[at];
        auto [it, inserted] = encoded.try_emplace({c, encoding});
        if (inserted) it->second = EncodeExact(c, encoding);
        if (!it->second) continue;
        bytes += *it->second;
        if (static_cast<unsigned char>(c[0]) < 0x80) continue;
        ++counted;
        hanzi += c >= "\u4E00" && c <= "\u9FFF" ? 1 : 0;
      }
      if (counted == length && hanzi * 10 >= length * 8) return bytes;
    }
  }

  static inline std::vector<std::string>* simplified_ = nullptr;
  static inline std::vector<std::string>* traditional_ = nullptr;
};

TEST_F(ProseTable, BigFiveAndGbkByCommonCharacters) {
  TextSource source(6);
  for (std::size_t length : {10, 50, 200, 2000}) {
    const std::size_t cases = length < 2000 ? 2000 : 200;
    const std::string n = std::to_string(length);
    const std::string big5 = "traditional prose, Big5, " + n + " characters";
    const std::string gbk = "simplified prose, GBK, " + n + " characters";
    const std::string gbk_traditional = "traditional prose, GBK, " + n + " characters";
    for (std::size_t i = 0; i < cases; ++i) {
      Count(big5, Piece(*traditional_, length, TextEncoding::kBig5, source), ChapterEncoding::kBig5);
      Count(gbk, Piece(*simplified_, length, TextEncoding::kGbk, source), ChapterEncoding::kGbk);
      Count(gbk_traditional, Piece(*traditional_, length, TextEncoding::kGbk, source), ChapterEncoding::kGbk);
    }
    ExpectNeverGbk(big5);
    for (const std::string& name : {gbk, gbk_traditional}) {
      const Tally& tally = Row(name);
      const auto as_big5 = tally.by_encoding.find(ChapterEncoding::kBig5);
      EXPECT_LE(as_big5 == tally.by_encoding.end() ? 0 : as_big5->second, tally.total / 2000)
          << name << ": walked as Big5";
      if (length >= 50) ExpectAllRight(name);
    }
    // Left alone at worst: a long piece may take in a table or a list of symbols whose sample
    // reads better as GBK.
    if (length >= 50) {
      EXPECT_GE(Row(big5).right * 50, Row(big5).total * 49) << big5;
    }
  }
}

// A Big5 chapter as users met it: punctuation, ∵ ∴ (GBK's stars) and bopomofo (GBK's full-width
// letters) among traditional hanzi.
TEST_F(ProseTable, BigFiveWithSymbolsAndBopomofo) {
  std::string line;
  for (int i = 0; i < 50; ++i)
    line += *EncodeExact("他說：「這是什麼？」因為∵所以∴，注音ㄐㄑㄒ。\n", TextEncoding::kBig5);
  EXPECT_EQ(DetectEncoding(line), ChapterEncoding::kBig5);
  EXPECT_EQ(DetectEncoding(line.substr(0, line.find('\n'))), ChapterEncoding::kBig5) << "one line";
}

}  // namespace
}  // namespace velmora::encoding
