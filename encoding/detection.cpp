// SPDX-License-Identifier: MIT
#include "encoding/detection.h"

#include <array>
#include <bit>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "encoding/sse2.h"
#include "encoding/utf8.h"
#include "platform/code_page.h"

namespace velmora::encoding {
namespace {

using Byte = std::uint8_t;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Damage in UTF-8 is told from GBK by the three-byte sequences around it: at least this
// many per spot. Measured on GBK texts of one to ten characters (see the tests), no text of
// common characters reaches it, while a UTF-8 text of four or more characters whose last
// one is cut short does.
constexpr std::size_t kWidePerSpot = 4;

bool IsContinuation(Byte byte) { return byte >= 0x80 && byte <= 0xBF; }

// Whether a hanzi-like sequence (see Utf8Evidence) starts at `p`; three bytes are readable.
bool HanziLikeAt(const Byte* p) {
  const Byte lead = p[0];
  const Byte second = p[1];
  bool fits = false;
  if (lead >= 0xE4 && lead <= 0xE9) {
    fits = IsContinuation(second);
  } else if (lead == 0xE2 || lead == 0xE3) {
    fits = second == 0x80;
  } else if (lead == 0xEF) {
    fits = second == 0xBC || second == 0xBD;
  }
  return fits && IsContinuation(p[2]);
}

#if VELMORA_SSE2
using Mask = std::uint64_t;

template <class PerVector>
Mask BlockMask(const Byte* block, PerVector per_vector) {
  Mask mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block) + i);
    mask |= static_cast<Mask>(static_cast<std::uint32_t>(_mm_movemask_epi8(per_vector(v)))) << (16 * i);
  }
  return mask;
}

__m128i Splat(int byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
#endif

// Whether [p, end) holds three hanzi-like sequences in a row. A lead byte always starts a
// unit, so such a run is recognised by its nine bytes alone, wherever the search begins.
bool HoldsHanziRun(const Byte* p, const Byte* const end) {
#if VELMORA_SSE2
  // Block by block, the runs that may start in a block are those with a lead byte of a
  // three-byte sequence (0xE2-0xEF) at the start and three bytes on and six bytes on, and
  // continuation bytes (0x80-0xBF) between: they are found once the masks of the next block
  // are known, since a run reaches eight bytes on. In GBK text they are rare; each is then
  // looked at closely.
  if (end - p >= 128) {
    // Signed, 0x80-0xBF are the bytes below -64 and 0xE2-0xEF those from -30 to -17.
    const auto continuation = [](const Byte* block) {
      return BlockMask(block, [](__m128i v) { return _mm_cmplt_epi8(v, Splat(-64)); });
    };
    const auto lead = [](const Byte* block) {
      return BlockMask(block, [](__m128i v) {
        return _mm_and_si128(_mm_cmpgt_epi8(v, Splat(0xE1)), _mm_cmplt_epi8(v, Splat(0xF0)));
      });
    };
    // Bit i: byte i + k of the block whose mask is `here`, `after` being the next block's.
    const auto ahead = [](Mask here, Mask after, int k) { return (here >> k) | (after << (64 - k)); };
    Mask continuations = continuation(p);
    Mask leads = lead(p);
    while (end - p >= 128) {
      const Mask next_continuations = continuation(p + 64);
      const Mask next_leads = lead(p + 64);
      const auto c = [&](int k) { return ahead(continuations, next_continuations, k); };
      const auto l = [&](int k) { return ahead(leads, next_leads, k); };
      for (Mask starts = leads & c(1) & c(2) & l(3) & c(4) & c(5) & l(6) & c(7) & c(8); starts != 0;
           starts &= starts - 1) {
        const Byte* at = p + std::countr_zero(starts);
        if (HanziLikeAt(at) && HanziLikeAt(at + 3) && HanziLikeAt(at + 6)) return true;
      }
      p += 64;
      continuations = next_continuations;
      leads = next_leads;
    }
  }
#endif
  for (; end - p >= 9; ++p) {
    if (HanziLikeAt(p) && HanziLikeAt(p + 3) && HanziLikeAt(p + 6)) return true;
  }
  return false;
}

// Whether one of eight ASCII bytes is printable (0x20-0x7E): adding 0x60 sets the high bit
// of the bytes from 0x20 up, adding 1 that of 0x7F. No byte carries into the next.
bool HoldsPrintable(std::uint64_t ascii) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  return ((ascii + 0x6060606060606060ull) & ~(ascii + 0x0101010101010101ull) & kHigh) != 0;
}

