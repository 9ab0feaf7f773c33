#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "seams/break_request.h"

namespace keltra::platform {
namespace {

// The signals whose handling the run changed (empty at start-up: static storage is zero).
sigset_t taken_signals;

void OnInterrupt(int) {
  RequestBreak();
}

void OnEndingSignal(int signal_number) {
  RequestEndingBySignal(signal_number);
}

void Handle(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void TakeSignal(int signal_number, void (*handler)(int)) {
  struct sigaction found;
  if (sigaction(signal_number, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) return;
  Handle(signal_number, handler);
  sigaddset(&taken_signals, signal_number);
}

void TakeSignals() {
  TakeSignal(SIGINT, OnInterrupt);
  TakeSignal(SIGTERM, OnEndingSignal);
  TakeSignal(SIGHUP, OnEndingSignal);
  TakeSignal(SIGQUIT, OnEndingSignal);
  TakeSignal(SIGPIPE, SIG_IGN);
  TakeSignal(SIGXFSZ, SIG_IGN);
}

void SignalsTaken(sigset_t* signals) {
  *signals = taken_signals;
}

void RaiseWithDefaultHandling(int signal_number) {
  Handle(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
}

void EndBySignal(int signal_number) {
  RaiseWithDefaultHandling(signal_number);
  _exit(128 + signal_number);
}

}  // namespace keltra::platform
