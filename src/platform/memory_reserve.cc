// SPDX-License-Identifier: MIT

#include "platform/memory_reserve.h"

#include <alloca.h>
#include <stdint.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace keltra::platform {
namespace {

// What the stack is grown by at once, where its limit allows: a stack that grows later, when
// the memory is gone, ends the program by SIGSEGV.
constexpr size_t kStackMargin = 256 * 1024;
// What the run's deepest calls take below the point where the stack is grown (some 33 KiB
// measured, with the terminfo load on a stack of its own): a limit that leaves less is "Out
// of memory" from the start, never a SIGSEGV later.
constexpr size_t kStackNeeded = 48 * 1024;
// What the stack's top may hold above the last string the system put there.
constexpr size_t kStackTopSlack = 4 * 1024;
// Two reserves: the first for the failure's exception and report, the second for a failure
// while that report is made.
constexpr size_t kReserveSize = 128 * 1024;
// Freed one at a time by the out-of-memory handler (OnMemoryExhausted, the new-handler).
void* reserves[2] = {nullptr, nullptr};

void OnMemoryExhausted() {
  RaiseOutOfMemory();
}

// How much the stack may still grow below this call under its limit (RLIMIT_STACK counts
// from the stack's top, where the system put the program's name last).
[[gnu::noinline]] size_t StackRoomLeft() {
  rlimit limit = {};
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  const char* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  char here = 0;
  if (name == nullptr || name < &here) return SIZE_MAX;  // a stack laid out otherwise
  size_t used = static_cast<size_t>(name + std::strlen(name) + 1 - &here) + kStackTopSlack;
  return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

// Touches `bytes` of stack below the caller, so that the system maps them now.
[[gnu::noinline]] void GrowStack(size_t bytes) {
  char* margin = static_cast<char*>(alloca(bytes));
  std::memset(margin, 0, bytes);
  asm volatile("" : : "r"(margin) : "memory");  // kept: as if something read it
}

}  // namespace

int ReservesKept() {
  return static_cast<int>(std::count_if(std::begin(reserves), std::end(reserves),
                                        [](void* reserve) { return reserve != nullptr; }));
}

void RaiseOutOfMemory() {
  for (void*& reserve : reserves) {
    if (reserve == nullptr) continue;
    std::free(reserve);
    reserve = nullptr;
    break;
  }
  throw std::bad_alloc();
}

bool MemoryIsThere(size_t bytes) {
  // Mapped and unmapped at once, past the allocator, which might keep it.
  void* room = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) return false;
  munmap(room, bytes);
  return true;
}

bool KeepMemoryInReserve() {
  size_t stack_room = StackRoomLeft();
  if (stack_room < kStackNeeded) return false;
  if (!MemoryIsThere(kStackMargin + 2 * kReserveSize)) return false;
  GrowStack(std::min(kStackMargin, stack_room));
  for (void*& reserve : reserves) {
    reserve = std::malloc(kReserveSize);
    if (reserve == nullptr) return false;
  }
  std::set_new_handler(OnMemoryExhausted);
  return true;
}

}  // namespace keltra::platform
