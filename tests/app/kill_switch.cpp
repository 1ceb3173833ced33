// Linked only into velmora_batch_killable, the test build of velmora-batch (same source, same
// libraries): it plays a crash or a signal at a chosen step of the write path, as the
// environment asks. The shipped velmora-batch has no such hook and reads no such variable.
//
//   VELMORA_TEST_KILL_AT_STEP=N    SIGKILL at the N-th step the writer takes (1 is the first)
//   VELMORA_TEST_SIGNAL_AT_STEP=N:SIG
//                                  raise SIG (INT or TERM) at the N-th step, once
//   VELMORA_TEST_FAIL_STEP=STEP:ERRNO
//                                  every STEP (create-temp, write-temp, flush, link, rename,
//                                  keep-old, record; in an undo put-back, drop-kept,
//                                  drop-backup) fails with ERRNO (ENOSPC, EIO, EACCES)
//
// Steps are counted across threads, in the order the writer asks the hook.

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "files/chapter_file.h"

namespace {

using velmora::files::WriteStep;

long NumberFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? 0 : std::strtol(value, nullptr, 10);
}

int SignalNamed(std::string_view name) {
  if (name == "TERM") return SIGTERM;
  return SIGINT;
}

int ErrnoNamed(std::string_view name) {
  if (name == "ENOSPC") return ENOSPC;
  if (name == "EACCES") return EACCES;
  return EIO;
}

bool StepNamed(std::string_view name, WriteStep& step) {
  struct Named {
    std::string_view name;
    WriteStep step;
  };
  static constexpr Named kSteps[] = {
      {"create-temp", WriteStep::kCreateTemp},
      {"write-temp", WriteStep::kWriteTemp},
      {"flush", WriteStep::kFlush},
      {"link", WriteStep::kLink},
      {"rename", WriteStep::kRename},
      {"keep-old", WriteStep::kKeepOld},
      {"record", WriteStep::kRecord},
      {"put-back", WriteStep::kPutBack},
      {"drop-kept", WriteStep::kDropKept},
      {"drop-backup", WriteStep::kDropBackup},
  };
  for (const Named& named : kSteps) {
    if (named.name == name) {
      step = named.step;
      return true;
    }
  }
  return false;
}

struct KillSwitch {
  KillSwitch() {
    const long kill_at = NumberFromEnvironment("VELMORA_TEST_KILL_AT_STEP");
    long signal_at = 0;
    int signal_number = SIGINT;
    if (const char* value = std::getenv("VELMORA_TEST_SIGNAL_AT_STEP")) {
      const std::string_view text = value;
      signal_at = std::strtol(value, nullptr, 10);
      if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        signal_number = SignalNamed(text.substr(colon + 1));
      }
    }
    bool failing = false;
    WriteStep failing_step = WriteStep::kCreateTemp;
    int failing_errno = EIO;
    if (const char* value = std::getenv("VELMORA_TEST_FAIL_STEP")) {
      const std::string_view text = value;
      const auto colon = text.find(':');
      failing = StepNamed(text.substr(0, colon), failing_step);
      if (colon != std::string_view::npos) failing_errno = ErrnoNamed(text.substr(colon + 1));
    }
    if (kill_at <= 0 && signal_at <= 0 && !failing) return;
    velmora::files::SetWriteFaultHookForTesting([=](WriteStep step, const std::string&) {
      static std::atomic<long> steps{0};
      const long count = ++steps;
      if (count == kill_at) ::raise(SIGKILL);
      if (count == signal_at) ::raise(signal_number);
      return failing && step == failing_step ? failing_errno : 0;
    });
  }
};

const KillSwitch kill_switch;

}  // namespace
