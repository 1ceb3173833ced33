// SPDX-License-Identifier: MIT
// The terminal over POSIX: isatty, TERM, its width (TIOCGWINSZ), write, the locale's codeset, signal handlers.
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>

#include "backends/posix/interrupted.h"
#include "platform/terminal.h"

namespace velmora::platform {
namespace {

std::atomic<bool> stop_requested{false};
volatile std::sig_atomic_t stop_signal = 0;

extern "C" void RequestStop(int signal_number) {
  stop_signal = signal_number;
  stop_requested.store(true);
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

bool IsTerminal(Stream stream) { return ::isatty(stream == Stream::kOutput ? STDOUT_FILENO : STDERR_FILENO) == 1; }

bool RedrawsLines(Stream stream) {
  const char* term = std::getenv("TERM");
  return IsTerminal(stream) && term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

int TerminalColumns(Stream stream) {
  winsize size{};
  if (::ioctl(stream == Stream::kOutput ? STDOUT_FILENO : STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

int ReadWholeStream(const std::string& path, std::string& bytes, std::size_t max_bytes) {
  bytes.clear();
  int fd = STDIN_FILENO;
  if (path != "-") {
    // Blocking, through links: /dev/stdin and /dev/fd/N are links to a pipe, and a FIFO's
    // open waits for its writer. The handler of a request to stop is installed without
    // SA_RESTART, so that such a wait ends with EINTR, and ends the read.
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR && !stop_requested.load());
    if (fd < 0) return errno;
  }
  struct Closer {
    int fd;
    ~Closer() {
      if (fd != STDIN_FILENO) ::close(fd);
    }
  } closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0) return errno;
  if (S_ISDIR(status.st_mode)) return EISDIR;
  char piece[65536];
  while (true) {
    // Waited for a while at a time: a request to stop that comes just before the read would
    // wait leaves no EINTR to end it.
    if (stop_requested.load()) {
      bytes.clear();
      return EINTR;
    }
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, 200);
    if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
    const ssize_t got = ::read(fd, piece, sizeof piece);
    if (got < 0) {
      if (errno == EINTR && !stop_requested.load()) continue;
      bytes.clear();
      return errno;
    }
    if (got == 0) return 0;
    if (static_cast<std::size_t>(got) > max_bytes - bytes.size()) {
      bytes = std::string();
      return EFBIG;
    }
    bytes.append(piece, static_cast<std::size_t>(got));
  }
}

int WriteTo(Stream stream, std::string_view bytes) {
  const int fd = stream == Stream::kOutput ? STDOUT_FILENO : STDERR_FILENO;
  while (!bytes.empty()) {
    const ssize_t written = RetryOnInterrupt([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (written < 0) return errno;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

std::string LocaleEncoding() {
  std::setlocale(LC_CTYPE, "");
  return nl_langinfo(CODESET);
}

namespace {

struct Iconv {
  iconv_t handle;
  Iconv(const std::string& to, const std::string& from) : handle(::iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (ok()) ::iconv_close(handle);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return handle != reinterpret_cast<iconv_t>(-1); }
};

// `in` converted as far as it goes; `stop_at` the place where it stopped (in.size() when it
// did not), and errno's reason.
std::string Convert(Iconv& converter, std::string_view in, std::size_t& stop_at, int& reason) {
  std::string out;
  char* from = const_cast<char*>(in.data());
  std::size_t from_left = in.size();
  char buffer[4096];
  reason = 0;
  while (from_left > 0) {
    char* to = buffer;
    std::size_t to_left = sizeof buffer;
    const std::size_t done = ::iconv(converter.handle, &from, &from_left, &to, &to_left);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
      reason = errno;
      break;
    }
  }
  // The shift state closed, for a stateful encoding.
  char* to = buffer;
  std::size_t to_left = sizeof buffer;
  ::iconv(converter.handle, nullptr, nullptr, &to, &to_left);
  out.append(buffer, static_cast<std::size_t>(to - buffer));
  stop_at = in.size() - from_left;
  return out;
}

}  // namespace

std::optional<std::string> LocaleBytesToUtf8(std::string_view bytes, const std::string& charset) {
  Iconv converter("UTF-8", charset);
  if (!converter.ok()) return std::nullopt;
  std::size_t stop_at = 0;
  int reason = 0;
  std::string out = Convert(converter, bytes, stop_at, reason);
  if (stop_at != bytes.size()) return std::nullopt;
  return out;
}

std::optional<std::string> Utf8ToLocaleBytes(std::string_view utf8, const std::string& charset) {
  Iconv converter(charset, "UTF-8");
  if (!converter.ok()) return std::nullopt;
  std::string out;
  while (!utf8.empty()) {
    std::size_t stop_at = 0;
    int reason = 0;
    out += Convert(converter, utf8, stop_at, reason);
    if (stop_at >= utf8.size()) break;
    // A character the encoding lacks, or a byte that is no UTF-8: '?', then on after it.
    out.push_back('?');
    std::size_t skip = 1;
    while (stop_at + skip < utf8.size() && (static_cast<unsigned char>(utf8[stop_at + skip]) & 0xC0) == 0x80) ++skip;
    utf8.remove_prefix(stop_at + skip);
  }
  return out;
}

const std::atomic<bool>& StopOnRequest() {
  static_assert(std::atomic<bool>::is_always_lock_free);
  struct sigaction action {};
  action.sa_handler = RequestStop;
  // The handler is gone once it has run: a second request ends the process.
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  // A closed terminal is a request to stop like any other: its run must not die between a
  // new content made and put in place, leaving it behind.
  ::sigaction(SIGHUP, &action, nullptr);
  return stop_requested;
}

StopRequest ReceivedStopRequest() {
  if (!stop_requested.load()) return StopRequest::kNone;
  if (stop_signal == SIGTERM) return StopRequest::kTerminate;
  return stop_signal == SIGHUP ? StopRequest::kHangUp : StopRequest::kInterrupt;
}

std::string ReceivedStopRequestName() {
  switch (ReceivedStopRequest()) {
    case StopRequest::kNone:
      break;
    case StopRequest::kInterrupt:
      return "SIGINT";
    case StopRequest::kTerminate:
      return "SIGTERM";
    case StopRequest::kHangUp:
      return "SIGHUP";
  }
  return {};
}

void KeepRunningWithoutReader() { std::signal(SIGPIPE, SIG_IGN); }

// A terminal is the user's own, open before the program starts and after it ends.
bool ConsoleIsItsOwn() { return false; }
void WaitForKey() {}

}  // namespace velmora::platform
