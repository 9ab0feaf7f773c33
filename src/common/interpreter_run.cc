#include "common/interpreter_run.h"

#include "seams/break_request.h"
#include "seams/failure.h"

namespace keltra {

void RunThroughInterpreter(Program& program, std::string_view command_line) {
  CheckForBreak();
  LendScreen(program.screen);
  int failure = program.interpreter->Run(command_line);
  TakeScreenBack(program.screen);
  if (failure != 0) RaiseFailure(failure);
  CheckForBreak();
}

}  // namespace keltra
