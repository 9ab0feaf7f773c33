// SPDX-License-Identifier: MIT

#include "seams/break_request.h"

namespace keltra {

BreakState break_state;

void RequestBreak() {
  break_state.requested.store(true, std::memory_order_relaxed);
}

void RequestEndingBySignal(int signal_number) {
  int none = 0;
  // Swaps only from 0, so the first signal stays.
  break_state.ending_signal.compare_exchange_strong(none, signal_number);
  RequestBreak();
}

int EndingSignal() {
  return break_state.ending_signal.load(std::memory_order_relaxed);
}

void BeginEnding() {
  // Set first, so a request arriving before the clear raises nothing.
  break_state.ending = true;
  break_state.requested.store(false, std::memory_order_relaxed);
}

void ResetBreakRequest() {
  break_state.ending = false;
  break_state.requested.store(false, std::memory_order_relaxed);
  break_state.ending_signal.store(0, std::memory_order_relaxed);
}

}  // namespace keltra
