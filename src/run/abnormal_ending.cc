// SPDX-License-Identifier: MIT

#include "run/abnormal_ending.h"

#include <cstdio>
#include <new>
#include <optional>

#include "common/pause.h"
#include "common/typed_byte.h"
#include "seams/break_request.h"
#include "seams/failure.h"

namespace keltra {

std::string FailureReport(std::string_view message, const RunState& state) {
  char place[10];
  std::snprintf(place, sizeof place, "%04X:%04X", static_cast<unsigned>(state.stage) & 0xFFFF,
                static_cast<unsigned>(state.EntryNumber) & 0xFFFF);
  return std::string(message) + " in line 0 of module KELTRA   at address " + place;
}

namespace {

// The length of the wait before the key prompt, in iterations of a counted loop.
constexpr int kShortWait = 20'000'000;

void SayWhy(Program& program, std::string_view message) {
  FlushScreen(program.screen);
  program.standard_error->SayWhy(message);
}

// Unless the keyboard or the screen is redirected, asks for a key and waits for it.
void AwaitKeyUnlessRedirected(Program& program) {
  if (!program.keyboard->IsTerminal() || !program.screen.display->IsTerminal()) return;
  EndLine(program.screen);
  WriteText(program.screen, "Hit any key to return to system");
  FlushScreen(program.screen);
  // A short wait, so that a key still held from the break is not taken as the answer.
  Pause(kShortWait);
  program.keyboard->DiscardTyped();
  RaiseOnInputFault(*program.keyboard, program.keyboard->AwaitKey());
  EndLine(program.screen);
}

// Closes every file and puts what was written on the disk. The run is ending already, so a
// failure doing so is handed back instead of raised.
std::optional<RunTimeFailure> CloseFilesAndPutThemOnDisk(Program& program) {
  std::optional<RunTimeFailure> failure;
  try {
    CloseAllFiles(program.files);
  } catch (const RunTimeFailure& closing) {
    failure = closing;
  }
  try {
    PutWrittenFilesOnDisk(program.files);
  } catch (const RunTimeFailure& syncing) {
    if (!failure) failure = syncing;
  }
  return failure;
}

// A trapped failure ends the run quietly: files closed and on the disk, then the reason on
// standard error. Closing the files may fail again, and that failure is not trapped.
int EndOnTrappedFailure(Program& program, RunState& state, const RunTimeFailure& failure) {
  BeginEnding();
  state.trap = TrapState::kBusy;
  CloseAllFiles(program.files);
  PutWrittenFilesOnDisk(program.files);
  SayWhy(program, FailureText(failure));
  return 1;
}

// The break key's ending: files closed and on the disk before anything is shown, "*Break*"
// where the cursor stands, the key prompt. An ending signal instead ends the run with the
// files closed and nothing shown. A record that could not be closed or put on the disk makes
// the ending a failure, said on standard error.
int EndOnBreak(Program& program) {
  BeginEnding();
  program.ending_signal = EndingSignal();
  if (program.ending_signal == 0) program.keyboard->DiscardTyped();
  std::optional<RunTimeFailure> failure = CloseFilesAndPutThemOnDisk(program);
  if (program.ending_signal != 0) {
    if (failure) SayWhy(program, FailureText(*failure));
    return 128 + program.ending_signal;
  }
  WriteText(program.screen, "*Break*");
  AwaitKeyUnlessRedirected(program);
  if (!failure) return 0;
  SayWhy(program, FailureText(*failure));
  return 1;
}

// A failure the trap does not take, reported on the screen with its place.
// Standard error gets the message with the failure's detail: `text`.
int EndWithFailureReport(Program& program, std::string_view message, std::string_view text,
                         const RunState& state) {
  BeginEnding();
  EndLine(program.screen);
  WriteText(program.screen, FailureReport(message, state));
  EndLine(program.screen);
  CloseFilesAndPutThemOnDisk(program);  // what else fails now is lost either way
  AwaitKeyUnlessRedirected(program);
  SayWhy(program, text);
  return 1;
}

}  // namespace

int RunWithFailureTrap(Program& program) {
  RunState state;
  int status = 0;
  try {
    try {
      RunFromStartToEnd(program, state);
      // The completion lines reach the output under the trap too: a failing output is a
      // failure like any other.
      FlushScreen(program.screen);
    } catch (const RunTimeFailure& failure) {
      // A break or an ending signal that came before the failure is acted on first.
      if (BreakIsPending()) throw BreakRequest{};
      if (state.trap != TrapState::kArmed) throw;
      status = EndOnTrappedFailure(program, state, failure);
    }
  } catch (const BreakRequest&) {
    status = EndOnBreak(program);
  } catch (const RunTimeFailure& failure) {
    status =
        EndWithFailureReport(program, FailureMessage(failure.number), FailureText(failure), state);
  } catch (const std::bad_alloc&) {
    // The memory is exhausted: "Out of memory", reported where the screen shows it, never
    // trapped.
    std::string_view message = FailureMessage(kOutOfMemory);
    status = EndWithFailureReport(program, message, message, state);
  }
  BeginEnding();
  FlushScreen(program.screen);
  if (program.ending_signal == 0) program.ending_signal = EndingSignal();
  return status;
}

}  // namespace keltra
