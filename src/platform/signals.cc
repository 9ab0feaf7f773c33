#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "common/pause.h"

namespace keltra::platform {
namespace {

std::atomic<int> ending_signal{0};

void OnInterrupt(int) {
  break_requested.store(true, std::memory_order_relaxed);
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

void TakeSignals() {
  Handle(SIGINT, OnInterrupt);
  Handle(SIGTERM, OnEndingSignal);
  Handle(SIGHUP, OnEndingSignal);
  Handle(SIGQUIT, OnEndingSignal);
  Handle(SIGPIPE, SIG_IGN);
  Handle(SIGXFSZ, SIG_IGN);
}

void RequestEndingBySignal(int signal_number) {
  int none = 0;
  ending_signal.compare_exchange_strong(none, signal_number);
  break_requested.store(true, std::memory_order_relaxed);
}

int PendingEndingSignal() {
  return ending_signal.load(std::memory_order_relaxed);
}

void EndBySignal(int signal_number) {
  Handle(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

}  // namespace keltra::platform
