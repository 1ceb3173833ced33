// SPDX-License-Identifier: MIT
#include "cli/unified_diff.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora::cli {
namespace {

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// Myers' bisection over two sequences of line numbers; marks what is not kept.
class Bisection {
 public:
  Bisection(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, std::vector<bool>& a_changed,
            std::vector<bool>& b_changed)
      : a_(a), b_(b), a_changed_(a_changed), b_changed_(b_changed) {
    // Diagonals run from -|b| to |a|, and each search looks one beyond its range.
    offset_ = static_cast<std::ptrdiff_t>(b.size()) + 1;
    forward_.resize(a.size() + b.size() + 3);
    backward_.resize(a.size() + b.size() + 3);
  }

  void Compare(std::ptrdiff_t a_lo, std::ptrdiff_t a_hi, std::ptrdiff_t b_lo, std::ptrdiff_t b_hi) {
    while (a_lo < a_hi && b_lo < b_hi && a_[a_lo] == b_[b_lo]) ++a_lo, ++b_lo;
    while (a_lo < a_hi && b_lo < b_hi && a_[a_hi - 1] == b_[b_hi - 1]) --a_hi, --b_hi;
    if (a_lo == a_hi) {
      for (std::ptrdiff_t j = b_lo; j < b_hi; ++j) b_changed_[j] = true;
      return;
    }
    if (b_lo == b_hi) {
      for (std::ptrdiff_t i = a_lo; i < a_hi; ++i) a_changed_[i] = true;
      return;
    }
    const auto [x, y] = MiddleSnake(a_lo, a_hi, b_lo, b_hi);
    Compare(a_lo, x, b_lo, y);
    Compare(x, a_hi, y, b_hi);
  }

 private:
  // A point on a shortest edit path through the box, strictly inside it (the common start
  // and end are trimmed and both sides are non-empty): the end of the middle snake, where
  // the search from the top-left corner meets the one from the bottom-right corner.
  // Diagonal k holds the points with x - y = k; each search keeps, per diagonal, the
  // furthest x it reached with the edits made so far, and grows by one edit a round. The
  // diagonals the searches cover are kept inside the box, with a sentinel on each side.
  std::pair<std::ptrdiff_t, std::ptrdiff_t> MiddleSnake(std::ptrdiff_t a_lo, std::ptrdiff_t a_hi, std::ptrdiff_t b_lo,
                                                        std::ptrdiff_t b_hi) {
    auto fwd = [&](std::ptrdiff_t k) -> std::ptrdiff_t& { return forward_[k + offset_]; };
    auto bwd = [&](std::ptrdiff_t k) -> std::ptrdiff_t& { return backward_[k + offset_]; };
    const std::ptrdiff_t k_min = a_lo - b_hi, k_max = a_hi - b_lo;
    const std::ptrdiff_t f_mid = a_lo - b_lo, b_mid = a_hi - b_hi;
    std::ptrdiff_t f_min = f_mid, f_max = f_mid, b_min = b_mid, b_max = b_mid;
    const bool odd = ((f_mid - b_mid) & 1) != 0;
    fwd(f_mid) = a_lo;
    bwd(b_mid) = a_hi;
    for (;;) {
      if (f_min > k_min) {
        fwd(--f_min - 1) = -1;
      } else {
        ++f_min;
      }
      if (f_max < k_max) {
        fwd(++f_max + 1) = -1;
      } else {
        --f_max;
      }
      for (std::ptrdiff_t k = f_max; k >= f_min; k -= 2) {
        const std::ptrdiff_t low = fwd(k - 1), high = fwd(k + 1);
        std::ptrdiff_t x = low < high ? high : low + 1;
        std::ptrdiff_t y = x - k;
        while (x < a_hi && y < b_hi && a_[x] == b_[y]) ++x, ++y;
        fwd(k) = x;
        if (odd && b_min <= k && k <= b_max && bwd(k) <= x) return {x, y};
      }
      if (b_min > k_min) {
        bwd(--b_min - 1) = PTRDIFF_MAX;
      } else {
        ++b_min;
      }
      if (b_max < k_max) {
        bwd(++b_max + 1) = PTRDIFF_MAX;
      } else {
        --b_max;
      }
      for (std::ptrdiff_t k = b_max; k >= b_min; k -= 2) {
        const std::ptrdiff_t low = bwd(k - 1), high = bwd(k + 1);
        std::ptrdiff_t x = low < high ? low : high - 1;
        std::ptrdiff_t y = x - k;
        while (x > a_lo && y > b_lo && a_[x - 1] == b_[y - 1]) --x, --y;
        bwd(k) = x;
        if (!odd && f_min <= k && k <= f_max && x <= fwd(k)) return {x, y};
      }
    }
  }

  const std::vector<std::uint32_t>& a_;
  const std::vector<std::uint32_t>& b_;
  std::vector<bool>& a_changed_;
  std::vector<bool>& b_changed_;
  std::ptrdiff_t offset_ = 0;
  std::vector<std::ptrdiff_t> forward_, backward_;
};

// Which lines of each side are not part of a longest common subsequence.
void MarkChanges(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b,
                 std::vector<bool>& a_changed, std::vector<bool>& b_changed) {
  a_changed.assign(a.size(), false);
  b_changed.assign(b.size(), false);
  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
    ++suffix;
  }

