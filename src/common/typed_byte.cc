// SPDX-License-Identifier: MIT

#include "common/typed_byte.h"

#include <utility>

#include "seams/break_request.h"
#include "seams/failure.h"

namespace keltra {

void RaiseOnInputFault(Keyboard& keyboard, int answer) {
  if (answer != kInputFault) return;
  RunTimeFailure fault = keyboard.TakeFailure();
  RaiseFailure(fault.number, std::move(fault.detail));
}

int ReadTypedByte(Keyboard& keyboard, int milliseconds, AtEndOfInput at_end) {
  for (;;) {
    // A timed wait that was interrupted starts again with its full time, so signals can lengthen
    // it.
    int byte = milliseconds < 0 ? keyboard.ReadByte() : keyboard.ReadByteWithin(milliseconds);
    if (byte == kInterrupted) {
      CheckForBreak();
      continue;
    }
    if (byte == kNoByteYet || byte >= 0) return byte;
    // Comes before the look at `at_end`, so that kReturn cannot pass a fault off as the end of
    // input.
    RaiseOnInputFault(keyboard, byte);
    if (at_end == AtEndOfInput::kReturn) return kEndOfInput;
    CheckForBreak();  // a break that came first wins over the end of the input
    RaiseFailure(kInputPastEndOfFile);
  }
}

}  // namespace keltra
