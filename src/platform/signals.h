// SPDX-License-Identifier: MIT

#pragma once

#include <signal.h>

#include "platform/waits.h"

namespace keltra::platform {

// How the run's signals stand for a child of keltra's, as TakeSignals left them: set once,
// as the process's own handling and mask are, and held by the command interpreter.
struct ChildSignals {
  // The signals found ignored at start whose handling the run gave back to the system
  // (SIGCHLD): a child gets them ignored again, as whoever started the program gave them.
  sigset_t ignored{};
  // Whether a child's end wakes WaitForChildEnd (SIGCHLD has the run's handler and is held
  // back elsewhere), and the mask that lets it through in that wait; false where the system
  // refused that, or before the signals are taken.
  bool endings_wake = false;
  sigset_t mask_for_wait{};
};

struct TakenSignals {
  int wake_pipe_error = 0;
  ChildSignals child;
};

// Takes the signals the run answers: the interrupt key (SIGINT) sets the break request;
// SIGTERM, SIGHUP, SIGQUIT and every other signal whose own handling ends a program (SIGUSR1,
// SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGXCPU, SIGPWR, SIGSTKFLT and the realtime
// signals but the first, the rescue timer's) ask for the run to end by them
// (RequestEndingBySignal), the terminal given back first; a closed output pipe (SIGPIPE) and a
// file-size limit (SIGXFSZ) come back as write errors instead of killing the program. Every wait of
// the run (WaitForInput) wakes for them, also for one that arrived just before the wait began. A
// signal that was ignored when the program started stays ignored, and so does a signal whose
// handling the system refuses to change (it is not counted among the signals taken); but SIGCHLD is
// taken also when it was found ignored, as the interpreter's status would be lost otherwise: its
// handler does nothing, and it is held back but in WaitForChildEnd (where that is refused, it gets
// the system's own handling). Answers how the signals stand for the children of keltra's
// (TakenSignals), and the system's error where the wake pipe the waits look at could not be made
// (no descriptor left for it), else 0: the signals are taken all the same, and a wait is then woken
// by a signal that comes while it waits (and a marked blocking call by its rescue), a signal that
// came just before a wait began being seen when that wait ends.
[[nodiscard]] TakenSignals TakeSignals();

// The signals of a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS): `give_back`
// gives the terminal back at once, from the handler, and then the signal goes on to the
// handling found before (the system's own: the program ends by it), on a stack of its own, so
// that even a stack that ran out is given back. The same signals sent from another process
// end the run as SIGTERM does (its processes ended first), and then the program by them.
// `give_back` must be safe in a signal handler. Signals found ignored stay ignored.
void TakeFaultSignals(void (*give_back)());

// The signals TakeSignals changed the handling of; a child gets the system's own handling
// of these back.
void SignalsTaken(sigset_t* signals);

// Gives `signal_number` to `handler`, unless whoever started the program had it ignored
// (nohup, a background job): such a signal stays ignored, for the generator too.
void TakeSignal(int signal_number, void (*handler)(int));

// Raises `signal_number` with the system's own handling, at once, also from its handler. When
// the system refuses that handling or to unblock the signal, nothing is raised.
void RaiseWithDefaultHandling(int signal_number);

// Ends the process by `signal_number`, with the system's own handling, as a POSIX tool does.
[[noreturn]] void EndBySignal(int signal_number);

// Waits until a child of keltra's may have ended (where `signals.endings_wake`: its end, also
// one that came before the wait, wakes it), `milliseconds` pass (-1: no limit) or a signal
// wakes it (WakeWaits), as a wait with WakeFor::kNewSignal. kSignalled for either wake: the
// caller looks whether the child has ended.
WaitEnd WaitForChildEnd(int milliseconds, const ChildSignals& signals);

// Marks a read or write that may block (a terminal's, which cannot be asked not to) for as
// long as the object lives. An ending signal or a break that comes meanwhile, also one that
// came after the last look and before the call began, cuts the call short: it fails with
// EINTR within a few milliseconds, however long the call would have waited; so is one made
// while the run is ending by a signal already. Where the
// system refuses the timer this needs, only a signal during the call cuts it short.
class BlockingCall {
 public:
  BlockingCall();
  ~BlockingCall();
  BlockingCall(const BlockingCall&) = delete;
  BlockingCall& operator=(const BlockingCall&) = delete;
};

// A signal that came for keltra alone while a child ran, to be passed on to the child (0: none
// left): the ending signals, SIGTERM for a fault signal sent from elsewhere, and SIGINT unless
// the terminal's interrupt key sent it (then the child had it too). Each is handed out once.
int TakeSignalToPassOn();

}  // namespace keltra::platform
