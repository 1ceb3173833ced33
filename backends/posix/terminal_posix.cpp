// The terminal over POSIX: isatty, the locale's codeset, signal handlers.
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <csignal>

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

std::string LocaleEncoding() {
  std::setlocale(LC_CTYPE, "");
  return nl_langinfo(CODESET);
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
  return stop_requested;
}

StopRequest ReceivedStopRequest() {
  if (!stop_requested.load()) return StopRequest::kNone;
  return stop_signal == SIGTERM ? StopRequest::kTerminate : StopRequest::kInterrupt;
}

void KeepRunningWithoutReader() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace velmora::platform
