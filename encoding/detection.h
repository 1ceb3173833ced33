// Which encoding a chapter is in, told from its bytes alone: GBK unless UTF-8 shows, damage
// in UTF-8 kept as it is, chapters of mixed encodings told apart and left alone.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmora::encoding {

enum class ChapterEncoding {
  kGbk,
  kUtf8,         // may hold a few damaged bytes, which are kept as they are
  kUtf8WithBom,  // the same, after a byte-order mark
  kMixed,        // UTF-8 beside bytes of another encoding: left alone
};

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

// ChooseEncoding(GatherUtf8Evidence(bytes)).
ChapterEncoding DetectEncoding(std::string_view bytes);

}  // namespace velmora::encoding
