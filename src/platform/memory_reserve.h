// SPDX-License-Identifier: MIT

// Running out of memory is the failure "Out of memory", never a crash: memory is kept back from
// the start, for the failure's own exception and report.
#pragma once

#include <cstddef>

namespace keltra::platform {

// Grows the stack by what the run's deepest calls need (as far as its limit allows), keeps
// memory in reserve, and makes operator new, once the memory is exhausted, give the reserve
// back and throw std::bad_alloc (which then has room to be thrown and reported). Call it first
// of all, before anything is allocated. False when not even that memory is there, or the stack's
// limit leaves less than the run needs: nothing may be allocated then.
bool KeepMemoryInReserve();

// How many reserves are kept now: 2 once KeepMemoryInReserve has made them, one fewer after
// each time the memory ran out, never fewer than 0.
int ReservesKept();

// Gives a reserve back and throws std::bad_alloc: the memory is exhausted.
[[noreturn]] void RaiseOutOfMemory();

// True when `bytes` more memory can be had from the system at this moment: for code that does
// not look at what its allocations return (the terminfo load).
bool MemoryIsThere(size_t bytes);

}  // namespace keltra::platform
