// SPDX-License-Identifier: MIT
#include "backends/win32/message_catalogue.h"

#include <algorithm>
#include <cctype>

namespace velmora::platform {
namespace {

// Read as little-endian, a catalogue gives kMagic; one written in the other byte order gives
// kMagicSwapped, and Parse then reads every word big-endian.
constexpr std::uint32_t kMagic = 0x950412de;
constexpr std::uint32_t kMagicSwapped = 0xde120495;

// A recursive-descent reading of a plural rule, evaluated as it is read.
class RuleReader {
 public:
  // Evaluates while parsing: pos_ only moves forward, and failed_ stays set once any step fails.
  RuleReader(std::string_view text, unsigned long n) : text_(text), n_(n) {}

  std::optional<unsigned long> Whole() {
    const unsigned long value = Conditional();
    Skip();
    // Leftover text, as in "n != 1 x", makes the whole rule unreadable rather than yielding the
    // value of the part before it.
    if (failed_ || pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void Skip() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  bool Take(std::string_view token) {
    Skip();
    if (text_.substr(pos_, token.size()) != token) return false;
    // "<" is not the start of "<=", nor "!" of "!=".
    if (token.size() == 1 && (token == "<" || token == ">" || token == "!" || token == "=") &&
        pos_ + 1 < text_.size() && text_[pos_ + 1] == '=') {
      return false;
    }
    pos_ += token.size();
    return true;
  }

  unsigned long Conditional() {
    const unsigned long condition = Or();
    if (!Take("?")) return condition;
    // Both branches are parsed and evaluated so the reader moves past them; only the chosen value
    // is returned.
    const unsigned long if_true = Conditional();
    if (!Take(":")) failed_ = true;
    const unsigned long if_false = Conditional();
    return condition != 0 ? if_true : if_false;
  }
  unsigned long Or() {
    // And() runs before value is tested, so the right operand is always consumed; short-circuiting
    // would leave its text unread and fail the rule.
    unsigned long value = And();
    while (Take("||")) value = (And() != 0) || value != 0 ? 1 : 0;
    return value;
  }
  unsigned long And() {
    unsigned long value = Equality();
    while (Take("&&")) value = (Equality() != 0) && value != 0 ? 1 : 0;
    return value;
  }
  unsigned long Equality() {
    unsigned long value = Relation();
    for (;;) {
      if (Take("==")) {
        value = value == Relation() ? 1 : 0;
      } else if (Take("!=")) {
        value = value != Relation() ? 1 : 0;
      } else {
        return value;
      }
    }
  }
  unsigned long Relation() {
    unsigned long value = Sum();
    for (;;) {
      // Two-character operators are tried first, and Take refuses "<" before "=", so "n<=1" never
      // reads as "<" then "=1".
      if (Take("<=")) {
        value = value <= Sum() ? 1 : 0;
      } else if (Take(">=")) {
        value = value >= Sum() ? 1 : 0;
      } else if (Take("<")) {
        value = value < Sum() ? 1 : 0;
      } else if (Take(">")) {
        value = value > Sum() ? 1 : 0;
      } else {
        return value;
      }
    }
  }
  unsigned long Sum() {
    unsigned long value = Product();
    for (;;) {
      if (Take("+")) {
        value += Product();
      } else if (Take("-")) {
        value -= Product();
      } else {
        return value;
      }
    }
  }
  unsigned long Product() {
    unsigned long value = Unary();
    for (;;) {
      if (Take("*")) {
        value *= Unary();
      } else if (Take("/") || Take("%")) {
        // Take has just consumed one character, so the character before pos_ tells which of / and
        // % matched.
        const bool remainder = text_[pos_ - 1] == '%';
        const unsigned long divisor = Unary();
        // A zero divisor, as in "n % 0", fails the rule.
        if (divisor == 0) {
          failed_ = true;
          return 0;
        }
        value = remainder ? value % divisor : value / divisor;
      } else {
        return value;
      }
    }
  }
  unsigned long Unary() {
    if (Take("!")) return Unary() == 0 ? 1 : 0;
    return Primary();
  }
  unsigned long Primary() {
    Skip();
    if (Take("(")) {
      const unsigned long value = Conditional();
      if (!Take(")")) failed_ = true;
      return value;
    }
    // A bare n yields the count; a letter after it, as in "nx", stays unread and makes Whole fail.
    if (pos_ < text_.size() && text_[pos_] == 'n') {
      ++pos_;
      return n_;
    }
    if (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      unsigned long value = 0;
      while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
        value = value * 10 + static_cast<unsigned long>(text_[pos_++] - '0');
      }
      return value;
    }
    failed_ = true;
    return 0;
  }

  std::string_view text_;
  unsigned long n_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

// The value of "NAME=" in a Plural-Forms field, up to its semicolon.
std::optional<std::string_view> FieldValue(std::string_view field, std::string_view name) {
  // The first occurrence wins; without a semicolon the value runs to the end of the field.
  const std::size_t at = field.find(name);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view value = field.substr(at + name.size());
  return value.substr(0, value.find(';'));
}

}  // namespace

std::optional<unsigned long> EvaluatePluralRule(std::string_view rule, unsigned long n) {
  return RuleReader(rule, n).Whole();
}

std::optional<MessageCatalogue> MessageCatalogue::Parse(std::string bytes) {
  MessageCatalogue catalogue;
  catalogue.bytes_ = std::make_unique<const std::string>(std::move(bytes));
  const std::string_view data = *catalogue.bytes_;
  if (data.size() < 28) return std::nullopt;
  // Reads four bytes at offset as a little-endian word, or big-endian when swapped; e.g. bytes 01
  // 00 00 00 give 1 unswapped.
  auto word = [&](std::size_t offset, bool swapped) -> std::uint32_t {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const std::uint32_t byte = static_cast<unsigned char>(data[offset + (swapped ? i : 3 - i)]);
      value = (value << 8) | byte;
    }
    return value;
  };
  const std::uint32_t magic = word(0, false);
  if (magic != kMagic && magic != kMagicSwapped) return std::nullopt;
  const bool swapped = magic == kMagicSwapped;
  // Header words: the message count, then the offsets of the original and translation tables, each
  // made of count eight-byte length and offset pairs.
  const std::uint64_t count = word(8, swapped);
  const std::uint64_t originals = word(12, swapped);
  const std::uint64_t translations = word(16, swapped);
  // The 64-bit sums cannot overflow from 32-bit words, and this bound keeps each entry that
  // string_at reads inside the data.
  if (originals + count * 8 > data.size() || translations + count * 8 > data.size()) return std::nullopt;
  // A string of the table at `table`, entry `k`: its length and offset, with the NUL after it.
  auto string_at = [&](std::uint64_t table, std::uint64_t k) -> std::optional<std::string_view> {
    const std::uint64_t length = word(table + k * 8, swapped);
    const std::uint64_t offset = word(table + k * 8 + 4, swapped);
    // The NUL must lie inside the data, so Find and FindPlural can return data() as a C string.
    if (offset + length >= data.size() || data[offset + length] != '\0') return std::nullopt;
    return data.substr(offset, length);
  };
  catalogue.entries_.reserve(count);
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::optional<std::string_view> original = string_at(originals, k);
    const std::optional<std::string_view> translation = string_at(translations, k);
    if (!original || !translation) return std::nullopt;
    catalogue.entries_.push_back({*original, *translation});
  }
  // Sorted for Lookup's binary search; the views point into bytes_, whose heap string stays put
  // when the catalogue moves.
  std::sort(catalogue.entries_.begin(), catalogue.entries_.end(),
            [](const Entry& a, const Entry& b) { return a.original < b.original; });
  // The header, the translation of the empty message: "Plural-Forms: nplurals=2; plural=n != 1;".
  if (const Entry* header = catalogue.Lookup({})) {
    const std::size_t at = header->translation.find("Plural-Forms:");
    if (at != std::string_view::npos) {
      std::string_view field = header->translation.substr(at);
      field = field.substr(0, field.find('\n'));
      const std::optional<std::string_view> forms = FieldValue(field, "nplurals=");
      const std::optional<std::string_view> rule = FieldValue(field, "plural=");
      if (forms && rule) {
        // nplurals goes through the rule evaluator, so "2" gives 2; zero or unreadable text keeps
        // the defaults, two forms and n != 1.
        if (const std::optional<unsigned long> number = EvaluatePluralRule(*forms, 0); number && *number > 0) {
          catalogue.forms_ = *number;
          catalogue.plural_rule_ = std::string(*rule);
        }
      }
    }
  }
  return catalogue;
}

const MessageCatalogue::Entry* MessageCatalogue::Lookup(std::string_view original) const {
  const auto found = std::lower_bound(entries_.begin(), entries_.end(), original,
                                      [](const Entry& entry, std::string_view key) { return entry.original < key; });
  if (found == entries_.end() || found->original != original) return nullptr;
  return &*found;
}

const char* MessageCatalogue::Find(std::string_view original) const {
  const Entry* entry = Lookup(original);
  // An empty translation counts as none, so the caller falls back to the English text.
  if (entry == nullptr || entry->translation.empty()) return nullptr;
  return entry->translation.data();
}

unsigned long MessageCatalogue::PluralForm(unsigned long count) const {
  const std::optional<unsigned long> form = EvaluatePluralRule(plural_rule_, count);
  // Example: rule "n%10==1 && n%100!=11 ? 0 : 1" with count 21 gives 21%10=1 and 21%100=21, so
  // form 0; a form not below forms_ falls back to 0.
  return form && *form < forms_ ? *form : 0;
}

const char* MessageCatalogue::FindPlural(std::string_view one, std::string_view many, unsigned long count) const {
  // Plural entries are keyed by the singular, a NUL, then the plural.
  std::string key(one);
  key.push_back('\0');
  key += many;
  const Entry* entry = Lookup(key);
  if (entry == nullptr) return nullptr;
  std::string_view forms = entry->translation;
  // Skips form NUL-separated segments; e.g. translation "a\0b\0c" at form 2 skips "a" and "b" and
  // returns "c". Too few segments give nullptr.
  for (unsigned long form = PluralForm(count); form > 0; --form) {
    const std::size_t end = forms.find('\0');
    if (end == std::string_view::npos) return nullptr;
    forms.remove_prefix(end + 1);
  }
  // Each segment ends at a NUL, the last at the one Parse checked, so the returned pointer is a C
  // string; an empty form counts as missing.
  return forms.empty() || forms.front() == '\0' ? nullptr : forms.data();
}

}  // namespace velmora::platform
