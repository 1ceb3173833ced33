// SPDX-License-Identifier: MIT
// A generated UTF-8 novel with a planted ad among story lines that recur too, for the ad
// suggestion test and its benchmark. Deterministic for a given seed.
//
// Every chapter: a volume heading (第一卷 … in the first half, 第二卷 … in the second), a
// chapter heading (第N章 and a title), paragraphs of random prose indented by two
// ideographic spaces, LF line ends. Then, each in an exact share of the chapters chosen at
// random, as lines of their own at random places:
//   kPlantedAd 60%, kCatchPhrase 30% (twice in some), kSecondAd 25%, "“嗯。”" 70%,
//   "……" 80%, "＊＊＊" 70%, and "（本章完）" as the last line in 90%.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

inline constexpr std::string_view kPlantedAd = "【天晴小说网首发】更多章节请到天晴小说网阅读";
inline constexpr std::string_view kCatchPhrase = "“我命由我不由天！”";
inline constexpr std::string_view kSecondAd = "手机用户请访问m.tianqing.example阅读";

struct GeneratedNovel {
  std::vector<std::string> chapters;
  std::size_t planted_ad_chapters = 0;
  std::size_t catch_phrase_chapters = 0;
  std::size_t second_ad_chapters = 0;
};

inline GeneratedNovel GenerateNovel(std::size_t chapter_count, std::size_t chapter_bytes, std::uint32_t seed = 7) {
  static constexpr std::u32string_view kHanzi =
      U"的一是了我不人在他有这个上们来到时大地为子中你说生国年着就那和要她出也得里后自以会家可下而过天去能对小多然"
      U"于心学么之都好看起发当没成只如事把还用第样道想作种开美总从无情己面最女但现前些所同日手又行意动方期它头经长儿"
      U"回位分爱老因很给名法间斯知世什两次使身者被高已亲其进此话常与活正感见明问力理尔点文几定本公特做外孩相西果走将"
      U"月十实向声车全信重三机工物气每并别真打太新比才便夫再书部水像眼等体却加电主界门利海受听表德少克代员许城先口由"
      U"死安写性马光白或住难望教命花结乐色更拉东神记处让母父应直字场平报友关放至张认接告入笑内英军候民岁往何度山觉路";
  static constexpr std::string_view kPunctuation[] = {"，", "，", "，", "。", "。", "！", "？", "；"};
  static constexpr std::string_view kNumerals[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};

  std::mt19937 random(seed);
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  auto append_hanzi = [&](std::string& out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const char32_t c = kHanzi[below(kHanzi.size())];
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  };
  // Exactly `share` of the chapters, chosen at random.
  auto pick = [&](double share) {
    std::vector<std::size_t> order(chapter_count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::shuffle(order.begin(), order.end(), random);
    std::vector<bool> chosen(chapter_count, false);
    const auto count = static_cast<std::size_t>(share * static_cast<double>(chapter_count));
    for (std::size_t i = 0; i < count; ++i) chosen[order[i]] = true;
    return chosen;
  };
  const std::vector<bool> with_ad = pick(0.6), with_phrase = pick(0.3), with_second_ad = pick(0.25),
                          with_hm = pick(0.7), with_dots = pick(0.8), with_stars = pick(0.7), with_end = pick(0.9);

  GeneratedNovel novel;
  for (std::size_t c = 0; c < chapter_count; ++c) {
    std::vector<std::string> lines;
    while (true) {
      std::string paragraph = "　　";
      for (std::size_t sentences = 1 + below(4); sentences > 0; --sentences) {
        append_hanzi(paragraph, 4 + below(20));
        paragraph += kPunctuation[below(std::size(kPunctuation))];
      }
      lines.push_back(std::move(paragraph));
      std::size_t bytes = 0;
      for (const std::string& line : lines) bytes += line.size() + 1;
      if (bytes >= chapter_bytes) break;
    }
    auto insert = [&](std::string line) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(below(lines.size() + 1)), std::move(line));
    };
    if (with_ad[c]) {
      insert("　　" + std::string(kPlantedAd));
      ++novel.planted_ad_chapters;
    }
    if (with_phrase[c]) {
      insert("　　" + std::string(kCatchPhrase));
      if (c % 3 == 0) insert("　　" + std::string(kCatchPhrase));
      ++novel.catch_phrase_chapters;
    }
    if (with_second_ad[c]) {
      insert(std::string(kSecondAd));
      ++novel.second_ad_chapters;
    }
    if (with_hm[c]) insert("　　“嗯。”");
    if (with_dots[c]) insert("　　……");
    if (with_stars[c]) insert("＊＊＊");

    std::string text = c < chapter_count / 2 ? "第一卷 潜龙在渊\n" : "第二卷 风起云涌\n";
    text += "第";
    for (char digit : std::to_string(c + 1)) text += kNumerals[digit - '0'];
    text += "章 ";
    append_hanzi(text, 2 + below(6));
    text += "\n";
    for (const std::string& line : lines) text += line + "\n";
    if (with_end[c]) text += "　　（本章完）\n";
    novel.chapters.push_back(std::move(text));
  }
  return novel;
}

}  // namespace velmora::testing
