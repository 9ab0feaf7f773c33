// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>
#include <string_view>

#include "seams/failure.h"

namespace keltra {

// Runs command lines through the command interpreter.
struct CommandInterpreter {
  virtual ~CommandInterpreter() = default;
  // Runs `command_line` in the current directory, its standard output the file open on the
  // Disk as `output_handle`, and waits until the interpreter has ended. Its exit code is not
  // examined. Answers failure 0, or when it cannot start, the failure number with what could
  // not be run and the system's reason ("cannot run '/bin/sh': No such file or directory").
  virtual RunTimeFailure Run(std::string_view command_line, int output_handle) = 0;

  // The exit code of the interpreter that Run last waited for (128 and the signal's number
  // when a signal ended it). The run never decides by it; it only helps to say why no
  // password came ("not found" is 127).
  int exit_code = 0;

  // The size of the output file when the interpreter that Run last waited for had ended,
  // before what it left running was ended (-1: not known): the output as it stood then.
  int64_t output_size = -1;
};

}  // namespace keltra