  // Line numbers for the middle part; a line's number says on which sides it occurs.
  std::unordered_map<std::string_view, std::uint32_t> ids;
  std::vector<std::uint8_t> sides;  // bit 0: in a, bit 1: in b
  auto number = [&](std::string_view line, std::uint8_t side) {
    const auto [it, inserted] = ids.try_emplace(line, static_cast<std::uint32_t>(sides.size()));
    if (inserted) sides.push_back(0);
    sides[it->second] |= side;
    return it->second;
  };
  std::vector<std::uint32_t> a_ids, b_ids;
  for (std::size_t i = prefix; i < a.size() - suffix; ++i) a_ids.push_back(number(a[i], 1));
  for (std::size_t j = prefix; j < b.size() - suffix; ++j) b_ids.push_back(number(b[j], 2));

  // Lines found on one side only are changes; the rest is compared.
  std::vector<std::uint32_t> a_kept, b_kept;
  std::vector<std::size_t> a_where, b_where;
  for (std::size_t i = 0; i < a_ids.size(); ++i) {
    if (sides[a_ids[i]] == 3) {
      a_kept.push_back(a_ids[i]);
      a_where.push_back(prefix + i);
    } else {
      a_changed[prefix + i] = true;
    }
  }
  for (std::size_t j = 0; j < b_ids.size(); ++j) {
    if (sides[b_ids[j]] == 3) {
      b_kept.push_back(b_ids[j]);
      b_where.push_back(prefix + j);
    } else {
      b_changed[prefix + j] = true;
    }
  }
  std::vector<bool> a_kept_changed(a_kept.size(), false), b_kept_changed(b_kept.size(), false);
  Bisection(a_kept, b_kept, a_kept_changed, b_kept_changed)
      .Compare(0, static_cast<std::ptrdiff_t>(a_kept.size()), 0, static_cast<std::ptrdiff_t>(b_kept.size()));
  for (std::size_t i = 0; i < a_kept.size(); ++i) {
    if (a_kept_changed[i]) a_changed[a_where[i]] = true;
  }
  for (std::size_t j = 0; j < b_kept.size(); ++j) {
    if (b_kept_changed[j]) b_changed[b_where[j]] = true;
  }
}

struct Change {
  std::size_t a_begin, a_end, b_begin, b_end;
};

std::string Range(std::size_t begin, std::size_t count) {
  // An empty range names the line before it.
  std::string out = std::to_string(count == 0 ? begin : begin + 1);
  if (count != 1) out += "," + std::to_string(count);
  return out;
}

void AppendLine(std::string& out, char sign, std::string_view line) {
  out.push_back(sign);
  out.append(line);
  if (!line.ends_with('\n')) out += "\n\\ No newline at end of file\n";
}

}  // namespace

std::string DiffFileName(std::string_view name) {
  const bool quote = name.starts_with('"') || std::any_of(name.begin(), name.end(), [](char c) {
                       return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
                     });
  if (!quote) return std::string(name);
  std::string out = "\"";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\v':
        out += "\\v";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      default:
        break;
    }
    if (byte < 0x20 || byte >= 0x7F) {
      const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                            static_cast<char>('0' + (byte & 7))};
      out.append(octal, 4);
    } else {
      out.push_back(c);
    }
  }
  out += '"';
  return out;
}

std::string UnifiedDiff(std::string_view old_text, std::string_view new_text, std::string_view old_label,
                        std::string_view new_label, std::size_t context) {
  if (old_text == new_text) return {};
  const std::vector<std::string_view> a = SplitLines(old_text);
  const std::vector<std::string_view> b = SplitLines(new_text);
  std::vector<bool> a_changed, b_changed;
  MarkChanges(a, b, a_changed, b_changed);

  std::vector<Change> changes;
  for (std::size_t i = 0, j = 0; i < a.size() || j < b.size();) {
    if ((i < a.size() && a_changed[i]) || (j < b.size() && b_changed[j])) {
      Change change{i, i, j, j};
      while (i < a.size() && a_changed[i]) ++i;
      while (j < b.size() && b_changed[j]) ++j;
      change.a_end = i;
      change.b_end = j;
      changes.push_back(change);
    } else {
      ++i, ++j;  // a kept line, on both sides
    }
  }

  std::string out;
  out.append("--- ").append(old_label).append("\n");
  out.append("+++ ").append(new_label).append("\n");
  for (std::size_t first = 0; first < changes.size();) {
    // The changes whose contexts meet or overlap form one hunk.
    std::size_t last = first;
    // (A gap of g kept lines is covered when g <= 2 * context, written so that no context
    // size overflows.)
    while (last + 1 < changes.size() && (changes[last + 1].a_begin - changes[last].a_end + 1) / 2 <= context) ++last;
    const std::size_t lead = std::min(context, changes[first].a_begin);
    const std::size_t a_begin = changes[first].a_begin - lead, b_begin = changes[first].b_begin - lead;
    const std::size_t trail = std::min(context, a.size() - changes[last].a_end);
    const std::size_t a_end = changes[last].a_end + trail, b_end = changes[last].b_end + trail;
    out += "@@ -" + Range(a_begin, a_end - a_begin) + " +" + Range(b_begin, b_end - b_begin) + " @@\n";
    std::size_t i = a_begin;
    for (std::size_t c = first; c <= last; ++c) {
      for (; i < changes[c].a_begin; ++i) AppendLine(out, ' ', a[i]);
      for (; i < changes[c].a_end; ++i) AppendLine(out, '-', a[i]);
      for (std::size_t j = changes[c].b_begin; j < changes[c].b_end; ++j) AppendLine(out, '+', b[j]);
    }
    for (; i < a_end; ++i) AppendLine(out, ' ', a[i]);
    first = last + 1;
  }
  return out;
}

}  // namespace velmora::cli
