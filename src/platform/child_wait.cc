// SPDX-License-Identifier: MIT

#include "platform/child_wait.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>

#include "platform/signals.h"
#include "platform/waits.h"

namespace keltra::platform {
namespace {

// How long a child that was passed an ending signal may take to end before it is killed.
constexpr long kChildGrace = 2000;  // milliseconds

}  // namespace

int WaitForChild(pid_t child, int ended, const ChildSignals& child_signals) {
  int64_t kill_at = -1;
  bool killed = false;
  int status = 0;
  // With a descriptor, or with a child's end waking the wait, the wait comes first: it
  // returns at once for a child that has ended.
  bool woken_by_end = ended < 0 && child_signals.endings_wake;
  bool may_have_ended = ended < 0 && !woken_by_end;
  for (;;) {
    if (may_have_ended) {
      pid_t got = waitpid(child, &status, WNOHANG);
      if (got == child || (got < 0 && errno != EINTR)) break;
    }
    may_have_ended = true;
    for (int signal_number; (signal_number = TakeSignalToPassOn()) != 0;) {
      if (killed) continue;
      kill(child, signal_number);
      if (kill_at < 0) kill_at = MillisecondsNow() + kChildGrace;
    }
    // Without a descriptor the end is looked for every 10 ms too, so that an end whose
    // signal was lost (its handling changed by a library) still ends the wait.
    int wait = ended >= 0 ? -1 : 10;
    if (kill_at >= 0 && !killed) {
      int64_t left = kill_at - MillisecondsNow();
      if (left <= 0) {
        kill(child, SIGKILL);
        killed = true;
        continue;
      }
      if (wait < 0 || left < wait) wait = static_cast<int>(left);
    }
    if (woken_by_end) {
      WaitForChildEnd(wait, child_signals);
    } else {
      WaitForInput(ended, wait, WakeFor::kNewSignal);
    }
  }
  return status;
}

}  // namespace keltra::platform
