// SPDX-License-Identifier: MIT

#pragma once

#include "seams/keyboard.h"

namespace keltra {

// Raises the failure the keyboard's answer kInputFault stands for (Keyboard::TakeFailure);
// any other answer is left to the caller.
void RaiseOnInputFault(Keyboard& keyboard, int answer);

// What ReadTypedByte does when the input has ended.
enum class AtEndOfInput {
  kRaise,   // raises "Input past end of file"
  kReturn,  // returns kEndOfInput, for a caller with typed bytes still to finish first
};

// The next byte typed (0 to 255), the way every reply is read: a signal that interrupts the
// wait has the break request looked at (raises BreakRequest when it is set) and the wait goes
// on; at the end of the input, a break that came first wins, then "Input past end of file"
// is raised (or, with AtEndOfInput::kReturn, kEndOfInput comes back with the break request
// left for the next read). Waits at most `milliseconds` (-1: as long as it takes) and returns
// kNoByteYet when nothing came in time. A read that fails raises its failure
// (RaiseOnInputFault), whatever `at_end` says.
int ReadTypedByte(Keyboard& keyboard, int milliseconds = -1,
                  AtEndOfInput at_end = AtEndOfInput::kRaise);

}  // namespace keltra
