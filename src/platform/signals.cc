// SPDX-License-Identifier: MIT

#include "platform/signals.h"

#include <errno.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "seams/break_request.h"

namespace keltra::platform {
namespace {

// The signals sent from elsewhere whose own handling ends the program: each ends the run as
// SIGTERM does, the terminal given back first. SIGPIPE and SIGXFSZ are taken apart, as write
// errors.
constexpr int kEndingSignals[] = {
    SIGTERM,   SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGXCPU,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// The signals whose handling the run changed (empty at start-up: static storage is zero).
// Written by the stop key's handler too, which takes SIGTSTP again once keltra goes on
// (TakeSignal), so it is kept here and not in an object the run passes.
sigset_t taken_signals;

// Set by OnInterrupt, OnEndingSignal and OnFault: the signals to pass on to a running child,
// a bit a signal (bit n - 1 of the words for signal n), the realtime ones included.
constexpr int kPassOnWords = (NSIG + 63) / 64;
std::atomic<unsigned long long> to_pass_on[kPassOnWords];

// The rescue of a blocking call: while one is marked (BlockingCall), a signal that asks for
// the run to end or break arms a timer whose signal, taken without SA_RESTART, keeps failing
// the call with EINTR until it is over. A signal that came just before the call began has
// already been handled, so only a signal after it can end the call. Reached by OnInterrupt
// and OnEndingSignal (ArmRescue).
std::atomic<bool> in_blocking_call{false};
std::atomic<bool> rescue_armed{false};
timer_t rescue_timer;
bool rescue_timer_made = false;
constexpr long kRescueEvery = 10'000'000;  // nanoseconds

void OnRescue(int) {}  // only there to cut a blocking call short

void ArmRescue() {
  if (!rescue_timer_made || !in_blocking_call.load()) return;
  itimerspec every = {{0, kRescueEvery}, {0, kRescueEvery}};
  if (timer_settime(rescue_timer, 0, &every, nullptr) == 0) rescue_armed.store(true);
}

void PassOn(int signal_number) {
  int bit = signal_number - 1;
  to_pass_on[bit / 64].fetch_or(1ULL << (bit % 64));
}

void OnInterrupt(int, siginfo_t* info, void*) {
  int saved_errno = errno;
  RequestBreak();
  // The interrupt key reaches the whole foreground group, the child too; a SIGINT sent to
  // keltra alone is passed on.
  if (info == nullptr || info->si_code != SI_KERNEL) PassOn(SIGINT);
  WakeWaits();
  ArmRescue();
  errno = saved_errno;
}

// The run is to end by `signal_number`; `passed_on` goes to a running child.
void EndRunBy(int signal_number, int passed_on) {
  int saved_errno = errno;
  RequestEndingBySignal(signal_number);
  PassOn(passed_on);
  WakeWaits();
  ArmRescue();
  errno = saved_errno;
}

void OnEndingSignal(int signal_number) {
  EndRunBy(signal_number, signal_number);
}

// Gives `signal_number` to `handler`; false when the system refused (the handling stays as
// it was, and the signal is not counted as taken).
bool Handle(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  return sigaction(signal_number, &action, nullptr) == 0;
}

bool FoundIgnored(int signal_number) {
  struct sigaction found;
  return sigaction(signal_number, nullptr, &found) == 0 && found.sa_handler == SIG_IGN;
}

void TakeInterruptKey() {
  if (FoundIgnored(SIGINT)) return;
  struct sigaction action = {};
  action.sa_sigaction = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  if (sigaction(SIGINT, &action, nullptr) == 0) sigaddset(&taken_signals, SIGINT);
}

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// OnFault's: the handling found before, to go on to, and the terminal's give-back.
struct sigaction found_for_fault[sizeof kFaultSignals / sizeof kFaultSignals[0]];
void (*give_back_on_fault)() = nullptr;

void OnFault(int signal_number, siginfo_t* info, void*) {
  // Sent by another process (kill, sigqueue), not raised by keltra's own fault or abort: the
  // run ends by it as by SIGTERM, its processes ended first, the terminal given back on the
  // way out. The interpreter is asked to end by SIGTERM, so that no core file of its own is
  // written for a fault that was none.
  if (info != nullptr && info->si_code <= 0 && info->si_pid != getpid()) {
    EndRunBy(signal_number, SIGTERM);
    return;
  }
  // Ending by the signal: the giving back never waits for an output without room.
  RequestEndingBySignal(signal_number);
  if (give_back_on_fault != nullptr) give_back_on_fault();
  give_back_on_fault = nullptr;
  for (size_t at = 0; at < sizeof kFaultSignals / sizeof kFaultSignals[0]; ++at) {
    if (kFaultSignals[at] != signal_number) continue;
    // Without the handling found back, the fault would come back to this handler forever.
    if (sigaction(signal_number, &found_for_fault[at], nullptr) != 0) _exit(128 + signal_number);
  }
  // A fault comes again as the handler returns, to the handling found; one sent from
  // elsewhere is sent again.
  if (info == nullptr || info->si_code <= 0) raise(signal_number);
}

}  // namespace

void TakeFaultSignals(void (*give_back)()) {
  give_back_on_fault = give_back;
  static char own_stack[64 * 1024];  // the stack OnFault runs on
  stack_t stack = {};
  stack.ss_sp = own_stack;
  stack.ss_size = sizeof own_stack;
  // Without a stack of its own the handler runs on the program's: a stack that ran out then
  // ends the program without the terminal given back, as it would without the handler.
  bool own_stack_taken = sigaltstack(&stack, nullptr) == 0;
  for (size_t at = 0; at < sizeof kFaultSignals / sizeof kFaultSignals[0]; ++at) {
    int signal_number = kFaultSignals[at];
    if (sigaction(signal_number, nullptr, &found_for_fault[at]) != 0) continue;
    if (found_for_fault[at].sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_sigaction = OnFault;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_NODEFER | (own_stack_taken ? SA_ONSTACK : 0);
    if (sigaction(signal_number, &action, nullptr) != 0) continue;
    sigaddset(&taken_signals, signal_number);  // a child starts with the system's own
  }
}

void TakeSignal(int signal_number, void (*handler)(int)) {
  if (FoundIgnored(signal_number)) return;
  if (Handle(signal_number, handler)) sigaddset(&taken_signals, signal_number);
}

// SIGCHLD ignored (inherited from a parent, as nohup-like wrappers and some daemons leave it)
// makes the system reap every child at once, so that the interpreter's status, and with it
// "not found" and the interrupt key, would be lost: the run gives it the system's own
// handling back.
//
// A child's end wakes WaitForChildEnd: SIGCHLD has a handler that does nothing and is held
// back everywhere but in that wait, which lets it through as it begins (ppoll), so that an
// end that came before the wait cuts it short at once and no other wait or call of the run
// is ever cut short by one. Where the handler or the holding back is refused, SIGCHLD keeps
// the system's own handling and a child's end is looked for otherwise.
void OnChildEnded(int) {}

ChildSignals TakeChildEndings() {
  ChildSignals child;
  sigemptyset(&child.ignored);
  sigemptyset(&child.mask_for_wait);
  bool found_ignored = FoundIgnored(SIGCHLD);
  sigset_t child_endings;
  sigemptyset(&child_endings);
  sigaddset(&child_endings, SIGCHLD);
  sigset_t mask;
  struct sigaction action = {};
  action.sa_handler = OnChildEnded;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  if (sigprocmask(SIG_BLOCK, &child_endings, &mask) == 0) {
    if (sigaction(SIGCHLD, &action, nullptr) == 0) {
      sigaddset(&taken_signals, SIGCHLD);
      if (found_ignored) sigaddset(&child.ignored, SIGCHLD);
      sigdelset(&mask, SIGCHLD);
      child.mask_for_wait = mask;
      child.endings_wake = true;
      return child;
    }
    // The mask as it was: this fails only for a wrong argument, which these are not.
    sigprocmask(SIG_SETMASK, &mask, nullptr);
  }
  if (found_ignored && Handle(SIGCHLD, SIG_DFL)) sigaddset(&child.ignored, SIGCHLD);
  return child;
}

// The timer that rescues a blocking call, sending the first real-time signal the C library
// leaves free, which has no other use in the run.
void MakeRescueTimer() {
  if (rescue_timer_made) return;
  int rescue_signal = SIGRTMIN;
  if (FoundIgnored(rescue_signal) || !Handle(rescue_signal, OnRescue)) return;
  sigaddset(&taken_signals, rescue_signal);
  sigevent event = {};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = rescue_signal;
  rescue_timer_made = timer_create(CLOCK_MONOTONIC, &event, &rescue_timer) == 0;
}

TakenSignals TakeSignals() {
  TakenSignals taken;
  taken.wake_pipe_error = MakeWakePipe();
  taken.child = TakeChildEndings();
  MakeRescueTimer();
  TakeInterruptKey();
  for (int signal_number : kEndingSignals) TakeSignal(signal_number, OnEndingSignal);
  // The realtime signals end a program too; the first one is the rescue timer's.
  for (int signal_number = SIGRTMIN + 1; signal_number <= SIGRTMAX; ++signal_number) {
    TakeSignal(signal_number, OnEndingSignal);
  }
  TakeSignal(SIGPIPE, SIG_IGN);
  TakeSignal(SIGXFSZ, SIG_IGN);
  return taken;
}

void SignalsTaken(sigset_t* signals) {
  *signals = taken_signals;
}

void RaiseWithDefaultHandling(int signal_number) {
  // Raised with keltra's handling still in place, or blocked, it would not end the program.
  if (!Handle(signal_number, SIG_DFL)) return;
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  if (sigprocmask(SIG_UNBLOCK, &only, nullptr) != 0) return;
  raise(signal_number);  // fails only for a signal number that does not exist
}

void EndBySignal(int signal_number) {
  RaiseWithDefaultHandling(signal_number);
  _exit(128 + signal_number);
}

WaitEnd WaitForChildEnd(int milliseconds, const ChildSignals& signals) {
  return WaitForWake(milliseconds, signals.endings_wake ? &signals.mask_for_wait : nullptr);
}

BlockingCall::BlockingCall() {
  in_blocking_call.store(true);
  // The run is ending already: the signal came before the call, and the call may not wait.
  if (EndingSignal() != 0) ArmRescue();
}

BlockingCall::~BlockingCall() {
  // A handler runs between two steps of the run, never within one: once the mark is gone, no
  // handler arms the timer any more, and one armed before is disarmed here.
  in_blocking_call.store(false);
  if (rescue_armed.exchange(false)) {
    itimerspec never = {};
    // Disarming a timer that was made fails only for a wrong argument, which these are not.
    timer_settime(rescue_timer, 0, &never, nullptr);
  }
}

int TakeSignalToPassOn() {
  for (int word = 0; word < kPassOnWords; ++word) {
    unsigned long long bits = to_pass_on[word].load();
    while (bits != 0) {
      unsigned long long lowest = bits & -bits;
      // Handed out once: another handler may have added a signal meanwhile.
      if (to_pass_on[word].compare_exchange_weak(bits, bits & ~lowest)) {
        return word * 64 + __builtin_ctzll(lowest) + 1;
      }
    }
  }
  return 0;
}

}  // namespace keltra::platform
