#pragma once

#include <atomic>

namespace keltra {

// The break request: set by the break key, looked at by the run between its steps.
extern std::atomic<bool> break_requested;

// Raised where a set break request is found; the run then takes the break ending.
struct BreakRequest {};

// Raises BreakRequest when the break key has been pressed since the run began.
inline void CheckForBreak() {
  if (break_requested.load(std::memory_order_relaxed)) throw BreakRequest{};
}

// A counted busy loop of `count` iterations with no visible effect and no time base. Every
// iteration looks at the break request.
void Pause(int count);

}  // namespace keltra
