#pragma once

#include <string_view>

#include "common/fixed_field.h"
#include "common/program.h"

namespace keltra {

// The command line that runs the generator with its output captured.
inline constexpr std::string_view kGeneratorCommand = "RP.COM > PWTemp.txt";

// True when the password field can stand in a list record as it is: not all blanks, and
// free of double quotes and control characters, which a record cannot hold unescaped.
bool IsUsablePassword(const FixedField<8>& password_field);

// Runs the generator with its output captured in "PWTemp.txt", then reads the capture file
// item by item into the password field, writing "Creating New Password:" for every item.
// Raises "No usable password from RP.COM" when no usable password came. All files are closed
// on return.
void CapturePassword(Program& program);

}  // namespace keltra
