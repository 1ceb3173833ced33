// SPDX-License-Identifier: MIT
// The messages' catalogue on Windows, which has no gettext: the .mo file of the user's
// language, from the locale folder beside the program, read by MessageCatalogue. The language
// is LANGUAGE's first one when it is set (as GNU programs take it), else the user's display
// language (GetUserDefaultUILanguage).
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backends/win32/message_catalogue.h"
#include "backends/win32/wide_text.h"
#include "platform/files.h"
#include "platform/messages.h"

namespace velmora::platform {
namespace {

std::optional<MessageCatalogue> catalogue;

// The folder of the running program's file, as UTF-8.
std::string ProgramFolder() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      const std::string file = Utf8FromWide(std::wstring_view(path.data(), length));
      const std::size_t slash = file.find_last_of("\\/");
      return slash == std::string::npos ? std::string() : file.substr(0, slash);
    }
    path.resize(path.size() * 2);
  }
}

// The user's language as a catalogue's folder is named: "zh_CN", "en_US".
std::string UserLanguage() {
  if (const char* language = std::getenv("LANGUAGE"); language != nullptr && *language != '\0') {
    std::string first(language);
    return first.substr(0, first.find(':'));
  }
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (::LCIDToLocaleName(MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) <= 0) {
    return {};
  }
  std::string language = Utf8FromWide(name);  // "zh-CN"
  for (char& c : language) c = c == '-' ? '_' : c;
  return language;
}

// The catalogue's bytes; nothing when the file cannot be read.
std::optional<std::string> ReadCatalogue(const NativePath& path) {
  File file;
  FileStatus status;
  std::string bytes;
  FileError error = OpenForReading(path, file);
  if (error == 0) error = file.Status(status);
  if (error == 0 && status.kind != FileKind::kRegular) return std::nullopt;
  if (error == 0) error = file.ReadAll(status.size, bytes);
  if (error != 0) return std::nullopt;
  return bytes;
}

}  // namespace

void OpenMessageCatalogue(const std::string& domain) {
  std::string language = UserLanguage();
  // "zh_CN.UTF-8@x" names the catalogue zh_CN; then the language alone, zh.
  language = language.substr(0, language.find_first_of(".@"));
  const std::string folder = ProgramFolder();
  if (language.empty() || folder.empty()) return;
  std::vector<std::string> names = {language};
  if (const std::size_t region = language.find('_'); region != std::string::npos) {
    names.push_back(language.substr(0, region));
  }
  for (const std::string& name : names) {
    std::optional<std::string> bytes = ReadCatalogue(folder + "\\locale\\" + name + "\\LC_MESSAGES\\" + domain + ".mo");
    if (!bytes) continue;
    catalogue = MessageCatalogue::Parse(std::move(*bytes));
    if (catalogue) return;
  }
}

const char* TranslateMessage(const char* english) {
  const char* translated = catalogue ? catalogue->Find(english) : nullptr;
  return translated != nullptr ? translated : english;
}

const char* TranslateMessagePlural(const char* one, const char* many, unsigned long count) {
  const char* translated = catalogue ? catalogue->FindPlural(one, many, count) : nullptr;
  if (translated != nullptr) return translated;
  return count == 1 ? one : many;
}

}  // namespace velmora::platform
