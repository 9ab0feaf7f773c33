// SPDX-License-Identifier: MIT
// The question where the terminal's cursor is, asked once after a generator that wrote on
// the terminal: its answer is read through keltra's own keyboard, waited for a bounded time,
// and an answer that comes later is taken there too, never reaching the screen, the shell or
// the next program.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/terminal_input.h"

namespace keltra::platform {

// How long the answer is waited for when the terminal is taken back.
inline constexpr int kCursorAnswerWait = 1000;  // milliseconds
// How long after a question its answer may still come, and is waited for at the end of the run.
inline constexpr int kLateAnswerLimit = 3000;  // milliseconds

// The first whole cursor-position answer (ESC [ row ; column R) in `bytes`: its place and
// length, and the row and column it tells. False when `bytes` hold none.
bool FindCursorAnswer(std::string_view bytes, size_t* at, size_t* length, int* row, int* column);

// The questions asked of one terminal.
struct CursorQuestion {
  std::string ask;         // the question (ScreenSequences::ask_cursor); empty: never asked
  int unanswered = 0;      // questions whose answer has not come yet
  int64_t last_asked = 0;  // when the latest was asked (MillisecondsNow)
};

// Asks the terminal where its cursor is (written to `out` and flushed) and waits at most
// kCursorAnswerWait for the answer among what `input` reads, keeping the bytes that are not
// an answer for the keyboard. Answers to earlier questions that come first are dropped. Asks
// nothing, and answers false, when the terminal is not to be asked, the run is ending by a
// signal, an earlier answer is still owed (a terminal that does not answer is not asked again
// until it has), or the output has failed; false too when no answer came in time, or a break
// or a signal came meanwhile.
bool AskWhereTheCursorIs(CursorQuestion& question, Output& out, TerminalInput& input, int* row,
                         int* column);

// Takes the answers still owed as they come, until kLateAnswerLimit after the latest
// question at most, so that none is left for the shell (the end of the run). A signal that
// comes meanwhile ends the wait.
void TakeLateAnswers(CursorQuestion& question, TerminalInput& input);

}  // namespace keltra::platform
