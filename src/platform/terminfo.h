// SPDX-License-Identifier: MIT

// The terminfo database, through libtinfo: the one place that calls it.
#pragma once

#include <string>

struct term;  // the library's TERMINAL

namespace keltra::platform {

// The entry of a terminal, loaded for as long as the object lives: the library's current entry
// meanwhile, which TerminfoString and the like read. The entry current before is current
// again when it goes.
class LoadedTerminfoEntry {
 public:
  // Loads the entry of the terminal `term`, on a stack of its own (the load needs more than a
  // small stack limit leaves); loaded() is false when the database does not know it. Raises
  // std::bad_alloc when the memory the load needs is not there.
  explicit LoadedTerminfoEntry(const char* term);
  // Lets go of the loaded entry.
  ~LoadedTerminfoEntry();
  LoadedTerminfoEntry(const LoadedTerminfoEntry&) = delete;
  LoadedTerminfoEntry& operator=(const LoadedTerminfoEntry&) = delete;

  bool loaded() const { return loaded_; }

 private:
  ::term* found_before_;
  bool loaded_ = false;
};

// The loaded entry's capabilities by their terminfo names ("cup", "colors", "bce"): an absent
// string is empty, an absent number 0 or less, an absent flag false.
std::string TerminfoString(const char* name);
int TerminfoNumber(const char* name);
bool TerminfoFlag(const char* name);

// `capability` with its parameters filled in (terminfo's own language: %p1%d, %i, ...).
std::string FillParameters(const std::string& capability, int first, int second);

}  // namespace keltra::platform
