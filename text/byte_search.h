// SPDX-License-Identifier: MIT
// Finding a byte string in a text, without memmem, which not every C library has.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velmora::text {

// The occurrences of one byte string in a text, found left to right, in three ways, each
// taking over from the one before for good when that one stops paying:
//  1. the windows whose first and last bytes are those of `find`, sixteen at a time with SSE2
//     vectors (elsewhere memchr for the last byte of `find`), then a comparison of the rest:
//     most texts are passed at many bytes a cycle, since few windows get that far;
//  2. where it is (more than one vain comparison every 32 bytes), a Horspool search on pairs
//     of bytes, which leaps by almost the length of `find`;
//  3. where comparisons still fail more than a few times for each byte passed (a text made to
//     defeat both, such as "AAAA…" against "AAAA…AB…A"), a Knuth-Morris-Pratt scan, so that a
//     search stays linear in the bytes it passes whatever the text and `find`.
class ByteSearch {
 public:
  // `find` must outlive the search.
  explicit ByteSearch(std::string_view find);

  // Where `find` first occurs in `text` at `from` or later; npos when it does not, and for
  // an empty `find`.
  std::size_t Next(std::string_view text, std::size_t from);

 private:
  enum class Way { kEnds, kPairs, kLinear };
  std::size_t NextByVectors(std::string_view text, std::size_t from);
  std::size_t NextByLastByte(std::string_view text, std::size_t from);
  std::size_t NextByPairs(std::string_view text, std::size_t from);
  std::size_t NextLinear(std::string_view text, std::size_t from);
  // Counts a vain comparison at `at` of a search that began at `from`; true when the linear
  // scan is to take over.
  bool Wasted(std::size_t from, std::size_t at);

  std::string_view find_;
  Way way_ = Way::kEnds;
  // How far a window may move on after a vain comparison, by the last byte of `find`.
  std::size_t last_byte_leap_ = 1;
  // How far a window may move on under a pair of bytes (hashed) that ends it.
  std::array<std::uint8_t, 256> pair_leap_{};
  std::size_t pair_leap_after_mismatch_ = 1;
  std::size_t passed_ = 0;           // bytes searches have moved on, before the one in hand
  std::size_t misses_ = 0;           // vain comparisons
  std::vector<std::size_t> border_;  // of the linear scan, made when it takes over
};

}  // namespace velmora::text
