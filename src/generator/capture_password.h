// SPDX-License-Identifier: MIT

#pragma once

#include <string>
#include <string_view>

#include "common/fixed_field.h"
#include "common/program.h"
#include "common/record_fields.h"

namespace keltra {

// The capture file's name in the current directory.
inline constexpr std::string_view kCaptureFile = "PWTemp.txt";

// The command line that runs the generator. Its output is captured by the program itself: the
// interpreter's standard output is the capture file the program opened, never a file the
// interpreter opens by name.
inline constexpr std::string_view kGeneratorCommand = "RP.COM";

// How much of an item the password field takes, given the item's start `kept` (its first
// kPasswordWidth bytes, or all of it when shorter): those bytes, except that when the item, all of
// it, is well-formed UTF-8 (`item_is_utf8`) and they would end inside a character, the whole
// characters that fit (the field fills up with blanks). An item that is not UTF-8 gives its
// first kPasswordWidth bytes as they are.
std::string_view PasswordFieldText(std::string_view kept, bool item_is_utf8);

// Why the last item of the capture file, `item` (its kept characters), cannot be the
// password, in words for standard error: "the last item is empty (as after a trailing
// comma)", what a list record cannot hold (WhyRecordCannotHold: "the password holds a double
// quote", "the password holds control character 27"), "the password is blanks only". Empty
// when it can.
std::string WhyUnusable(std::string_view item);

// Why the capture file held no item at all, from whether it was empty and the interpreter's
// exit code: "RP.COM was not found (the command interpreter's exit status 127)", "RP.COM
// wrote nothing", ...
std::string WhyNoItem(bool capture_empty, int exit_code);

// Runs the generator with its output captured in "PWTemp.txt", then reads the capture file
// back from the same open file item by item into the password field (see PasswordFieldText),
// writing "Creating New Password:" for every item. Raises "No usable password from RP.COM",
// with WhyNoItem or WhyUnusable as the detail, when no usable password came. All files are
// closed on return.
void CapturePassword(Program& program);

}  // namespace keltra
