// SPDX-License-Identifier: MIT
// Linked only into velmora_batch_killable, the test build of velmora-batch (same source, same
// libraries): it plays a crash or a signal at a chosen step of the write path, as the
// environment asks. The shipped velmora-batch has no such hook and reads no such variable.
//
//   VELMORA_TEST_KILL_AT_STEP=N    SIGKILL at the N-th step the writer takes (1 is the first);
//                                  on Windows TerminateProcess, exit status 137
//   VELMORA_TEST_SIGNAL_AT_STEP=N:SIG
//                                  raise SIG (INT, TERM or HUP) at the N-th step, once
//   VELMORA_TEST_FAIL_STEP=STEP:ERRNO[,STEP:ERRNO...]
//                                  every STEP (create-temp, write-temp, link, keep-old, record,
//                                  remove-old, finish, flush-folder; in an undo drop-kept,
//                                  drop-backup) fails with ERRNO (ENOSPC, EIO, EACCES); at
//                                  remove-old and finish the run's files stay where a crash
//                                  would leave them. A failed flush, rename or put-back is
//                                  played by call_log_shim.cpp instead, which fails any call.
//
// Steps are counted across threads, in the order the writer asks the hook.

#include <signal.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "files/write_faults.h"

namespace {

using velmora::files::WriteStep;

long NumberFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? 0 : std::strtol(value, nullptr, 10);
}

int SignalNamed(std::string_view name) {
  if (name == "TERM") return SIGTERM;
#ifndef _WIN32
  if (name == "HUP") return SIGHUP;
#endif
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
      {"link", WriteStep::kLink},
      {"keep-old", WriteStep::kKeepOld},
      {"record", WriteStep::kRecord},
      {"remove-old", WriteStep::kRemoveOld},
      {"finish", WriteStep::kFinish},
      {"flush-folder", WriteStep::kFlushFolder},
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

// Ends the process at once, as a crash or a power cut would: nothing of it runs any more.
[[noreturn]] void Kill() {
#ifdef _WIN32
  ::TerminateProcess(::GetCurrentProcess(), 137);
#else
  ::raise(SIGKILL);
#endif
  std::abort();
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
    // One step, or several separated by commas (each with its errno).
    std::map<WriteStep, int> failing;
    if (const char* value = std::getenv("VELMORA_TEST_FAIL_STEP")) {
      std::string_view text = value;
      while (!text.empty()) {
        const std::string_view one = text.substr(0, text.find(','));
        text.remove_prefix(std::min(text.size(), one.size() + 1));
        const auto colon = one.find(':');
        WriteStep step;
        if (StepNamed(one.substr(0, colon), step)) {
          failing[step] = colon == std::string_view::npos ? EIO : ErrnoNamed(one.substr(colon + 1));
        }
      }
    }
    if (kill_at <= 0 && signal_at <= 0 && failing.empty()) return;
    velmora::files::SetWriteFaultHookForTesting([=](WriteStep step, const std::string&) {
      static std::atomic<long> steps{0};
      const long count = ++steps;
      if (count == kill_at) Kill();
      if (count == signal_at) ::raise(signal_number);
      const auto found = failing.find(step);
      return found == failing.end() ? 0 : found->second;
    });
  }
};

const KillSwitch kill_switch;

}  // namespace
