#pragma once

#include <string>
#include <string_view>

namespace keltra {

// Runs command lines through the command interpreter.
struct CommandInterpreter {
  virtual ~CommandInterpreter() = default;
  // Runs `command_line` in the current directory, its standard output the file open on the
  // Disk as `output_handle`, and waits until the interpreter has ended. Its exit code is not
  // examined. Returns 0, or the failure number when it cannot start, with what could not be
  // run and the system's reason in *why_not_started.
  virtual int Run(std::string_view command_line, int output_handle,
                  std::string* why_not_started) = 0;

  // The exit code of the interpreter that Run last waited for (128 and the signal's number
  // when a signal ended it). The run never decides by it; it only helps to say why no
  // password came ("not found" is 127).
  int exit_code = 0;
};

}  // namespace keltra
