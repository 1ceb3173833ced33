// SPDX-License-Identifier: MIT
// Which encoding a chapter is in, told from its bytes alone: UTF-16 by its byte-order mark,
// GBK unless UTF-8 shows, Big5 told from GBK by the characters common in Chinese prose;
// damage in UTF-8 kept as it is, chapters of mixed or unclear encodings left alone.
#pragma once

#include <cstddef>
#include <string_view>

#include "encoding/characters.h"

namespace velmora::encoding {

enum class ChapterEncoding {
  kGbk,
  kUtf8,         // may hold a few damaged bytes, which are kept as they are
  kUtf8WithBom,  // the same, after a byte-order mark
  kMixed,        // UTF-8 beside bytes of another encoding: left alone
  kBig5,         // traditional Chinese, code page 950
  kUtf16Le,      // after the byte-order mark FF FE
  kUtf16Be,      // after the byte-order mark FE FF
  kUnclear,      // Big5 or GBK, too short or too mixed to tell: left alone
};

// Whether a chapter in `encoding` is left exactly as it is, for want of knowing its characters.
inline bool IsLeftAlone(ChapterEncoding encoding) {
  return encoding == ChapterEncoding::kMixed || encoding == ChapterEncoding::kUnclear;
}

// The byte-order mark a chapter in `encoding` starts with (empty for none).
std::string_view ByteOrderMark(ChapterEncoding encoding);

// How the text after the byte-order mark is walked (GBK's for chapters left alone, which are
// not walked).
TextEncoding TextEncodingOf(ChapterEncoding encoding);

// What one pass over a chapter read as UTF-8 finds (see NextUtf8Unit). A spot is a run of
// adjacent ill-formed bytes; its neighbours are the nearest units before and after it that
// are not control bytes (below 0x20, or 0x7F). A hanzi-like sequence is a well-formed
// three-byte one of the blocks a Chinese text is written in: U+4000-U+9FFF (lead bytes
// 0xE4-0xE9), U+2000-U+203F and U+3000-U+303F (punctuation), U+FF00-U+FF7F (full-width
// forms).
struct Utf8Evidence {
  bool byte_order_mark = false;  // the chapter starts with one; the rest is about what follows
  bool any_high = false;         // a byte of 0x80 or above
  std::size_t wide = 0;          // well-formed three-byte sequences
  std::size_t spots = 0;         // runs of ill-formed bytes
  // Every spot has three-byte sequences or an end of the text as both its neighbours. Once
  // this is false, `wide` and `spots` may stop counting: they no longer decide anything.
  bool spots_enclosed = true;
  bool hanzi_run = false;  // three hanzi-like sequences in a row somewhere
};

Utf8Evidence GatherUtf8Evidence(std::string_view bytes);

// The encoding a chapter is cleaned in, from what its bytes show:
// - no byte of 0x80 or above: GBK, or UTF-8 after a byte-order mark (plain ASCII, empty);
// - no ill-formed byte: UTF-8 when it holds a three-byte sequence or a byte-order mark, else
//   GBK. A Chinese UTF-8 text is made of three-byte sequences, while GBK text often happens
//   to be well-formed UTF-8 of two-byte ones (GBK "谢谢" is D0 BB D0 BB).
// - ill-formed bytes as damage in UTF-8 (a character cut short at the end, stray bytes):
//   UTF-8 when every spot is enclosed by three-byte sequences and there are at least four of
//   those per spot. Only such bytes stand next to the damage, so the UTF-8 walk, which keeps
//   the damaged bytes as they are, converts nothing that could belong to another encoding:
//   printable ASCII beside the spot could be part of a pasted GBK line and would be made
//   full-width in UTF-8. GBK text reaches this only by chance and in very short texts.
// - any other ill-formed bytes: mixed when there is a byte-order mark or a run of three
//   hanzi-like sequences, which GBK text practically never forms (a UTF-8 line in a GBK
//   chapter, a GBK line in a UTF-8 one, GBK after a mark); GBK otherwise.
ChapterEncoding ChooseEncoding(const Utf8Evidence& evidence);

// What a text walked as pairs of bytes (the classic two-byte walk Big5 and GBK share) shows
// of which of the two it is. A common character is one of some 1,400 characters frequent in
// Chinese prose, simplified or traditional, or its punctuation; GBK prose reads as such
// characters in GBK and as scattered rare ones in Big5, and Big5 prose the other way round.
// The pairs are scored from the start until one reading leads by far (or a few hundred were
// scored); beyond a lead, a sample of pairs every few kilobytes (after a line break, where a
// character surely starts) checks that the rest reads the same way.
//
// Each scored pair is also placed in the level structure of each character set: a frequent
// character (GB2312's first level, rows 0xB0-0xD7; Big5's frequent characters, 0xA440-0xC67E;
// or a common one), a symbol (GBK rows 0xA1-0xA9, Big5 0xA140-0xA3BF and its box drawing
// from 0xF9D6 on), or a rare one (a second level, an extension, a user-defined pair, no
// character at all). Text of frequent characters of one set reads as rare characters in the
// other in about half its pairs, whatever the common characters say.
struct DoubleByteEvidence {
  std::size_t pairs = 0;          // pairs scored
  std::size_t gbk_common = 0;     // common characters read as GBK
  std::size_t big5_common = 0;    // common characters read as Big5
  std::size_t not_big5 = 0;       // pairs that are no character in Big5 (a second byte 0x80-0xA0, ...)
  std::size_t not_gbk = 0;        // pairs that are no character in GBK
  std::size_t gbk_frequent = 0;   // frequent characters of GBK's level structure (common ones included)
  std::size_t big5_frequent = 0;  // the same in Big5
  std::size_t gbk_rare = 0;       // rare characters read as GBK (no character included)
  std::size_t big5_rare = 0;      // the same in Big5
  bool contradicted = false;      // a sample reads far better the other way
};

DoubleByteEvidence GatherDoubleByteEvidence(std::string_view bytes);

// GBK when no pair is there to tell (ASCII). GBK when some pair is no Big5 character and every
// one is a GBK character, unless it reads better as Big5 all the same; Big5 the other way
// round. Otherwise Big5 when its reading has at least twice the common characters of GBK's
// and two more, and they make a third of the pairs; GBK when GBK's reading has twice Big5's
// and one more (GBK, the classic code page, on a little less evidence). Where the common
// characters cannot tell, by the level structure: from sixteen pairs on, the reading with at
// most a third of the other's rare characters (and four fewer), and at least as many frequent
// ones. Unclear in every other case, and when a sample contradicts the rest.
ChapterEncoding ChooseDoubleByte(const DoubleByteEvidence& evidence);

// The encoding of a chapter: UTF-16 after its byte-order mark; otherwise ChooseEncoding of
// its UTF-8 evidence, and for what that takes for GBK, ChooseDoubleByte.
ChapterEncoding DetectEncoding(std::string_view bytes);

// A chapter's encoding, and whether its bytes tell it plainly enough to speak for the other
// chapters of its novel: GBK or Big5 told from at least sixteen pairs, UTF-8 with a character
// beyond ASCII, UTF-16. Plain ASCII, a chapter of mixed encodings and an unclear one do not.
struct Detection {
  ChapterEncoding encoding = ChapterEncoding::kGbk;
  bool plain = false;
};

Detection DetectChapter(std::string_view bytes);

// The encoding the chapters of a novel share, told chapter by chapter from those whose bytes
// tell theirs plainly.
class NovelEncoding {
 public:
  void Add(const Detection& chapter);
  // GBK or Big5 when at least one chapter told its encoding plainly and every such chapter
  // is in that one; kUnclear otherwise (no such chapter, or several encodings).
  ChapterEncoding Shared() const;

 private:
  std::size_t gbk_ = 0;
  std::size_t big5_ = 0;
  std::size_t other_ = 0;
};

// Whether every character of `bytes` is one of `encoding` (GBK with its four-byte sequences,
// or Big5): no pair the code page leaves unmapped, no stray or lone lead byte.
bool IsWellFormedIn(std::string_view bytes, TextEncoding encoding);

// The encoding a chapter is cleaned in within its novel: its own (`own`), unless its bytes
// cannot tell (kUnclear) while the novel's other chapters share GBK or Big5 (`novel`) and the
// chapter is well formed in that one: then the novel's. A chapter is then never taken for
// an encoding it holds no text of.
ChapterEncoding InNovel(ChapterEncoding own, std::string_view bytes, ChapterEncoding novel);

}  // namespace velmora::encoding
