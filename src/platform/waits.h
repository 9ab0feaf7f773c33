// SPDX-License-Identifier: MIT

#pragma once

#include <signal.h>

#include <cstdint>

namespace keltra::platform {

// The waits of the run, and the wake pipe that lets a signal end any of them: a handler
// writes a byte to the pipe (WakeWaits), and every wait has its reading end in its poll set,
// so that a signal arriving between a look at the break request and the wait still ends the
// wait.

// Makes the wake pipe, once; answers 0, or the system's error when it could not (no
// descriptor left for it): every wait then passes over the pipe and is woken only by a signal
// that comes while it waits.
int MakeWakePipe();

// Wakes every wait, now or the next one to begin. Safe in a signal handler; a handler that
// leaves something for the run to do (a break request, a redraw) calls it after noting that.
void WakeWaits();

enum class WaitEnd {
  kReady,      // the descriptor can be read (or has ended)
  kTimedOut,   // the time ran out
  kSignalled,  // a signal came: the caller looks at what it asks for
};

// What ends a wait besides the descriptor and the time.
enum class WakeFor {
  kAnySignal,  // a signal, and also a break request that is pending already
  kNewSignal,  // a signal since the previous wait began, not a request already pending
};

// Waits until `fd` can be read (-1: no descriptor, only the time and the signals count),
// `milliseconds` pass (-1: no limit) or a signal wakes it (WakeWaits). A signal that arrives
// at any moment after the wait is called is never missed.
WaitEnd WaitForInput(int fd, int milliseconds, WakeFor wake);

// The same until `fd` can be written (kReady: there is room, or the descriptor has failed).
WaitEnd WaitForRoom(int fd, int milliseconds, WakeFor wake);

// How long a read waits before it looks again at an input that was said to be ready and
// gave nothing (an input left non-blocking by whoever shares it).
inline constexpr int kInputRetry = 10;  // milliseconds

// A descriptor every wait watches besides its own while it is set, and what is done when it
// can be read: the generator's standard error, relayed to the terminal while the terminal is
// lent. `relay` may write; the wait then ends as for a signal (kSignalled), so that its caller
// looks again at what it waits for. Null: none.
struct WatchedInput {
  int fd = -1;
  void (*relay)(void* data) = nullptr;
  void* data = nullptr;
};
void WatchWhileWaiting(const WatchedInput* watched);

// The time on a clock that only goes forward, in milliseconds, for the deadlines of waits: in
// 64 bits, since the clock counts from the machine's start and 32 bits of milliseconds last
// only 24 days.
int64_t MillisecondsNow();

// Waits until a signal wakes it (WakeWaits, also one that came before the wait began, or a
// signal of those `let_through` lets in while it waits; null: the mask as it is) or
// `milliseconds` pass (-1: no limit): kSignalled or kTimedOut (kReady when the system
// refused the wait).
WaitEnd WaitForWake(int milliseconds, const sigset_t* let_through);

}  // namespace keltra::platform
