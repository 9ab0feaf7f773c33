// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/files.h"
#include "common/fixed_field.h"
#include "common/key_decoder.h"
#include "common/record_fields.h"
#include "common/screen.h"
#include "seams/command_interpreter.h"
#include "seams/keyboard.h"
#include "seams/standard_error.h"

namespace keltra {

// The state every step of the run shares, kept for the whole run, and the services the steps
// reach the system through.
struct Program {
  // The PascalCase fields are the system's own names, kept as it names them.
  std::string DirPrefix;  // put in front of every file name the program opens itself
  int16_t ListFileNumber = 0;
  FixedField<kNumberWidth> NumberField;
  FixedField<kPasswordWidth> PasswordField;

  FileTable files;
  Screen screen;
  Keyboard* keyboard = nullptr;
  CommandInterpreter* interpreter = nullptr;
  StandardError* standard_error = nullptr;
  // What the keys of the terminal the reply is typed on send, where its description says.
  KeyTable terminal_keys;

  int ending_signal = 0;  // the signal the run was ended by, or 0
};

}  // namespace keltra
