// SPDX-License-Identifier: MIT
#include "platform/cursor_question.h"

#include <algorithm>

#include "platform/signals.h"
#include "platform/waits.h"
#include "seams/break_request.h"
#include "seams/keyboard.h"

namespace keltra::platform {
namespace {

// The number of up to 5 digits at `at` in `bytes`, which `at` is moved behind; -1 when none.
int NumberAt(std::string_view bytes, size_t* at) {
  int number = 0;
  size_t digits = 0;
  while (*at < bytes.size() && bytes[*at] >= '0' && bytes[*at] <= '9' && digits < 5) {
    number = number * 10 + (bytes[*at] - '0');
    ++*at;
    ++digits;
  }
  return digits == 0 ? -1 : number;
}

// Takes the answers `input` holds, dropping each; true when the latest question's answer was
// among them, its place then in *row and *column.
bool TakeHeldAnswers(CursorQuestion& question, TerminalInput& input, int* row, int* column) {
  size_t at = 0;
  size_t length = 0;
  int answer_row = 0;
  int answer_column = 0;
  while (question.unanswered > 0 &&
         FindCursorAnswer(input.held, &at, &length, &answer_row, &answer_column)) {
    input.held.erase(at, length);
    --question.unanswered;
    if (question.unanswered == 0) {
      *row = answer_row;
      *column = answer_column;
      return true;
    }
  }
  return false;
}

// Reads what the terminal sends into `input` until `deadline`, taking the answers owed, until
// the latest question's has come (true). A signal ends the wait unless `through_signals`.
bool AwaitAnswers(CursorQuestion& question, TerminalInput& input, int64_t deadline, int* row,
                  int* column, bool through_signals) {
  // What is drawn again after a stop waits for keltra's next text, not for the answer.
  Display* redraws = input.redraws;
  input.redraws = nullptr;
  bool answered = false;
  for (;;) {
    answered = TakeHeldAnswers(question, input, row, column);
    if (answered || question.unanswered == 0) break;
    int64_t left = deadline - MillisecondsNow();
    if (left <= 0) break;
    int got = ReadMoreInput(input, static_cast<int>(left), WakeFor::kNewSignal);
    if (got == kInputAdded) continue;
    bool quiet_signal = got == kInterrupted && !BreakIsPending() && EndingSignal() == 0;
    if (!(quiet_signal && through_signals)) break;
  }
  input.redraws = redraws;
  return answered;
}

}  // namespace

bool FindCursorAnswer(std::string_view bytes, size_t* at, size_t* length, int* row, int* column) {
  for (size_t start = bytes.find("\x1b["); start != std::string_view::npos;
       start = bytes.find("\x1b[", start + 1)) {
    size_t end = start + 2;
    int found_row = NumberAt(bytes, &end);
    if (found_row < 0 || end >= bytes.size() || bytes[end] != ';') continue;
    ++end;
    int found_column = NumberAt(bytes, &end);
    if (found_column < 0 || end >= bytes.size() || bytes[end] != 'R') continue;
    *at = start;
    *length = end + 1 - start;
    *row = found_row;
    *column = found_column;
    return true;
  }
  return false;
}

bool AskWhereTheCursorIs(CursorQuestion& question, Output& out, TerminalInput& input, int* row,
                         int* column) {
  // A run that is ending by a signal asks nothing: its answer would come as it ends.
  if (question.ask.empty() || out.failed || EndingSignal() != 0) return false;
  if (question.unanswered > 0) {
    // An earlier answer is owed: taken if it has come by now, else nothing is asked.
    int ignored = 0;
    AwaitAnswers(question, input, MillisecondsNow(), &ignored, &ignored, false);
    if (question.unanswered > 0) return false;
  }
  WriteOut(out, question.ask);
  FlushOut(out);
  if (out.failed) return false;
  ++question.unanswered;
  question.last_asked = MillisecondsNow();
  return AwaitAnswers(question, input, question.last_asked + kCursorAnswerWait, row, column, true);
}

void TakeLateAnswers(CursorQuestion& question, TerminalInput& input) {
  if (question.unanswered == 0) return;
  int ignored = 0;
  AwaitAnswers(question, input, question.last_asked + kLateAnswerLimit, &ignored, &ignored, false);
}

}  // namespace keltra::platform
