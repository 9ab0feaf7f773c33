// SPDX-License-Identifier: MIT

#pragma once

#include <errno.h>
#include <signal.h>
#include <sys/types.h>

namespace keltra::platform {

// How the child that starts the interpreter is made: chosen at the first start, and kept by
// the caller for every later one.
enum class ChildWay {
  kNotChosen,  // the first start makes it the shared way and looks whether it was
  kShared,     // it shares keltra's memory until the interpreter has started (a vfork-like
               // clone), and leaves the reason it could not start it there
  kCopied,     // it has a copy of keltra's memory (a fork: the system refused the shared
               // way, or made a copy of it, as qemu-user does), and tells the reason
               // through a pipe that starting the interpreter closes
};

// What the child needs to start the interpreter, in the memory it shares with keltra until
// it has started it (or in its copy); `error` is what it leaves there when it cannot.
struct ChildStart {
  const char* const* candidates = nullptr;  // the files to try in turn, null-terminated
  char** argv = nullptr;
  char** envp = nullptr;
  sigset_t defaults;       // the signals whose handling the run changed
  sigset_t ignored;        // the signals found ignored that the run needs handled
  bool end_wakes = false;  // its end wakes WaitForChildEnd (ChildSignals::endings_wake)
  bool own_group = false;  // the interpreter starts in a process group of its own
  int output_fd = -1;
  int error_fd = -1;  // its standard error; -1: keltra's own
  int error = 0;      // 0, or the system error that kept the interpreter from starting
  // Where the child tells `error` when its memory is not keltra's (-1: nowhere), and whether
  // its memory was found to be keltra's: StartChild's, for the child.
  int report_fd = -1;
  bool shares_memory = false;
};

// Starts the child that starts the interpreter as `start` says, the way `*way` says, and
// returns once the interpreter has started in it or it has ended: its process id and, in
// *ended, a descriptor that becomes readable when it ends (-1 when the system gives none, or
// when its end wakes the wait without one: start->end_wakes). The first start (kNotChosen)
// makes it the shared way, no copy of keltra's memory made, and sets `*way` to what it found;
// where the system refuses that way (EPERM, ENOSYS, EINVAL), this start and every later one
// fork instead (kCopied), with the same guarantees. Every signal is held back meanwhile, so
// that no handler of keltra's runs in the child. In the child the stop signals do nothing until
// the interpreter has started (a stop there would leave keltra waiting for a child that never
// goes on), the signals the run took get the handling the user's shell gave keltra back, and
// the interpreter gets standard input, output (start->output_fd) and error alone. Returns -1
// with errno when the child could not be made, or could be made only with the signals left
// held back (it is ended again then). A child that cannot start the interpreter ends with 127,
// and its reason is in start->error when this returns.
pid_t StartChild(ChildStart* start, ChildWay* way, int* ended);

// The newest process id the system has given: that of a child made for this alone (the
// shared way, else by a fork), which has ended when this returns; -1 when none could be made.
pid_t NewestProcessId();

// How a search of PATH for the interpreter goes on after a candidate could not be started, as
// the shell's search does: a file that is missing (or lies where the system cannot reach) is
// passed over, one that may not be run is remembered and passed over, any other error ends
// the search. Safe in the child (no call, no memory but its own).
struct ExecSearch {
  int error = ENOENT;   // the answer so far
  bool denied = false;  // a candidate was found that may not be run

  // Notes that a candidate failed with `candidate_error`; false when the search ends there.
  bool GoesOnAfter(int candidate_error);
  // The search's answer: EACCES when a candidate might not be run and every later one was
  // passed over, else the last candidate's error (ENOENT when there was none).
  int Answer() const;
};

}  // namespace keltra::platform
