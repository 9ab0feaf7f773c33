// SPDX-License-Identifier: MIT

#pragma once

#include <string>
#include <string_view>

#include "common/program.h"
#include "run/run_flow.h"

namespace keltra {

// Runs the program under the failure trap and ends the run, on every path with all files
// closed. Returns the exit status: 0 at the normal end and after the break key; 1 after a
// failure, whose message goes to standard error (a failure the trap does not take is also
// reported on the screen). When the run was ended by a signal (SIGTERM and the others that
// end a program, or SIGPIPE for a closed output), `program.ending_signal` names it, for the
// caller to end by once the terminal is given back.
int RunWithFailureTrap(Program& program);

// The failure report for a failure the trap does not take: its message and where it
// happened, as "<message> in line 0 of module KELTRA   at address SSSS:EEEE". The place is
// the run's stage (SSSS) and the number of the entry being made (EEEE), in hexadecimal.
std::string FailureReport(std::string_view message, const RunState& state);

}  // namespace keltra
