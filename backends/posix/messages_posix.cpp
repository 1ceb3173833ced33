// SPDX-License-Identifier: MIT
// The messages' catalogue through the C library's own gettext, which picks the language from
// the locale (LANGUAGE first) and reads share/locale/LANG/LC_MESSAGES/DOMAIN.mo.
#include <libintl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <string>

#include "platform/messages.h"

namespace velmora::platform {
namespace {

std::string domain_name;

// share/locale beside the folder of the running program, found through /proc/self/exe (Linux).
std::string CatalogueFolder() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash) + "/../share/locale";
}

}  // namespace

void OpenMessageCatalogue(const std::string& domain) {
  // The messages' category alone: numbers keep their decimal point whatever the locale.
  std::setlocale(LC_MESSAGES, "");
  // The C library's own messages (strerror's) follow the same language; in UTF-8 as ours, not
  // in the locale's encoding, since everything printed is converted to that once.
  ::bind_textdomain_codeset("libc", "UTF-8");
  const std::string folder = CatalogueFolder();
  if (folder.empty() || ::bindtextdomain(domain.c_str(), folder.c_str()) == nullptr) return;
  // The program speaks UTF-8 inside and converts what it prints to the locale's encoding.
  ::bind_textdomain_codeset(domain.c_str(), "UTF-8");
  domain_name = domain;
}

const char* TranslateMessage(const char* english) {
  if (domain_name.empty()) return english;
  const int saved = errno;  // gettext may change errno, which callers may still read
  const char* translated = ::dgettext(domain_name.c_str(), english);
  errno = saved;
  return translated;
}

const char* TranslateMessagePlural(const char* one, const char* many, unsigned long count) {
  if (domain_name.empty()) return count == 1 ? one : many;
  const int saved = errno;
  const char* translated = ::dngettext(domain_name.c_str(), one, many, count);
  errno = saved;
  return translated;
}

}  // namespace velmora::platform
