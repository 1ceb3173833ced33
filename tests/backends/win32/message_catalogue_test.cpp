// SPDX-License-Identifier: MIT
// The .mo reader of the messages on Windows: catalogues written here byte by byte (both byte
// orders, damaged ones), the plural rules of several languages, and the built simplified-Chinese
// catalogue itself.
#include "backends/win32/message_catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace velmora::platform {
namespace {

void PutWord(std::string& out, std::uint32_t value, bool big_endian) {
  for (int i = 0; i < 4; ++i) {
    const int shift = big_endian ? 24 - 8 * i : 8 * i;
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

// A catalogue of `messages` (original, translation) in the order given, as msgfmt lays one out:
// the header words, both tables, then the strings, each with its NUL.
std::string MoFile(const std::vector<std::pair<std::string, std::string>>& messages, bool big_endian = false) {
  const std::uint32_t count = static_cast<std::uint32_t>(messages.size());
  const std::uint32_t originals = 28;
  const std::uint32_t translations = originals + 8 * count;
  std::uint32_t offset = translations + 8 * count;
  std::string tables;
  std::string strings;
  for (int table = 0; table < 2; ++table) {
    for (const auto& [original, translation] : messages) {
      const std::string& text = table == 0 ? original : translation;
      PutWord(tables, static_cast<std::uint32_t>(text.size()), big_endian);
      PutWord(tables, offset, big_endian);
      strings += text;
      strings.push_back('\0');
      offset += static_cast<std::uint32_t>(text.size() + 1);
    }
  }
  std::string out;
  PutWord(out, 0x950412de, big_endian);
  PutWord(out, 0, big_endian);
  PutWord(out, count, big_endian);
  PutWord(out, originals, big_endian);
  PutWord(out, translations, big_endian);
  PutWord(out, 0, big_endian);  // no hash table
  PutWord(out, offset, big_endian);
  return out + tables + strings;
}

std::string Plural(std::string_view a, std::string_view b) { return std::string(a) + '\0' + std::string(b); }

const std::string kGermanHeader =
    "Content-Type: text/plain; charset=UTF-8\nPlural-Forms: nplurals=2; plural=(n != 1);\n";

TEST(MessageCatalogueTest, FindsEachTranslationInEitherByteOrderWhateverTheOrderOfTheFile) {
  // msgfmt sorts the originals; a catalogue that does not is read all the same.
  const std::vector<std::pair<std::string, std::string>> messages = {
      {"", kGermanHeader},
      {"skipped ", "übersprungen "},
      {"cannot list ", "kann nicht auflisten: "},
      {"read-only", ""},  // untranslated
      {Plural("file", "files"), Plural("Datei", "Dateien")},
  };
  for (const bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
    const std::optional<MessageCatalogue> catalogue = MessageCatalogue::Parse(MoFile(messages, big_endian));
    ASSERT_TRUE(catalogue.has_value());
    EXPECT_STREQ(catalogue->Find("skipped "), "übersprungen ");
    EXPECT_STREQ(catalogue->Find("cannot list "), "kann nicht auflisten: ");
    EXPECT_EQ(catalogue->Find("read-only"), nullptr);
    EXPECT_EQ(catalogue->Find("skipped"), nullptr);  // no prefix match
    EXPECT_EQ(catalogue->Find("not there"), nullptr);
    EXPECT_STREQ(catalogue->FindPlural("file", "files", 1), "Datei");
    EXPECT_STREQ(catalogue->FindPlural("file", "files", 0), "Dateien");
    EXPECT_STREQ(catalogue->FindPlural("file", "files", 7), "Dateien");
    EXPECT_EQ(catalogue->FindPlural("file", "folders", 7), nullptr);
  }
}

TEST(MessageCatalogueTest, AMovedCatalogueStillAnswers) {
  std::optional<MessageCatalogue> catalogue = MessageCatalogue::Parse(MoFile({{"a", "b"}}));
  ASSERT_TRUE(catalogue.has_value());
  const MessageCatalogue moved = std::move(*catalogue);
  EXPECT_STREQ(moved.Find("a"), "b");
}

TEST(MessageCatalogueTest, WithoutAPluralHeaderTheEnglishRuleHolds) {
  const std::optional<MessageCatalogue> catalogue =
      MessageCatalogue::Parse(MoFile({{Plural("day", "days"), Plural("Tag", "Tage")}}));
  ASSERT_TRUE(catalogue.has_value());
  EXPECT_STREQ(catalogue->FindPlural("day", "days", 1), "Tag");
  EXPECT_STREQ(catalogue->FindPlural("day", "days", 2), "Tage");
}

TEST(MessageCatalogueTest, OneFormForEveryCountInChinese) {
  const std::optional<MessageCatalogue> catalogue = MessageCatalogue::Parse(
      MoFile({{"", "Plural-Forms: nplurals=1; plural=0;\n"}, {Plural("chapter", "chapters"), "章"}}));
  ASSERT_TRUE(catalogue.has_value());
  for (const unsigned long count : {0UL, 1UL, 2UL, 1000UL}) {
    EXPECT_STREQ(catalogue->FindPlural("chapter", "chapters", count), "章") << count;
  }
}

TEST(MessageCatalogueTest, AFormTheMessageLacksIsNone) {
  // The rule says three forms, the message holds two: the third is none (English is used).
  const std::optional<MessageCatalogue> catalogue = MessageCatalogue::Parse(MoFile(
      {{"", "Plural-Forms: nplurals=3; plural=n==1 ? 0 : n==2 ? 1 : 2;\n"}, {Plural("a", "b"), Plural("x", "y")}}));
  ASSERT_TRUE(catalogue.has_value());
  EXPECT_STREQ(catalogue->FindPlural("a", "b", 2), "y");
  EXPECT_EQ(catalogue->FindPlural("a", "b", 5), nullptr);
}

TEST(MessageCatalogueTest, DamagedCataloguesAreRefused) {
  const std::string good = MoFile({{"a", "b"}, {"c", "d"}});
  ASSERT_TRUE(MessageCatalogue::Parse(good).has_value());
  std::string wrong_magic = good;
  wrong_magic[0] = 'x';
  std::string outside = good;
  outside[28 + 4] = static_cast<char>(0xF0);  // the first original's offset, far past the end
  std::string no_nul = good;
  no_nul.back() = 'e';  // the last string runs to the end of the file
  std::string many = good;
  many[8] = static_cast<char>(0x7F);  // more entries than the tables hold
  for (const std::string& bytes :
       {std::string(), good.substr(0, 27), wrong_magic, outside, no_nul, many, good.substr(0, good.size() - 3)}) {
    EXPECT_FALSE(MessageCatalogue::Parse(bytes).has_value()) << bytes.size();
  }
}

struct RuleCase {
  const char* rule;
  std::vector<std::pair<unsigned long, unsigned long>> forms;  // count, form
};

TEST(PluralRuleTest, TheRulesOfLanguagesAreEvaluatedAsC) {
  const std::vector<RuleCase> cases = {
      {"0", {{0, 0}, {1, 0}, {5, 0}}},
      {"n != 1", {{0, 1}, {1, 0}, {2, 1}}},
      {"(n > 1)", {{0, 0}, {1, 0}, {2, 1}}},
      // Russian
      {"n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2",
       {{1, 0}, {21, 0}, {11, 2}, {2, 1}, {24, 1}, {12, 2}, {5, 2}, {111, 2}, {101, 0}}},
      // Polish
      {"n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2", {{1, 0}, {22, 1}, {12, 2}, {25, 2}}},
      // Arabic
      {"n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5",
       {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {110, 3}, {11, 4}, {100, 5}, {102, 5}}},
      {"!(n - 1) ? 0 : n * 2 / 4 + 1", {{1, 0}, {2, 2}, {4, 3}}},
  };
  for (const RuleCase& rule_case : cases) {
    for (const auto& [count, form] : rule_case.forms) {
      EXPECT_EQ(EvaluatePluralRule(rule_case.rule, count), form) << rule_case.rule << " for " << count;
    }
  }
  for (const char* broken : {"", "n +", "(n", "n ? 1", "x", "n % 0", "n == 1 )"}) {
    EXPECT_FALSE(EvaluatePluralRule(broken, 3).has_value()) << broken;
  }
}

// The catalogue the build made from po/zh_CN.po, read as the program reads it.
TEST(MessageCatalogueTest, TheBuiltChineseCatalogueReads) {
  const std::string bytes = velmora::testing::ReadFileBytes(VELMORA_CHINESE_CATALOGUE);
  ASSERT_FALSE(bytes.empty()) << VELMORA_CHINESE_CATALOGUE;
  const std::optional<MessageCatalogue> catalogue = MessageCatalogue::Parse(bytes);
  ASSERT_TRUE(catalogue.has_value());
  EXPECT_STREQ(catalogue->Find("mixed encodings"), "编码混杂");
  EXPECT_STREQ(catalogue->Find("nothing was written"), "未写入任何内容");
  EXPECT_STREQ(catalogue->FindPlural("chapter", "chapters", 1), "章");
  EXPECT_STREQ(catalogue->FindPlural("chapter", "chapters", 3), "章");
}

}  // namespace
}  // namespace velmora::platform
