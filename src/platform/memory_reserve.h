// Running out of memory is the failure "Out of memory", never a crash: memory is kept back from
// the start, for the failure's own exception and report.
#pragma once

#include <cstddef>

namespace keltra::platform {

// Grows the stack by what the run's deepest calls need, keeps memory in reserve, and makes
// operator new, once the memory is exhausted, give the reserve back and throw std::bad_alloc
// (which then has room to be thrown and reported). Call it first of all, before anything is
// allocated. False when not even that memory is there: nothing may be allocated then.
bool KeepMemoryInReserve();

// Gives a reserve back and throws std::bad_alloc: the memory is exhausted.
[[noreturn]] void RaiseOutOfMemory();

// True when `bytes` more memory can be had from the system at this moment: for code that does
// not look at what its allocations return (the terminfo load).
bool MemoryIsThere(size_t bytes);

}  // namespace keltra::platform
