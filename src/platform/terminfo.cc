// SPDX-License-Identifier: MIT

#include "platform/terminfo.h"

#include <curses.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <term.h>
#include <ucontext.h>

#include "platform/memory_reserve.h"

namespace keltra::platform {
namespace {

// What the load may take at most: it does not look at what its allocations return, so it
// starts only when that much is there.
constexpr size_t kLoadMargin = 256 * 1024;
// The stack the load runs on: the library reads an entry into buffers on its stack (some
// 130 KiB in all), more than a small stack limit (ulimit -s 64) leaves the program's own.
constexpr size_t kLoadStack = 256 * 1024;

struct Load {
  const char* term;
  bool loaded = false;
};

void LoadEntry(Load* load) {
  int error = 0;
  load->loaded = setupterm(load->term, 1, &error) == OK;
}

void* LoadOnItsOwnStack(void* argument) {
  // Every signal is left to the program's own thread.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);  // fails only for a wrong argument
  LoadEntry(static_cast<Load*>(argument));
  return nullptr;
}

// Where the system makes no thread (a sandbox that refuses them), the program's own thread
// runs the load on the stack made for it and comes back to its own: the load, for
// LoadInContext, which a context's start is given no pointer to.
Load* load_in_context = nullptr;

void LoadInContext() {
  LoadEntry(load_in_context);
}

bool LoadWithoutThread(Load* load, void* stack) {
  ucontext_t program_context;
  ucontext_t load_context;
  if (getcontext(&load_context) != 0) return false;
  load_context.uc_stack.ss_sp = stack;
  load_context.uc_stack.ss_size = kLoadStack;
  load_context.uc_link = &program_context;
  makecontext(&load_context, LoadInContext, 0);
  load_in_context = load;
  bool ran = swapcontext(&program_context, &load_context) == 0;
  load_in_context = nullptr;
  return ran;
}

}  // namespace

LoadedTerminfoEntry::LoadedTerminfoEntry(const char* term) : found_before_(cur_term) {
  if (!MemoryIsThere(kLoadMargin + kLoadStack)) RaiseOutOfMemory();
  // The load runs in a thread of its own, on a stack made for it, while this one waits.
  void* stack = mmap(nullptr, kLoadStack, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) RaiseOutOfMemory();
  Load load{term};
  pthread_attr_t attributes;
  pthread_t loader;
  bool started = pthread_attr_init(&attributes) == 0;
  if (started) {
    started = pthread_attr_setstack(&attributes, stack, kLoadStack) == 0 &&
              pthread_create(&loader, &attributes, LoadOnItsOwnStack, &load) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (started) pthread_join(loader, nullptr);
  if (!started) started = LoadWithoutThread(&load, stack);
  munmap(stack, kLoadStack);
  if (!started) RaiseOutOfMemory();
  loaded_ = load.loaded;
  if (!loaded_) set_curterm(found_before_);
}

LoadedTerminfoEntry::~LoadedTerminfoEntry() {
  if (loaded_) del_curterm(set_curterm(found_before_));
}

std::string TerminfoString(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return std::string();
  return value;
}

int TerminfoNumber(const char* name) {
  return tigetnum(name);
}

bool TerminfoFlag(const char* name) {
  return tigetflag(name) > 0;
}

std::string FillParameters(const std::string& capability, int first, int second) {
  const char* filled = tiparm(capability.c_str(), first, second);
  return filled == nullptr ? std::string() : std::string(filled);
}

}  // namespace keltra::platform
