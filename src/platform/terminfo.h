// The terminfo database, through libtinfo: the one place that calls it.
#pragma once

#include <string>

namespace keltra::platform {

// Loads the entry of the terminal `term`, on a stack of its own (the load needs more than a
// small stack limit leaves); false when the database does not know it. Raises
// std::bad_alloc when the memory the load needs is not there.
bool LoadTerminfoEntry(const char* term);
// The loaded entry's capabilities by their terminfo names ("cup", "colors", "bce"): an absent
// string is empty, an absent number 0 or less, an absent flag false.
std::string TerminfoString(const char* name);
int TerminfoNumber(const char* name);
bool TerminfoFlag(const char* name);
// Lets go of the loaded entry.
void UnloadTerminfoEntry();

// `capability` with its parameters filled in (terminfo's own language: %p1%d, %i, ...).
std::string FillParameters(const std::string& capability, int first, int second);

}  // namespace keltra::platform
