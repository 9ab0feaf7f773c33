// SPDX-License-Identifier: MIT

// What comes from the keyboard terminal: the bytes read but not used yet, which the keyboard
// and the terminal's cursor-position reports share.
#pragma once

#include <stddef.h>

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/signals.h"
#include "platform/waits.h"
#include "seams/display.h"
#include "seams/keyboard.h"

namespace keltra::platform {

// What ReadMoreInput answers when it added bytes to what is held; its other answers are the
// keyboard's own (kNoByteYet, kInterrupted, kEndOfInput, kInputFault).
inline constexpr int kInputAdded = 1;

// How long the rest of a cursor-position report begun is waited for.
inline constexpr int kCursorReportWait = 200;  // milliseconds

// The bytes read from the keyboard terminal but not used yet.
struct TerminalInput {
  int fd = 0;
  std::string held;
  bool ended = false;  // the terminal has hung up
  // The screen drawn again while a key is waited for, once it is due (after `fg` or a new
  // window size), and the output it writes to; null where no screen is drawn.
  Display* redraws = nullptr;
  const Output* redraws_to = nullptr;
};

// Reads what the terminal has sent into `input.held`, waiting at most `milliseconds` for
// the first byte (-1: as long as it takes). Returns kInputAdded when bytes were added,
// kNoByteYet when the time ran out, kInterrupted when a signal came first (with kAnySignal,
// also for a break request already pending), kEndOfInput when the input ended. A screen to
// be drawn again after `fg` is drawn meanwhile by `input.redraws`, and the wait goes on; when
// that drawing meets a failed write, the answer is kInputFault, the failure left with that
// display.
int ReadMoreInput(TerminalInput& input, int milliseconds, WakeFor wake = WakeFor::kAnySignal);

// How `bytes` begin: with a whole cursor-position report (*length: its length), with what
// may still become one when more bytes come, or with anything else.
enum class ReportAhead { kNone, kPartial, kWhole };
ReportAhead CursorReportAhead(std::string_view bytes, size_t* length);

}  // namespace keltra::platform