bool IsPrintable(Byte byte) { return byte >= 0x20 && byte <= 0x7E; }

constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// Characters frequent in Chinese prose, modern and classical, simplified and traditional:
// the commonest of novels and of Debian's Chinese fortunes, with their traditional forms.
constexpr std::string_view kCommonCharacters =
    "的一是不了人我在有他这中大来上个国到说们为子和你地出道也时年得就那要下以生会自着"
    "去之过家学对可她里后小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主"
    "行方又如前所本见经头面公同三已老从动两长知民样现分将外但身些与高意进把法此实回二"
    "理美点月明其种声全工己话儿者向情部正名定女问力机给等几很业最间新什打便位因重被走"
    "电四第门相次东政海口使教西再平真听世气信北少关并内加化由却代军产入先山五太水万市"
    "眼体别处总才场师书比住员九笑性通目华报立马命张活难神数件安表原车白应路期叫死常提"
    "感金何更反合放做系计或司利受光王果亲界及今京务制解各任至清物台象记边共风战干接它"
    "许八特觉望直服毛林题建南度统色字请交爱让认算论百吃义科怎元社术结六功指思非流每青"
    "管夫连远资队跟带花快条院变联言权往展该领传近留红治决周保达办运武半候七必城父强步"
    "完革深区即求品士转量空甚众技轻程告江语英基派满式李息写呢识极令黄德收脸钱党倒未持"
    "取设始版双历越史商千片容研像找友孩站广改议形委早房音火际则首单据导影失拿网香似斯"
    "专石若兵弟谁校读志飞观争究包组造落视济喜离虽坏兴切图致列较够格况压推谈须且顿舟灯"
    "塔港熄镇雾渔船码店碗板娘背旧纸卷楚窗浓隐守伯岁耳朵灵钥匙握摇夜散爬旋梯级锁盏封句"
    "亮谢哥姐妹爸妈吗吧啊呀哦嗯软参曰谚修置考春木君示配册器矣户根云序雨节菜增贤兮录具"
    "谭秋档归酒装彼络經选楼詩编存符無库例莫愁尽欲需乎故备环境柳寒既标維梦游查供亦歌启"
    "端换吾玉类复载密断客除國烟盘古注草案显風爾邮输按止依限易源阳执居泪树送恨雪脚初乐"
    "善项独念模号值醉衣操终移仁支键燕硬闻疾怕孔简闲残足创沙予焉谓含曾哉调弃核食朝叶试"
    "细犹采访照辛登画引称准默庭溪河苏态绿匹控州雅斜休检母挂消证孤梅微吹吴乱辑择暮错虚"
    "静枝述苦悠绝块曲為晚載替尘整伤礼杜邦临护冷杨乡景恶帝湖永胡怨福轼怀凉龙随露份鼓互"
    "富储芳桥浪映竹集拟波帘破翠來寻描型悲征升暗霜甫亭惊寄匪薄层赖线余卡阴兰淡诗田久磁"
    "础址倚歸桃仲宜待堪词星眉味确域夏助维雁刘诸野胜仙樂获索隔忆鱼敢章否钟病贵朱遇尔鸟"
    "郎屏土晏桑误退缩沉垂侯虎园秦规享径舞阑短桌尚憂构页汉渐靡哀將則适角碧逢與免假疏链"
    "横室谷池昏孙底忘肠漫魂盈孝殊宁乃臣晓宫析坐赫雄兄印圣亡鲁皇凭览左颜松豈宽私扩添齐"
    "皆忧堂幽吟乘译段闭允状車仅零克镜穷杯素良官塞蝶避降低布兼射晴叔實見尤某投祖速狂精"
    "优签饮萧東范账陆浮柔伊凄孟敬醒测属局损急夕阅缺恢陈罗寂丝牛謂举尝约验介覆智枕氏帮"
    "右防盖固迷斗畏舍莺丘魚浏删恋川叹嘉煜另艺迅凤啼欢赋佳鸣荷浣尊忽警巧唯套阶渡潮危惠"
    "惟伐幕施忍异益释省慢烈涯惜陵召殷贡习於贫村费弄欺饭鹧鸪馬击略這個說們爲時會過學對"
    "裏後麼沒還發當開頭從動兩長樣現進點種聲話兒問機給幾業間電門聽氣關並內卻軍產萬體別"
    "處總場師書員華報張難數應計親務臺記邊戰幹許覺題統請愛讓認論喫義術結連遠資隊帶條變"
    "聯權該領傳紅決達辦運強區轉衆輕語滿寫識極黃臉錢黨設雙歷廣議際單據導網專誰讀飛觀爭"
    "組視濟離雖壞興圖較夠況壓談須頓燈鎮霧漁碼舊紙濃隱歲靈鑰搖級鎖盞謝媽嗎軟參諺冊戶雲"
    "節賢錄譚檔裝絡選樓編庫盡備環標夢遊啓換類斷煙盤顯郵輸陽執淚樹腳項獨號終鍵聞簡閒殘"
    "創調棄葉試細猶採訪畫稱準蘇態綠檢掛證吳亂輯擇錯虛靜絕塊塵傷禮臨護楊鄉惡軾懷涼龍隨"
    "儲橋擬簾尋徵驚層賴線餘陰蘭礎詞確劉諸勝獲憶鍾貴鳥誤縮園規徑闌構頁漢漸適鏈橫孫腸寧"
    "曉宮聖魯憑覽顏寬擴齊譯閉狀僅鏡窮優籤飲蕭範賬陸悽測屬損閱陳羅絲舉嘗約驗幫蓋鬥鶯瀏"
    "刪戀嘆藝鳳歡賦鳴階異釋貢習貧費飯鷓鴣擊";
