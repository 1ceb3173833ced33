// SPDX-License-Identifier: MIT
#include "app/chapter_text_feed.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "encoding/characters.h"
#include "tests/support/encoding_cases.h"
#include "tests/support/temp_dir.h"

namespace velmora::app {
namespace {

using encoding::TextEncoding;
using testing::In;

// What the feed gave of one chapter.
struct Chapter {
  bool text = false;
  std::string utf8;
  std::vector<std::string> pieces;
};

std::vector<Chapter> ReadAll(ChapterTextFeed& feed, std::size_t count) {
  std::vector<Chapter> chapters(count);
  ChapterTextFeed::Piece piece;
  std::size_t expected_next = 0;
  while (feed.Next(piece)) {
    EXPECT_LT(piece.chapter, count);
    if (piece.chapter >= count) break;
    if (piece.first) {
      EXPECT_EQ(piece.chapter, expected_next) << "chapters out of order";
      expected_next = piece.chapter + 1;
    } else {
      EXPECT_EQ(piece.chapter + 1, expected_next) << "a piece of another chapter than the last begun";
    }
    chapters[piece.chapter].text = piece.text;
    chapters[piece.chapter].utf8 += piece.utf8;
    chapters[piece.chapter].pieces.push_back(piece.utf8);
  }
  EXPECT_EQ(expected_next, count) << "a chapter was never begun";
  return chapters;
}

// A long GBK chapter of many lines comes in pieces, each ending just after a line break, that
// join into its UTF-8; every other encoding, a chapter of no text and a missing one in order.
TEST(ChapterTextFeed, EveryChapterInOrderAndALongOneInPieces) {
  const testing::TempDir dir;
  std::string long_utf8;
  for (int i = 0; long_utf8.size() < 1'500'000; ++i) {
    long_utf8 += "　　第" + std::to_string(i) + "行，林舟笑了。广告就在这里。\r\n";
  }
  const std::string short_utf8 = "　　天晴小说网\n谢谢\n";
  struct Row {
    const char* name;
    std::string bytes;  // nothing written when empty and `missing`
    bool missing;
    bool text;
    std::string utf8;
  };
  const std::vector<Row> rows = {
      {"long.txt", In(TextEncoding::kGbk, long_utf8), false, true, long_utf8},
      {"big5.txt", In(TextEncoding::kBig5, "林舟笑了。謝謝\n"), false, true, "林舟笑了。謝謝\n"},
      {"utf8.txt", "\xEF\xBB\xBF" + short_utf8, false, true, "\xEF\xBB\xBF" + short_utf8},
      {"utf16.txt", "\xFF\xFE" + In(TextEncoding::kUtf16Le, short_utf8), false, true, short_utf8},
      {"nul.txt", std::string("ab\0cd", 5), false, false, ""},
      {"missing.txt", "", true, false, ""},
      {"gbk.txt", In(TextEncoding::kGbk, short_utf8), false, true, short_utf8},
  };
  std::vector<std::string> paths;
  for (const Row& row : rows) {
    if (!row.missing) dir.Write(row.name, row.bytes);
    paths.push_back(dir.Native(row.name));
  }
  ChapterTextFeed feed(paths, 1 << 30, /*whole=*/{});
  const std::vector<Chapter> chapters = ReadAll(feed, rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(chapters[i].text, rows[i].text);
    EXPECT_TRUE(chapters[i].utf8 == rows[i].utf8) << chapters[i].utf8.substr(0, 200);
  }
  const std::vector<std::string>& pieces = chapters[0].pieces;
  EXPECT_GE(pieces.size(), 3u);
  for (std::size_t k = 0; k + 1 < pieces.size(); ++k) EXPECT_TRUE(pieces[k].ends_with("\r\n")) << "piece " << k;

  // Asked for whole chapters (a novel cut at its headings), the long one comes as one piece.
  ChapterTextFeed whole(paths, 1 << 30, /*whole=*/{true});
  const std::vector<Chapter> whole_chapters = ReadAll(whole, rows.size());
  EXPECT_EQ(whole_chapters[0].pieces.size(), 1u);
  EXPECT_TRUE(whole_chapters[0].utf8 == long_utf8);
}

// A chapter that cannot tell Big5 from GBK on its own (１２⑾⑿ in GBK is ㄠㄡＡＢ in Big5) is
// read in the encoding the novel's other chapters share, after the last of them; in a novel
// of both encodings it gives no text.
TEST(ChapterTextFeed, AChapterThatCannotTellIsReadInItsNovelsEncoding) {
  const testing::TempDir dir;
  const std::string ambiguous = "\xA3\xB1\xA3\xB2\xA2\xCF\xA2\xD0";
  const std::string gbk = In(TextEncoding::kGbk, "林舟站在码头上，望着远处的灯塔，心里想着明天出海的事情。\n");
  const std::string big5 = In(TextEncoding::kBig5, "林舟站在碼頭上，望著遠處的燈塔，心裡想著明天出海的事情。\n");
  dir.Write("gbk/1.txt", gbk);
  dir.Write("gbk/2.txt", ambiguous);
  dir.Write("gbk/3.txt", gbk);
  dir.Write("both/1.txt", gbk);
  dir.Write("both/2.txt", ambiguous);
  dir.Write("both/3.txt", big5);
  for (const char* novel : {"gbk", "both"}) {
    SCOPED_TRACE(novel);
    const std::string folder = std::string(novel) + "/";
    ChapterTextFeed feed({dir.Native(folder + "1.txt"), dir.Native(folder + "2.txt"), dir.Native(folder + "3.txt")},
                         1 << 30, /*whole=*/{});
    std::vector<std::pair<std::size_t, std::string>> begun;  // each chapter begun, with its text
    ChapterTextFeed::Piece piece;
    while (feed.Next(piece)) {
      if (piece.first) begun.emplace_back(piece.chapter, std::string());
      if (piece.text) begun.back().second += piece.utf8;
    }
    std::vector<std::pair<std::size_t, std::string>> expected = {{0, ""}, {1, ""}, {2, ""}};
    expected[0].second = "林舟站在码头上，望着远处的灯塔，心里想着明天出海的事情。\n";
    if (folder == "gbk/") {
      expected[2].second = expected[0].second;
      expected.emplace_back(1, "１２⑾⑿");
    } else {
      expected[2].second = "林舟站在碼頭上，望著遠處的燈塔，心裡想著明天出海的事情。\n";
    }
    EXPECT_EQ(begun, expected);
  }
}

// Stopped half way, with the reader blocked on a full queue, it ends without the rest.
TEST(ChapterTextFeed, StopsHalfWay) {
  const testing::TempDir dir;
  const std::string chapter = In(TextEncoding::kGbk, std::string(200'000, 'a') + "\n林舟笑了。\n");
  std::vector<std::string> paths;
  for (int i = 0; i < 200; ++i) {
    const std::string name = "c" + std::to_string(i) + ".txt";
    dir.Write(name, chapter);
    paths.push_back(dir.Native(name));
  }
  auto feed = std::make_unique<ChapterTextFeed>(paths, 1 << 30, std::vector<bool>{});
  ChapterTextFeed::Piece piece;
  ASSERT_TRUE(feed->Next(piece));
  EXPECT_EQ(piece.chapter, 0u);
  feed.reset();  // must return, not wait for the 199 chapters after
}

}  // namespace
}  // namespace velmora::app
