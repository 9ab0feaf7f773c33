#pragma once

#include <atomic>

namespace keltra {

// The break request: set by the break key, looked at by the run between its steps.
extern std::atomic<bool> break_requested;

// A counted busy loop of `count` iterations with no visible effect and no time base. Every
// iteration looks at the break request.
void Pause(int count);

}  // namespace keltra