constexpr std::string_view kCommonPunctuation = "，。！？“”「」『』：；、…—《》（）\u3000";

// The pairs that read as a common character, and those that are characters at all, in each
// reading, by lead byte * 256 + second byte.
struct CommonPairs {
  std::bitset<65536> gbk, big5;
  std::bitset<65536> gbk_valid, big5_valid;
  // The level structure (see DoubleByteEvidence); a symbol is in neither set.
  std::bitset<65536> gbk_frequent, big5_frequent;
  std::bitset<65536> gbk_rare, big5_rare;
  // All of the above by pair, one bit each (kGbkCommon...), so that a pair is scored with
  // one look-up: the scoring reads some 256 pairs of every chapter.
  std::array<std::uint8_t, 65536> flags{};
};

enum PairFlag : std::uint8_t {
  kGbkCommon = 1,
  kBig5Common = 2,
  kNotBig5 = 4,
  kNotGbk = 8,
  kGbkFrequent = 16,
  kBig5Frequent = 32,
  kGbkRare = 64,
  kBig5Rare = 128,
};

bool IsPrivateUse(char16_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// GB2312's first level: rows 0xB0-0xD7 (its last five codes are private-use in code page 936).
bool IsGbkFrequent(unsigned lead, unsigned trail) { return lead >= 0xB0 && lead <= 0xD7 && trail >= 0xA1; }
bool IsGbkSymbol(unsigned lead, unsigned trail) { return lead >= 0xA1 && lead <= 0xA9 && trail >= 0xA1; }
// Big5's frequent characters, ordered by strokes: 0xA440-0xC67E.
bool IsBig5Frequent(unsigned pair) { return pair >= 0xA440 && pair <= 0xC67E; }
// Punctuation and symbols (0xA140-0xA3BF), and the box drawing after the second level.
bool IsBig5Symbol(unsigned pair) { return (pair >= 0xA140 && pair <= 0xA3BF) || (pair >= 0xF9D6 && pair <= 0xF9FE); }

void AddPairs(std::bitset<65536>& pairs, const std::optional<std::u16string>& units, int code_page) {
  if (!units) return;
  // What the code page lacks (simplified characters in Big5) comes out as '?', which is skipped.
  const std::optional<std::string> bytes = platform::EncodeCodePage(*units, code_page);
  if (!bytes) return;
  for (std::size_t i = 0; i < bytes->size();) {
    const auto lead = static_cast<Byte>((*bytes)[i]);
    if (lead < 0x80 || i + 1 == bytes->size()) {
      ++i;
      continue;
    }
    pairs.set(lead << 8 | static_cast<Byte>((*bytes)[i + 1]));
    i += 2;
  }
}

const CommonPairs& Common() {
  static const CommonPairs common = [] {
    CommonPairs pairs;
    const std::optional<std::u16string> units = platform::DecodeCodePage(
        std::string(kCommonCharacters) + std::string(kCommonPunctuation), platform::kCodePageUtf8);
    AddPairs(pairs.gbk, units, platform::kCodePageGbk);
    AddPairs(pairs.big5, units, platform::kCodePageBig5);
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        const auto l = static_cast<unsigned char>(lead);
        const auto t = static_cast<unsigned char>(trail);
        pairs.gbk_valid[lead << 8 | trail] = DoubleByteCharacter(TextEncoding::kGbk, l, t) != 0;
        pairs.big5_valid[lead << 8 | trail] = DoubleByteCharacter(TextEncoding::kBig5, l, t) != 0;
      }
    }
    for (unsigned pair = 0x8000; pair <= 0xFFFF; ++pair) {
      const unsigned lead = pair >> 8;
      const unsigned trail = pair & 0xFF;
      const char16_t gbk = pairs.gbk_valid[pair]
                               ? DoubleByteCharacter(TextEncoding::kGbk, static_cast<unsigned char>(lead),
                                                     static_cast<unsigned char>(trail))
                               : u'\0';
      const char16_t big5 = pairs.big5_valid[pair]
                                ? DoubleByteCharacter(TextEncoding::kBig5, static_cast<unsigned char>(lead),
                                                      static_cast<unsigned char>(trail))
                                : u'\0';
      const bool gbk_known = gbk != 0 && !IsPrivateUse(gbk);
      const bool big5_known = big5 != 0 && !IsPrivateUse(big5);
      pairs.gbk_frequent[pair] = pairs.gbk[pair] || (gbk_known && IsGbkFrequent(lead, trail));
      pairs.big5_frequent[pair] = pairs.big5[pair] || (big5_known && IsBig5Frequent(pair));
      pairs.gbk_rare[pair] = !pairs.gbk_frequent[pair] && !(gbk_known && IsGbkSymbol(lead, trail));
      pairs.big5_rare[pair] = !pairs.big5_frequent[pair] && !(big5_known && IsBig5Symbol(pair));
      pairs.flags[pair] = static_cast<std::uint8_t>(
          (pairs.gbk[pair] ? kGbkCommon : 0) | (pairs.big5[pair] ? kBig5Common : 0) |
          (pairs.big5_valid[pair] ? 0 : kNotBig5) | (pairs.gbk_valid[pair] ? 0 : kNotGbk) |
          (pairs.gbk_frequent[pair] ? kGbkFrequent : 0) | (pairs.big5_frequent[pair] ? kBig5Frequent : 0) |
          (pairs.gbk_rare[pair] ? kGbkRare : 0) | (pairs.big5_rare[pair] ? kBig5Rare : 0));
    }
    return pairs;
  }();
  return common;
}

