#include "platform/memory_reserve.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace keltra::platform {
namespace {

// What the stack is grown by at once: a stack that grows later, when the memory is gone,
// ends the program by SIGSEGV.
constexpr size_t kStackMargin = 256 * 1024;
// Two reserves: the first for the failure's exception and report, the second for a failure
// while that report is made.
constexpr size_t kReserveSize = 128 * 1024;
void* reserves[2] = {nullptr, nullptr};

void OnMemoryExhausted() {
  RaiseOutOfMemory();
}

// Touches `kStackMargin` bytes of stack below the caller, so that the system maps them now.
[[gnu::noinline]] void GrowStack() {
  char margin[kStackMargin];
  std::memset(margin, 0, sizeof margin);
  asm volatile("" : : "r"(margin) : "memory");  // kept: as if something read it
}

}  // namespace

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
  if (!MemoryIsThere(kStackMargin + 2 * kReserveSize)) return false;
  GrowStack();
  for (void*& reserve : reserves) {
    reserve = std::malloc(kReserveSize);
    if (reserve == nullptr) return false;
  }
  std::set_new_handler(OnMemoryExhausted);
  return true;
}

}  // namespace keltra::platform
