/*
 * Chooses how keys are read and output is shown from what standard input and output are, hands the
 * chosen objects to the program as pointers and runs it. Those made here are locals of main, so
 * they outlive the run that uses them. Raw mode is tried after the wiring, and the terminal is
 * given back before the process ends by status, signal or exception.
 */
#include <unistd.h>

#include "common/program.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "run/run_flow.h"

int main() {
  using namespace keltra;
  bool output_is_terminal = platform::StandardOutputIsTerminal();
  int columns = 0;
  int rows = 0;
  // Without a terminal on the output, both sizes stay 0 and reach ChooseConsole that way.
  if (output_is_terminal) platform::TerminalSize(1, &columns, &rows);
  platform::ConsoleSetup setup =
      platform::ChooseConsole(isatty(0) == 1, output_is_terminal, columns, rows);

  platform::Output output;
  platform::TerminalInput input;
  platform::PlainDisplay plain_display(&output);
  plain_display.on_terminal = output_is_terminal;
  platform::TerminalDisplay terminal_display(&output, setup.raw_keys ? &input : nullptr,
                                             setup.layout, rows);
  platform::TerminalKeyboard terminal_keyboard(&input, setup.raw_keys
                                                           ? platform::ReplyTyping::kSingleKeys
                                                           : platform::ReplyTyping::kTerminalLines);

  Program program;
  program.files.disk = &platform::RealDisk();
  // The cast gives the conditional one type, as pointers to two different display classes do not
  // convert to each other.
  program.screen.display =
      setup.terminal_display ? static_cast<Display*>(&terminal_display) : &plain_display;
  program.keyboard = setup.raw_keys || setup.terminal_lines
                         ? static_cast<platform::Keyboard*>(&terminal_keyboard)
                         : &platform::StandardInput();
  program.interpreter = &platform::SystemCommandInterpreter();
  platform::TakeSignals();
  if (setup.terminal_display || setup.raw_keys) platform::TakeStopKey();
  if (setup.terminal_display) {
    platform::NoteScreenDrawnOn(1);
    terminal_display.ShowCursor(false);
  }
  if (setup.raw_keys && !platform::EnterRawMode(0)) {
    // The terminal refused raw mode: the reply is typed in its own line mode instead.
    terminal_keyboard.typing = platform::ReplyTyping::kTerminalLines;
    terminal_display.reports = nullptr;
  }

  // Every way out gives the terminal back, also a failure that escapes the run.
  int status = 0;
  // An exception that nothing catches may end the process without unwinding the stack, so the
  // cleanup cannot be left to destructors.
  try {
    status = RunKeltra(program);
  } catch (...) {
    platform::EndTerminal(output);
    throw;
  }
  platform::EndTerminal(output);
  if (program.ending_signal != 0) platform::EndBySignal(program.ending_signal);
  return status;
}