// One reading leads by this many common characters (and twice the other's), or this many
// pairs were scored without a lead: the rest of the text is only sampled. Prose leads after
// some fifty pairs; the cap keeps text of rare characters from being read whole.
constexpr std::size_t kDecisiveLead = 32;
constexpr std::size_t kMostScoredPairs = 256;
// The sampling: every this many bytes, from the first line break on, this many pairs; a
// sample contradicts when the other reading has twice its common characters and this many more.
constexpr std::size_t kSampleStride = 4096;
constexpr std::size_t kSamplePairs = 32;
constexpr std::size_t kContradictingLead = 8;

// The level structure decides from this many scored pairs, when one reading has a third of the
// other's rare characters and this many fewer.
constexpr std::size_t kLevelPairs = 16;
constexpr std::size_t kRareMargin = 4;
// A GBK or Big5 chapter told from this many pairs speaks for its novel.
constexpr std::size_t kPlainPairs = 16;

// The flags of a pair past its common characters (kNotBig5 on), one to a 10-bit lane of a
// word: a pair's six counts are then added at once.
constexpr std::array<std::uint64_t, 64> kSpreadFlags = [] {
  std::array<std::uint64_t, 64> spread{};
  for (unsigned flags = 0; flags < 64; ++flags) {
    for (unsigned k = 0; k < 6; ++k) spread[flags] |= static_cast<std::uint64_t>((flags >> k) & 1) << (10 * k);
  }
  return spread;
}();
constexpr std::size_t kLaneRoom = 1023;

