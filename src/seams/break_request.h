// SPDX-License-Identifier: MIT

#pragma once

#include <atomic>

namespace keltra {

// The break request: set by the break key and by the signals that end a run, looked at by
// the run in the steps every part of it goes through (screen writes, files, the pauses, the
// command interpreter, the reply). Setting it is safe in a signal handler.

// Raised where a set break request is found; the run then takes the break ending.
struct BreakRequest {};

// The break key was pressed.
void RequestBreak();

// The run is to end as `signal_number` ends a program (SIGTERM, SIGHUP, SIGUSR1, ..., or SIGPIPE
// for a closed output); the first such signal counts. Sets the break request too.
void RequestEndingBySignal(int signal_number);

// The signal the run is to end by, or 0.
int EndingSignal();

// Raises BreakRequest when the break request is set, unless the run is already ending.
inline void CheckForBreak();

// The break key came as a key read from the keyboard (the one-line editor reads it so): the
// request is set and taken at once, raising BreakRequest unless the run is ending.
inline void TakeBreakKey();

// True when the break request is set and the run is not ending yet: the next check raises.
inline bool BreakIsPending();

// The run is ending: the request is taken, and no later one interrupts the ending.
void BeginEnding();

// True once the run is ending (BeginEnding).
inline bool RunIsEnding();

// Back to how a run starts: no request, no ending signal, not ending (for a new run in the
// same process, as the tests make).
void ResetBreakRequest();

// The request's state. Touched only through the functions above.
struct BreakState {
  std::atomic<bool> requested{false};
  std::atomic<int> ending_signal{0};
  bool ending = false;
};
extern BreakState break_state;

inline bool BreakIsPending() {
  return break_state.requested.load(std::memory_order_relaxed) && !break_state.ending;
}

inline bool RunIsEnding() {
  return break_state.ending;
}

// The pauses look here in every iteration: the request is rare, so its path is kept out of
// the loop's way.
inline void CheckForBreak() {
  if (break_state.requested.load(std::memory_order_relaxed)) [[unlikely]] {
    if (!break_state.ending) throw BreakRequest{};
  }
}

inline void TakeBreakKey() {
  RequestBreak();
  CheckForBreak();
}

}  // namespace keltra
