// SPDX-License-Identifier: MIT

#include "common/interpreter_run.h"

#include <utility>

#include "seams/break_request.h"
#include "seams/failure.h"

namespace keltra {

void RunThroughInterpreter(Program& program, std::string_view command_line,
                           int output_file_number) {
  CheckForBreak();
  int output_handle = HandleOfFile(program.files, output_file_number);
  LendScreen(program.screen);
  RunTimeFailure not_started = program.interpreter->Run(command_line, output_handle);
  TakeScreenBack(program.screen);
  RaiseIfFailed(std::move(not_started));
  // The shells' exit status for a command the interrupt key ended (dash's, when SIGINT went
  // to its child alone): the break, as when the interpreter itself ends by SIGINT.
  if (program.interpreter->exit_code == kInterruptedExitCode) RequestBreak();
  CheckForBreak();
}

}  // namespace keltra
