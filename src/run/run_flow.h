#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/program.h"

namespace keltra {

// The run's own state, kept for the whole run.
struct RunState {
  int16_t EntryCount = 0;
  float EntryNumber = 0;
  float EntryLimit = 0;
};

// The banner, a line each: the name, the title, the owner's notice and two empty lines.
std::vector<std::string> BannerLines();

// The count as the entry loop takes it: at least 1, at most 999.
int16_t ClampEntryCount(int16_t count);

// Runs the program from start-up to the completion lines: banner, count question, one
// captured and recorded password per entry. Raises run-time failures.
void RunProgram(Program& program, RunState& state);

// Runs the program and ends the run: all files closed, and the exit status (0, or 1 after a
// failure, whose message goes to standard error).
int RunKeltra(Program& program);

}  // namespace keltra