// Scores the pairs of [p, end), which starts a character, into `tally` until `enough` says so
// or the text ends; gives where it stopped. `enough` looks at the pairs and the common
// characters only: the other counts are added up aside and given to `tally` at the end.
template <class Enough>
const Byte* ScorePairs(const Byte* p, const Byte* const end, DoubleByteEvidence& tally, Enough enough) {
  const CommonPairs& common = Common();
  std::uint64_t lanes = 0;
  std::size_t in_lanes = 0;
  const auto empty_lanes = [&] {
    const auto lane = [&](unsigned k) { return static_cast<std::size_t>((lanes >> (10 * k)) & kLaneRoom); };
    tally.not_big5 += lane(0);
    tally.not_gbk += lane(1);
    tally.gbk_frequent += lane(2);
    tally.big5_frequent += lane(3);
    tally.gbk_rare += lane(4);
    tally.big5_rare += lane(5);
    lanes = 0;
    in_lanes = 0;
  };
  while (p < end) {
    if (*p < 0x80) {
      std::uint64_t word = 0;
      if (end - p >= 8) std::memcpy(&word, p, sizeof word);
      p += end - p >= 8 && (word & 0x8080808080808080ull) == 0 ? 8 : 1;
      continue;
    }
    if (end - p < 2) break;
    const unsigned flags = common.flags[static_cast<unsigned>(p[0]) << 8 | p[1]];
    ++tally.pairs;
    tally.gbk_common += flags & kGbkCommon;
    tally.big5_common += (flags >> 1) & 1;
    lanes += kSpreadFlags[flags >> 2];
    if (++in_lanes == kLaneRoom) empty_lanes();
    p += 2;
    if (enough(tally)) break;
  }
  empty_lanes();
  return p;
}

// Whether `a` common characters lead `b` by twice and `margin` more.
bool Leads(std::size_t a, std::size_t b, std::size_t margin) { return a >= 2 * b + margin; }

}  // namespace

std::string_view ByteOrderMark(ChapterEncoding encoding) {
  switch (encoding) {
    case ChapterEncoding::kUtf8WithBom:
      return kUtf8Bom;
    case ChapterEncoding::kUtf16Le:
      return kUtf16LeBom;
    case ChapterEncoding::kUtf16Be:
      return kUtf16BeBom;
    default:
      return {};
  }
}

TextEncoding TextEncodingOf(ChapterEncoding encoding) {
  switch (encoding) {
    case ChapterEncoding::kUtf8:
    case ChapterEncoding::kUtf8WithBom:
      return TextEncoding::kUtf8;
    case ChapterEncoding::kBig5:
      return TextEncoding::kBig5;
    case ChapterEncoding::kUtf16Le:
      return TextEncoding::kUtf16Le;
    case ChapterEncoding::kUtf16Be:
      return TextEncoding::kUtf16Be;
    default:
      return TextEncoding::kGbk;
  }
}

DoubleByteEvidence GatherDoubleByteEvidence(std::string_view bytes) {
  DoubleByteEvidence evidence;
  const auto* const begin = reinterpret_cast<const Byte*>(bytes.data());
  const auto* const end = begin + bytes.size();
  const auto decided = [](const DoubleByteEvidence& e) {
    return Leads(e.gbk_common, e.big5_common, kDecisiveLead) || Leads(e.big5_common, e.gbk_common, kDecisiveLead);
  };
  const Byte* p = ScorePairs(begin, end, evidence, [&decided](const DoubleByteEvidence& e) {
    return decided(e) || e.pairs >= kMostScoredPairs;
  });
  if (!decided(evidence)) return evidence;
  const bool gbk = evidence.gbk_common > evidence.big5_common;
  for (p += kSampleStride; end - p > 0; p += kSampleStride) {
    const auto* line_break = static_cast<const Byte*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (line_break == nullptr) break;
    p = line_break + 1;
    DoubleByteEvidence sample;
    p = ScorePairs(p, end, sample, [](const DoubleByteEvidence& e) { return e.pairs >= kSamplePairs; });
    const bool other_leads = gbk ? Leads(sample.big5_common, sample.gbk_common, kContradictingLead)
                                 : Leads(sample.gbk_common, sample.big5_common, kContradictingLead);
    if (other_leads) {
      evidence.contradicted = true;
      break;
    }
  }
  return evidence;
}

