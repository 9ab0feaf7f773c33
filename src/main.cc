// keltra's entry: the one place where the real disk, screen, keyboard, command interpreter
// and signals of this machine are wired into the run.

#include <cstdlib>
#include <new>

#include "common/program.h"
#include "platform/console.h"
#include "platform/console_setup.h"
#include "platform/job_control.h"
#include "platform/memory_reserve.h"
#include "platform/posix_command_interpreter.h"
#include "platform/posix_disk.h"
#include "platform/posix_standard_error.h"
#include "platform/raw_mode.h"
#include "platform/signals.h"
#include "platform/standard_descriptors.h"
#include "platform/terminal_display.h"
#include "platform/terminal_input.h"
#include "platform/terminal_keyboard.h"
#include "platform/terminal_sequences.h"
#include "platform/write_all.h"
#include "run/abnormal_ending.h"
#include "run/command_line.h"
#include "seams/failure.h"

namespace {

int RunOnThisMachine(int argc, char** argv) {
  using namespace keltra;
  // The arguments are answered before anything is touched: no file, no terminal, no signal.
  CommandLineAnswer answer =
      AnswerCommandLine({argv + 1, argv + argc}, KELTRA_VERSION, KELTRA_REPORT_TO);
  if (answer.action != StartAction::kRun) {
    int error = platform::WriteAll(answer.action == StartAction::kAnswer ? 1 : 2, answer.text);
    if (error == 0) return answer.exit_status;
    // An answer that standard output could not take is told as a run tells it; a refusal
    // that standard error could not take cannot be told.
    if (answer.action == StartAction::kAnswer) {
      platform::RealStandardError().SayWhy(FailureText(platform::StandardOutputFailure(error)));
    }
    return 1;
  }

  bool input_is_terminal = platform::StandardInputIsTerminal();
  bool output_is_terminal = platform::StandardOutputIsTerminal();
  int columns = 0;
  int rows = 0;
  // The terminal's entry, loaded once for its screen and its keys, where either is read.
  platform::TerminalEntry terminal;
  if (input_is_terminal || output_is_terminal) terminal = platform::ReadThisTerminal();
  platform::ScreenSequences sequences;
  if (output_is_terminal) {
    platform::TerminalSize(1, &columns, &rows);
    sequences = platform::SequencesForThisTerminal(terminal.screen, rows);
  }
  platform::ConsoleSetup setup = platform::ChooseConsole(input_is_terminal, output_is_terminal,
                                                         columns, rows, sequences.draws_screen);
  // The keypad is put in the mode the entry describes its keys in only while keys are read,
  // where the screen is that terminal; otherwise it is left as found.
  if (!setup.raw_keys) sequences.keypad_on = sequences.keypad_off = std::string();
  platform::UseScreenSequences(sequences);
  // Every way out gives the terminal its settings back, also those the generator changed.
  if (!input_is_terminal || !platform::SaveTerminalSettings(0)) {
    if (output_is_terminal) platform::SaveTerminalSettings(1);
  }

  platform::Output output;
  output.line_end = platform::LineEndOn(1);
  platform::TerminalInput input;
  platform::PlainDisplay plain_display(&output);
  plain_display.on_terminal = output_is_terminal;
  plain_display.lends_raw_keys = setup.raw_keys && !setup.terminal_display;
  platform::TerminalDisplay terminal_display(&output, setup.raw_keys ? &input : nullptr,
                                             setup.layout, rows);
  terminal_display.shows_utf8 = setup.terminal_display && platform::LocaleCharactersAreUtf8();
  platform::TerminalKeyboard terminal_keyboard(
      &input, setup.raw_keys ? ReplyTyping::kSingleKeys : ReplyTyping::kTerminalLines);

  Program program;
  program.files.disk = &platform::RealDisk();
  program.screen.display =
      setup.terminal_display ? static_cast<Display*>(&terminal_display) : &plain_display;
  program.keyboard = setup.raw_keys || setup.terminal_lines
                         ? static_cast<Keyboard*>(&terminal_keyboard)
                         : &platform::StandardInput();
  program.interpreter = &platform::SystemCommandInterpreter();
  program.standard_error = &platform::RealStandardError();
  if (setup.raw_keys) program.terminal_keys = UsableKeySequences(terminal.keys);
  platform::StartMessagesAtColumnOne([&] {
    return setup.terminal_display ? terminal_display.CursorColumn() == 1
                                  : plain_display.at_line_start;
  });
  platform::TakeSignals();
  platform::TakeFaultSignals(platform::RestoreTerminalNow);
  if (setup.terminal_display || setup.raw_keys) platform::TakeStopKey();
  if (setup.terminal_display) platform::FollowWindowSize();
  if (setup.terminal_display) {
    platform::NoteScreenDrawnOn(1, &terminal_display, &output);
    terminal_display.ShowCursor(false);
  }
  if (setup.raw_keys && !platform::EnterRawMode(0)) {
    // The terminal refused raw mode: the reply is typed in its own line mode instead, and
    // read byte by byte where the output is no terminal to show it.
    terminal_keyboard.typing = ReplyTyping::kTerminalLines;
    terminal_display.reports = nullptr;
    plain_display.lends_raw_keys = false;
    if (!output_is_terminal) program.keyboard = &platform::StandardInput();
  } else if (setup.raw_keys) {
    platform::WriteOut(output, sequences.keypad_on);
  }

  // Every way out gives the terminal back, also a failure that escapes the run.
  int status = 0;
  try {
    status = RunWithFailureTrap(program);
  } catch (...) {
    platform::EndTerminal(output);
    throw;
  }
  if (program.ending_signal != 0 && output_is_terminal) {
    // The shell's word on the signal stands on a row of its own.
    bool at_line_start =
        setup.terminal_display ? terminal_display.CursorColumn() == 1 : plain_display.at_line_start;
    if (!at_line_start) platform::WriteOut(output, "\r\n");
  }
  platform::EndTerminal(output);
  if (program.ending_signal != 0) platform::EndBySignal(program.ending_signal);
  // The output failed while the run was ending: not a success either.
  if (status == 0 && output.failure.number != 0) {
    program.standard_error->SayWhy(FailureText(output.failure));
    status = 1;
  }
  return status;
}

// Out of memory before the run's failure trap took over: the failure report where the
// screen shows it, ended on a terminal by the key prompt and its wait for one key, and the
// reason on standard error, from fixed texts, as nothing can be allocated now.
int OutOfMemoryBeforeTheRun() {
  using namespace keltra;
  platform::RestoreTerminalNow();
  platform::WriteAllWaking(
      1, "\r\nOut of memory in line 0 of module KELTRA   at address 0000:0000\r\n");
  if (platform::StandardInputIsTerminal() && platform::StandardOutputIsTerminal()) {
    platform::WriteAllWaking(1, "Hit any key to return to system");
    platform::AwaitOneKeyNow(0);
    platform::WriteAllWaking(1, "\r\n");
  }
  platform::WriteAllWaking(2, "keltra: Out of memory\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace keltra;
  // Nothing of keltra's own is ever opened as standard input, output or error.
  platform::KeepStandardDescriptorsTaken();
  // Before the first allocation of any size: running out of memory is a failure from here on.
  if (!platform::KeepMemoryInReserve()) return OutOfMemoryBeforeTheRun();
  try {
    return RunOnThisMachine(argc, argv);
  } catch (const std::bad_alloc&) {
    return OutOfMemoryBeforeTheRun();
  }
}
