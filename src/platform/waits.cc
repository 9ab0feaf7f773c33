// SPDX-License-Identifier: MIT

#include "platform/waits.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "seams/break_request.h"

namespace keltra::platform {
namespace {

// The wake pipe, and `woken`, which tells a wait that drained the pipe first that a signal
// came. Both are written by every handler that calls WakeWaits.
int wake_pipe[2] = {-1, -1};
std::atomic<bool> woken{false};
// What every wait watches besides its own descriptor (WatchWhileWaiting); null: nothing.
const WatchedInput* watched_too = nullptr;

// The third place of a wait's poll set: the watched input, or a place poll passes over.
pollfd WatchedPlace() {
  return {watched_too != nullptr ? watched_too->fd : -1, POLLIN, 0};
}

// The watched input was ready: it is relayed, and the wait ends for its caller to look again.
bool RelayedWatched(const pollfd& place) {
  if (place.fd < 0 || place.revents == 0) return false;
  watched_too->relay(watched_too->data);
  return true;
}

void DrainWakePipe() {
  char bytes[64];
  while (wake_pipe[0] >= 0 && read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

// Waits until `fd` has one of `events`, as WaitForInput tells.
WaitEnd WaitFor(int fd, short events, int milliseconds, WakeFor wake) {
  // Drained first, then looked at: a signal after the drain is seen by the look or, after
  // the look, by the poll, whose set holds the pipe.
  DrainWakePipe();
  bool signalled = woken.exchange(false);
  if (signalled || (wake == WakeFor::kAnySignal && BreakIsPending())) return WaitEnd::kSignalled;
  pollfd wanted[3] = {{fd, events, 0}, {wake_pipe[0], POLLIN, 0}, WatchedPlace()};
  int ready = poll(wanted, 3, milliseconds);
  if (ready < 0) return errno == EINTR ? WaitEnd::kSignalled : WaitEnd::kReady;
  if (ready == 0) return WaitEnd::kTimedOut;
  if (wanted[1].revents != 0) {
    DrainWakePipe();
    woken.store(false);
    return WaitEnd::kSignalled;
  }
  if (wanted[0].revents == 0 && RelayedWatched(wanted[2])) return WaitEnd::kSignalled;
  return WaitEnd::kReady;
}

// The system refused the call itself (a sandbox's filter, or a kernel without it), not what it
// was asked.
bool Refused(int error) {
  return error == ENOSYS || error == EPERM;
}

// WaitForWake's wait where ppoll is refused, as ppoll answers: pselect, which lets the same
// signals through as atomically; where that is refused too (or the pipe lies beyond what it
// can watch), the signals are let through around a poll, whose bound (a child's wait has
// one) then ends a wait whose signal came just before the poll began.
int WaitWithoutPpoll(pollfd* wanted, int count, const timespec* bound,
                     const sigset_t* let_through) {
  int highest = -1;
  for (int i = 0; i < count; ++i) highest = std::max(highest, wanted[i].fd);
  if (highest < FD_SETSIZE) {
    fd_set readable;
    FD_ZERO(&readable);
    for (int i = 0; i < count; ++i) {
      if (wanted[i].fd >= 0) FD_SET(wanted[i].fd, &readable);
    }
    int ready = pselect(highest + 1, &readable, nullptr, nullptr, bound, let_through);
    if (ready >= 0) {
      for (int i = 0; i < count; ++i) {
        wanted[i].revents = wanted[i].fd >= 0 && FD_ISSET(wanted[i].fd, &readable) ? POLLIN : 0;
      }
    }
    if (ready >= 0 || !Refused(errno)) return ready;
  }
  sigset_t mask;
  if (let_through != nullptr && sigprocmask(SIG_SETMASK, let_through, &mask) != 0) return -1;
  int milliseconds =
      bound == nullptr ? -1 : static_cast<int>(bound->tv_sec * 1000 + bound->tv_nsec / 1'000'000);
  int ready = poll(wanted, static_cast<nfds_t>(count), milliseconds);
  int error = errno;
  if (let_through != nullptr) sigprocmask(SIG_SETMASK, &mask, nullptr);  // as it was
  errno = error;
  return ready;
}

}  // namespace

int MakeWakePipe() {
  if (wake_pipe[0] >= 0) return 0;
  if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) == 0) return 0;
  int error = errno;
  wake_pipe[0] = wake_pipe[1] = -1;
  return error;
}

void WakeWaits() {
  woken.store(true);
  if (wake_pipe[1] >= 0) {
    char byte = 0;
    ssize_t put = write(wake_pipe[1], &byte, 1);
    (void)put;  // a full pipe wakes the wait all the same
  }
}

void WatchWhileWaiting(const WatchedInput* watched) {
  watched_too = watched;
}

WaitEnd WaitForInput(int fd, int milliseconds, WakeFor wake) {
  return WaitFor(fd, POLLIN, milliseconds, wake);
}

WaitEnd WaitForRoom(int fd, int milliseconds, WakeFor wake) {
  return WaitFor(fd, POLLOUT, milliseconds, wake);
}

WaitEnd WaitForWake(int milliseconds, const sigset_t* let_through) {
  DrainWakePipe();
  if (woken.exchange(false)) return WaitEnd::kSignalled;
  pollfd wanted[2] = {{wake_pipe[0], POLLIN, 0}, WatchedPlace()};
  timespec limit = {milliseconds / 1000, (milliseconds % 1000) * 1'000'000L};
  const timespec* bound = milliseconds < 0 ? nullptr : &limit;
  int ready = ppoll(wanted, 2, bound, let_through);
  if (ready < 0 && Refused(errno)) ready = WaitWithoutPpoll(wanted, 2, bound, let_through);
  if (ready < 0) return errno == EINTR ? WaitEnd::kSignalled : WaitEnd::kReady;
  if (ready == 0) return WaitEnd::kTimedOut;
  if (wanted[0].revents == 0 && RelayedWatched(wanted[1])) return WaitEnd::kSignalled;
  DrainWakePipe();
  woken.store(false);
  return WaitEnd::kSignalled;
}

int64_t MillisecondsNow() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace keltra::platform
