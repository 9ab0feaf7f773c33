// SPDX-License-Identifier: MIT

#pragma once

#include <string_view>

#include "common/program.h"

namespace keltra {

// The exit status a shell gives a command that the interrupt key (SIGINT) ended: 128 + 2.
inline constexpr int kInterruptedExitCode = 130;

// Runs `command_line` through the command interpreter with the screen lent to it, its standard
// output file `output_file_number` (open for output), and goes on where the interpreter left
// the cursor. Looks at the break request before and after; an interpreter that exits with
// kInterruptedExitCode is a break. Raises the failure when the interpreter cannot be started.
void RunThroughInterpreter(Program& program, std::string_view command_line, int output_file_number);

}  // namespace keltra