ChapterEncoding ChooseDoubleByte(const DoubleByteEvidence& evidence) {
  if (evidence.pairs == 0) return ChapterEncoding::kGbk;
  if (evidence.contradicted) return ChapterEncoding::kUnclear;
  const std::size_t gbk = evidence.gbk_common;
  const std::size_t big5 = evidence.big5_common;
  if (evidence.not_big5 > 0 && evidence.not_gbk == 0)
    return gbk >= big5 ? ChapterEncoding::kGbk : ChapterEncoding::kUnclear;
  if (evidence.not_gbk > 0 && evidence.not_big5 == 0)
    return big5 >= gbk ? ChapterEncoding::kBig5 : ChapterEncoding::kUnclear;
  if (Leads(gbk, big5, 1)) return ChapterEncoding::kGbk;
  // Big5 prose reads as common characters in most of its pairs; GBK text of rare characters
  // read as Big5 (a Chinese name, a classical line) in about one in six.
  if (Leads(big5, gbk, 2) && 3 * big5 >= evidence.pairs) return ChapterEncoding::kBig5;
  // The common characters cannot tell (random characters of GB2312's first level, a table of
  // symbols with a few names): the level structure of each set can.
  if (evidence.pairs >= kLevelPairs) {
    if (evidence.big5_rare >= 3 * evidence.gbk_rare + kRareMargin && evidence.gbk_frequent >= evidence.big5_frequent)
      return ChapterEncoding::kGbk;
    if (evidence.gbk_rare >= 3 * evidence.big5_rare + kRareMargin && evidence.big5_frequent >= evidence.gbk_frequent)
      return ChapterEncoding::kBig5;
  }
  return ChapterEncoding::kUnclear;
}

Utf8Evidence GatherUtf8Evidence(std::string_view bytes) {
  Utf8Evidence evidence;
  if (bytes.starts_with(kUtf8Bom)) {
    evidence.byte_order_mark = true;
    bytes.remove_prefix(kUtf8Bom.size());
  }
  const auto* p = reinterpret_cast<const Byte*>(bytes.data());
  const auto* const end = p + bytes.size();
  // The last unit that was not a control byte, as a spot's neighbour before it.
  enum class Last { kNothing, kWide, kOther } last = Last::kNothing;
  bool spot_open = false;  // a spot waits for its neighbour after it
  const Byte* spot_end = nullptr;
  int hanzi = 0;  // hanzi-like sequences in a row so far
  auto neighbour_follows = [&](bool wide) {
    if (spot_open && !wide) evidence.spots_enclosed = false;
    spot_open = false;
  };
  while (p < end) {
    // The commonest unit of Chinese UTF-8 first: a three-byte sequence whose lead byte
    // allows any continuation bytes (all but 0xE0 and 0xED).
    const Byte lead = *p;
    if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && end - p >= 3 && IsContinuation(p[1]) && IsContinuation(p[2])) {
      evidence.any_high = true;
      ++evidence.wide;
      spot_open = false;
      last = Last::kWide;
      if (!evidence.hanzi_run) {
        hanzi = HanziLikeAt(p) ? hanzi + 1 : 0;
        evidence.hanzi_run = hanzi == 3;
      }
      p += 3;
      continue;
    }
    // Runs of ASCII go eight bytes at a time.
    std::uint64_t word = 0;
    if (end - p >= 8) std::memcpy(&word, p, sizeof word);
    if (end - p >= 8 && (word & 0x8080808080808080ull) == 0) {
      hanzi = 0;
      if (HoldsPrintable(word)) {
        neighbour_follows(false);
        last = Last::kOther;
      }
      p += 8;
    } else {
      const Utf8Unit unit = NextUtf8Unit(p, end);
      if (unit.kind == Utf8UnitKind::kAscii) {
        hanzi = 0;
        if (IsPrintable(*p)) {
          neighbour_follows(false);
          last = Last::kOther;
        }
      } else if (unit.kind == Utf8UnitKind::kSequence) {
        evidence.any_high = true;
        const bool wide = unit.length == 3;
        neighbour_follows(wide);
        last = wide ? Last::kWide : Last::kOther;
        evidence.wide += wide ? 1 : 0;
        hanzi = wide && HanziLikeAt(p) ? hanzi + 1 : 0;
        if (hanzi == 3) evidence.hanzi_run = true;
      } else {
        evidence.any_high = true;
        hanzi = 0;
        if (p != spot_end) {  // a new spot
          neighbour_follows(false);
          if (last == Last::kOther) evidence.spots_enclosed = false;
          ++evidence.spots;
          last = Last::kOther;
        }
        spot_end = p + unit.length;
        spot_open = true;
      }
      p += unit.length;
    }
    if (!evidence.spots_enclosed) {
      // The damage is no damage in UTF-8; all that is left to know is whether a hanzi run
      // lies ahead. The unit just read was none of one, so a run starts at `p` or later.
      if (!evidence.hanzi_run && !evidence.byte_order_mark) evidence.hanzi_run = HoldsHanziRun(p, end);
      return evidence;
    }
  }
  return evidence;
}

