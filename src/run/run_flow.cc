#include "run/run_flow.h"

#include <cstdio>
#include <new>

#include "common/failure.h"
#include "common/pause.h"
#include "generator/capture_password.h"
#include "list/record_entry.h"
#include "platform/signals.h"
#include "platform/standard_error.h"
#include "run/count_question.h"

namespace keltra {
namespace {

// Leads `text` with as many blanks as centre it on column 30.
std::string CentredOnColumn30(std::string_view text) {
  return std::string(30 - (text.size() + 1) / 2, ' ') + std::string(text);
}

}  // namespace

std::vector<std::string> BannerLines() {
  return {
      CentredOnColumn30("V*O*R*N - Key"),
      CentredOnColumn30("A PassWord Generation Kit"),
      CentredOnColumn30("(C) 2026 The keltra developers"),
      CentredOnColumn30("Free to use, share and change"),
      "",
      "",
  };
}

int16_t ClampEntryCount(int16_t count) {
  if (count <= 0) return 1;
  if (count > 999) return 999;
  return count;
}

// The break request is looked at before every step of the run.
void RunProgram(Program& program, RunState& state) {
  CheckForBreak();
  program.DirPrefix = ".\\";
  program.ListFileNumber = static_cast<int16_t>(FreeFileNumber(program.files));
  CheckForBreak();
  state.trap = TrapState::kArmed;

  CheckForBreak();
  ClearScreen(program.screen);
  CheckForBreak();
  for (const std::string& line : BannerLines()) WriteLine(program.screen, line);

  state.stage = RunStage::kQuestion;
  CheckForBreak();
  state.EntryCount = AskForCount(program);
  CheckForBreak();
  state.EntryCount = ClampEntryCount(state.EntryCount);

  state.stage = RunStage::kEntryLoop;
  CheckForBreak();
  state.EntryLimit = state.EntryCount;
  for (state.EntryNumber = 1; !(state.EntryNumber > state.EntryLimit); state.EntryNumber += 1) {
    CapturePassword(program);
    RecordEntry(program, state.EntryNumber);
    Pause(8000);
    CheckForBreak();
  }

  state.stage = RunStage::kEnd;
  CheckForBreak();
  CloseAllFiles(program.files);
  CheckForBreak();
  WriteLine(program.screen, "PWord.dbf Created.");
  WriteLine(program.screen, "and placed in the current directory.");
  CheckForBreak();
  CloseAllFiles(program.files);
}

std::string FailureReport(std::string_view message, const RunState& state) {
  char place[10];
  std::snprintf(place, sizeof place, "%04X:%04X", static_cast<unsigned>(state.stage) & 0xFFFF,
                static_cast<unsigned>(state.EntryNumber) & 0xFFFF);
  return std::string(message) + " in line 0 of module KELTRA   at address " + place;
}

namespace {

// The length of the wait before the key prompt, in iterations of a counted loop.
constexpr long kShortWait = 20'000'000;

// Unless the keyboard or the screen is redirected, asks for a key and waits for it.
void AwaitKeyUnlessRedirected(Program& program) {
  if (!program.keyboard->IsTerminal() || !program.screen.display->IsTerminal()) return;
  EndLine(program.screen);
  WriteText(program.screen, "Hit any key to return to system");
  program.screen.display->Flush();
  // A short wait, so that a key still held from the break is not taken as the answer.
  for (long i = 0; i < kShortWait; ++i) (void)break_requested.load(std::memory_order_relaxed);
  program.keyboard->DiscardTyped();
  program.keyboard->ReadByte();
  EndLine(program.screen);
}

void CloseAllFilesQuietly(Program& program) {
  try {
    CloseAllFiles(program.files);
  } catch (const RunTimeFailure&) {
    // The run is ending already; what could not be written is lost either way.
  }
}

// The break key's ending: "*Break*" where the cursor stands, files closed, the key prompt.
int EndOnBreak(Program& program) {
  break_requested.store(false, std::memory_order_relaxed);
  program.keyboard->DiscardTyped();
  WriteText(program.screen, "*Break*");
  CloseAllFilesQuietly(program);
  AwaitKeyUnlessRedirected(program);
  return 0;
}

// A failure the trap does not take, reported on the screen with its place.
int EndWithFailureReport(Program& program, std::string_view message, const RunState& state) {
  break_requested.store(false, std::memory_order_relaxed);
  EndLine(program.screen);
  WriteText(program.screen, FailureReport(message, state));
  EndLine(program.screen);
  CloseAllFilesQuietly(program);
  AwaitKeyUnlessRedirected(program);
  program.screen.display->Flush();
  platform::SayOnStandardError("keltra: " + std::string(message) + "\n");
  return 1;
}

}  // namespace

int RunKeltra(Program& program) {
  RunState state;
  int status = 0;
  try {
    try {
      RunProgram(program, state);
    } catch (const RunTimeFailure& failure) {
      if (state.trap != TrapState::kArmed) throw;
      // A trapped failure ends the run quietly; closing the files may fail again, and that
      // failure is not trapped.
      state.trap = TrapState::kBusy;
      CloseAllFiles(program.files);
      program.screen.display->Flush();
      platform::SayOnStandardError("keltra: " + std::string(FailureMessage(failure.number)) + "\n");
      status = 1;
    }
  } catch (const BreakRequest&) {
    program.ending_signal = platform::PendingEndingSignal();
    if (program.ending_signal != 0) {
      CloseAllFilesQuietly(program);
      status = 128 + program.ending_signal;
    } else {
      status = EndOnBreak(program);
    }
  } catch (const RunTimeFailure& failure) {
    status = EndWithFailureReport(program, FailureMessage(failure.number), state);
  } catch (const std::bad_alloc&) {
    // The program's own storage is exhausted: an internal failure, never trapped.
    status = EndWithFailureReport(program, "String space corrupt", state);
  }
  program.screen.display->Flush();
  if (program.ending_signal == 0) program.ending_signal = platform::PendingEndingSignal();
  return status;
}

}  // namespace keltra
