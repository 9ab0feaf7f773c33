#include "platform/terminfo.h"

#include <curses.h>
#include <term.h>

#include "platform/memory_reserve.h"

namespace keltra::platform {
namespace {

TERMINAL* found_before = nullptr;

// What the load may take at most: it does not look at what its allocations return, so it
// starts only when that much is there.
constexpr size_t kLoadMargin = 256 * 1024;

}  // namespace

bool LoadTerminfoEntry(const char* term) {
  if (!MemoryIsThere(kLoadMargin)) RaiseOutOfMemory();
  int error = 0;
  found_before = cur_term;
  if (setupterm(term, 1, &error) == OK) return true;
  set_curterm(found_before);
  return false;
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

void UnloadTerminfoEntry() {
  del_curterm(set_curterm(found_before));
}

std::string FillParameters(const std::string& capability, int first, int second) {
  const char* filled = tiparm(capability.c_str(), first, second);
  return filled == nullptr ? std::string() : std::string(filled);
}

}  // namespace keltra::platform
