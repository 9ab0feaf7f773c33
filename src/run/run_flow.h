#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/program.h"

namespace keltra {

// The failure trap: armed once the run has started, busy while a trapped failure ends it.
enum class TrapState { kNotArmed, kArmed, kBusy };

// The stages the run passes through once, in order.
enum class RunStage { kStartUp = 1, kQuestion = 2, kEntryLoop = 3, kEnd = 4 };

// The run's own state, kept for the whole run.
struct RunState {
  int16_t EntryCount = 0;
  float EntryNumber = 0;
  float EntryLimit = 0;
  TrapState trap = TrapState::kNotArmed;
  RunStage stage = RunStage::kStartUp;
};

// The banner, a line each: the name, the title, the owner's notice and two empty lines.
std::vector<std::string> BannerLines();

// The count as the entry loop takes it: at least 1, at most 999.
int16_t ClampEntryCount(int16_t count);

// Runs the program from start-up to the completion lines: banner, count question, one
// captured and recorded password per entry. Raises run-time failures.
void RunProgram(Program& program, RunState& state);

// The failure report for a failure the trap does not take: its message and where it
// happened, as "<message> in line 0 of module KELTRA   at address SSSS:EEEE". The place is
// the run's stage (SSSS) and the number of the entry being made (EEEE), in hexadecimal.
std::string FailureReport(std::string_view message, const RunState& state);

// Runs the program and ends the run, on every path with all files closed. Returns the exit
// status: 0 at the normal end and after the break key; 1 after a failure, whose message also
// goes to standard error. When the run was ended by a signal (SIGTERM, SIGHUP, or SIGPIPE for
// a closed output), `program.ending_signal` names it, for the caller to end by once the
// terminal is given back.
int RunKeltra(Program& program);

}  // namespace keltra