ChapterEncoding ChooseEncoding(const Utf8Evidence& evidence) {
  const ChapterEncoding utf8 = evidence.byte_order_mark ? ChapterEncoding::kUtf8WithBom : ChapterEncoding::kUtf8;
  if (!evidence.any_high) return evidence.byte_order_mark ? utf8 : ChapterEncoding::kGbk;
  if (evidence.spots == 0) return evidence.wide > 0 || evidence.byte_order_mark ? utf8 : ChapterEncoding::kGbk;
  if (evidence.spots_enclosed && evidence.wide >= kWidePerSpot * evidence.spots) return utf8;
  if (evidence.byte_order_mark || evidence.hanzi_run) return ChapterEncoding::kMixed;
  return ChapterEncoding::kGbk;
}

ChapterEncoding DetectEncoding(std::string_view bytes) { return DetectChapter(bytes).encoding; }

Detection DetectChapter(std::string_view bytes) {
  if (bytes.starts_with(kUtf16LeBom)) return {ChapterEncoding::kUtf16Le, true};
  if (bytes.starts_with(kUtf16BeBom)) return {ChapterEncoding::kUtf16Be, true};
  const Utf8Evidence utf8 = GatherUtf8Evidence(bytes);
  const ChapterEncoding chosen = ChooseEncoding(utf8);
  if (chosen != ChapterEncoding::kGbk || !utf8.any_high) {
    const bool utf8_plain =
        (chosen == ChapterEncoding::kUtf8 || chosen == ChapterEncoding::kUtf8WithBom) && utf8.any_high;
    return {chosen, utf8_plain};
  }
  const DoubleByteEvidence evidence = GatherDoubleByteEvidence(bytes);
  const ChapterEncoding double_byte = ChooseDoubleByte(evidence);
  return {double_byte, double_byte != ChapterEncoding::kUnclear && evidence.pairs >= kPlainPairs};
}

void NovelEncoding::Add(const Detection& chapter) {
  if (!chapter.plain) return;
  if (chapter.encoding == ChapterEncoding::kGbk) {
    ++gbk_;
  } else if (chapter.encoding == ChapterEncoding::kBig5) {
    ++big5_;
  } else {
    ++other_;
  }
}

ChapterEncoding NovelEncoding::Shared() const {
  if (other_ > 0 || (gbk_ > 0) == (big5_ > 0)) return ChapterEncoding::kUnclear;
  return gbk_ > 0 ? ChapterEncoding::kGbk : ChapterEncoding::kBig5;
}

bool IsWellFormedIn(std::string_view bytes, TextEncoding encoding) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    if (static_cast<Byte>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Character c = CharacterAt(encoding, bytes, pos);
    if (!c.well_formed()) return false;
    pos += c.length;
  }
  return true;
}

ChapterEncoding InNovel(ChapterEncoding own, std::string_view bytes, ChapterEncoding novel) {
  if (own != ChapterEncoding::kUnclear) return own;
  if (novel != ChapterEncoding::kGbk && novel != ChapterEncoding::kBig5) return own;
  return IsWellFormedIn(bytes, TextEncodingOf(novel)) ? novel : own;
}

}  // namespace velmora::encoding
