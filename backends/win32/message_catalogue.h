// SPDX-License-Identifier: MIT
// A catalogue of translated messages in GNU's .mo format, read whole: where the C library
// has no gettext of its own (Windows), the translations of platform/messages.h come from here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::platform {

class MessageCatalogue {
 public:
  // The catalogue held in `bytes` (either byte order); nothing when they are no catalogue:
  // a wrong magic number, or a table or a string that lies outside them.
  static std::optional<MessageCatalogue> Parse(std::string bytes);

  MessageCatalogue(MessageCatalogue&&) = default;
  MessageCatalogue& operator=(MessageCatalogue&&) = default;

  // The translation of `original`, NUL-terminated and held by the catalogue; nullptr when it
  // has none (an empty translation is none).
  const char* Find(std::string_view original) const;

  // The translation of the message whose English forms are `one` and `many`, in the form the
  // catalogue's plural rule (its Plural-Forms header) gives `count`; nullptr when it has none.
  const char* FindPlural(std::string_view one, std::string_view many, unsigned long count) const;

  // The index of the form for `count` by the catalogue's rule, below its number of forms
  // (0 when the rule cannot be read or gives a form the catalogue has not).
  unsigned long PluralForm(unsigned long count) const;

 private:
  MessageCatalogue() = default;

  struct Entry {
    std::string_view original;     // for a plural message: one, NUL, many
    std::string_view translation;  // for a plural message: each form, NUL between them
  };

  const Entry* Lookup(std::string_view original) const;

  std::unique_ptr<const std::string> bytes_;  // where the entries point: the same after a move
  std::vector<Entry> entries_;                // sorted by original
  unsigned long forms_ = 2;
  std::string plural_rule_ = "n != 1";
};

// The C expression of a Plural-Forms rule ("n != 1", "n%10==1 && n%100!=11 ? 0 : 1") for
// `n`: its numbers, n, parentheses, ! * / % + - < > <= >= == != && || and ?:. Nothing when
// the expression cannot be read.
std::optional<unsigned long> EvaluatePluralRule(std::string_view rule, unsigned long n);

}  // namespace velmora::platform
