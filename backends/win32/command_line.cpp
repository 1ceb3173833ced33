// SPDX-License-Identifier: MIT
// The command line split into words without shell32 (backends/win32/command_line.h).
#include "backends/win32/command_line.h"

#include <cstddef>

namespace velmora::platform {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The program's name: a path, which cannot hold a quote, so quotes only group and a
// backslash is a backslash.
std::wstring ProgramName(std::wstring_view line, std::size_t& at) {
  std::wstring name;
  bool quoted = false;
  for (; at < line.size(); ++at) {
    const wchar_t c = line[at];
    if (c == L'"') {
      quoted = !quoted;
    } else if (IsBlank(c) && !quoted) {
      break;
    } else {
      name += c;
    }
  }
  return name;
}

// One word from `at` (on its first character), leaving `at` after it.
std::wstring Word(std::wstring_view line, std::size_t& at) {
  std::wstring word;
  bool quoted = false;
  while (at < line.size() && (quoted || !IsBlank(line[at]))) {
    std::size_t backslashes = 0;
    while (at < line.size() && line[at] == L'\\') ++backslashes, ++at;
    if (at == line.size() || line[at] != L'"') {
      word.append(backslashes, L'\\');
      if (at < line.size() && (quoted || !IsBlank(line[at]))) word += line[at++];
      continue;
    }
    word.append(backslashes / 2, L'\\');
    if (backslashes % 2 == 1) {
      word += L'"';
    } else if (quoted && at + 1 < line.size() && line[at + 1] == L'"') {
      // "" inside quotes: one quote, and the quotes end.
      word += L'"';
      ++at;
      quoted = false;
    } else {
      quoted = !quoted;
    }
    ++at;
  }
  return word;
}

}  // namespace

std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
  std::vector<std::wstring> words;
  std::size_t at = 0;
  words.push_back(ProgramName(line, at));
  for (;;) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at == line.size()) return words;
    words.push_back(Word(line, at));
  }
}

}  // namespace velmora::platform
