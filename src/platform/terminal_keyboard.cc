// SPDX-License-Identifier: MIT

#include "platform/terminal_keyboard.h"

#include <termios.h>

#include "platform/raw_mode.h"
#include "platform/signals.h"
#include "platform/waits.h"
#include "seams/break_request.h"

namespace keltra::platform {

int TerminalKeyboard::ReadByteWithin(int milliseconds) {
  if (BreakIsPending()) return kInterrupted;
  if (input->held.empty()) {
    int got = ReadMoreInput(*input, milliseconds);
    if (got != kInputAdded) return got;
  }
  unsigned char byte = static_cast<unsigned char>(input->held.front());
  input->held.erase(0, 1);
  return byte;
}

size_t TerminalKeyboard::TypedAhead() {
  while (ReadMoreInput(*input, 0, WakeFor::kNewSignal) == kInputAdded) {
  }
  return input->held.size();
}

int TerminalKeyboard::AwaitKey() {
  // Here the interrupt key is a key too; a signal, a wake-up of the wait or a late answer to
  // the cursor question is never taken as the key.
  TakeInterruptAsKey(true);
  // A terminal that refuses raw mode (one that hung up, mostly) is read as it is: the key
  // then comes as its settings give it (in line mode, once Enter is typed), and the interrupt
  // key as a signal, which the wait passes over; a hung-up terminal ends the input.
  (void)EnterRawMode(input->fd);
  bool fault = false;
  for (;;) {
    size_t length = 0;
    ReportAhead ahead = CursorReportAhead(input->held, &length);
    if (ahead == ReportAhead::kWhole) {
      input->held.erase(0, length);
      continue;
    }
    if (ahead == ReportAhead::kNone && !input->held.empty()) break;
    if (EndingSignal() != 0) break;  // the run ends by the signal instead
    // What may be the start of an answer waits a moment for the rest; when none comes, it
    // was typed (Esc and what followed it).
    int got = ReadMoreInput(*input, ahead == ReportAhead::kPartial ? kCursorReportWait : -1,
                            WakeFor::kNewSignal);
    if (got == kNoByteYet || got == kEndOfInput || got == kInputFault) {
      fault = got == kInputFault;
      break;
    }
  }
  TakeInterruptAsKey(false);
  if (fault) return kInputFault;
  if (input->held.empty()) return input->ended ? kEndOfInput : kInterrupted;
  if (EndingSignal() != 0) return kInterrupted;
  int key = static_cast<unsigned char>(input->held.front());
  input->held.erase(0, 1);
  return key;
}

void TerminalKeyboard::DiscardTyped() {
  input->held.clear();
  // Refused (a terminal that hung up), what the terminal holds stays typed ahead: it cannot be
  // told to forget it, and nothing else would.
  tcflush(input->fd, TCIFLUSH);
}

}  // namespace keltra::platform
