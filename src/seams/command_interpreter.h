#pragma once

#include <string_view>

namespace keltra {

// Runs command lines through the command interpreter.
struct CommandInterpreter {
  virtual ~CommandInterpreter() = default;
  // Runs `command_line` in the current directory and waits until the interpreter has ended.
  // Its exit code is not examined. Returns 0, or the failure number when it cannot start.
  virtual int Run(std::string_view command_line) = 0;
};

}  // namespace keltra
