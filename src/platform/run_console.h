// SPDX-License-Identifier: MIT

// The console of a run on this machine: standard output and standard input looked at once,
// the display and the keyboard chosen for what they are, and the terminal given back on
// every way out, when the console is destroyed.
#pragma once

#include "platform/console.h"
#include "platform/console_setup.h"
#include "platform/lent_terminal.h"
#include "platform/posix_standard_error.h"
#include "platform/terminal_display.h"
#include "platform/terminal_input.h"
#include "platform/terminal_keyboard.h"
#include "seams/display.h"
#include "seams/failure.h"
#include "seams/keyboard.h"
#include "seams/keys.h"
#include "seams/standard_error.h"

namespace keltra::platform {

// Looks at standard output and input and chooses how the run shows its screen and reads its
// keys (ChooseConsole): the screen drawn on a terminal whose entry can draw it and that is big
// enough, plain text elsewhere; the one-line editor on a keyboard terminal, the terminal's own
// line mode where the screen is plain text on a terminal. The terminal's settings are kept
// from here on, so that every way out gives them back.
class Console {
 public:
  Console();
  // Gives the terminal back (End), also when a failure escapes the run.
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Display& display() { return *display_; }
  Keyboard& keyboard() { return *keyboard_; }
  // Standard error, whose messages start at column 1 where it shows on the screen.
  StandardError& standard_error() { return standard_error_; }
  // The editor's keys as the terminal's description names them (empty where keys are not
  // read key by key).
  const KeyTable& keys() const { return found_.keys; }
  // The generator's standard error while the terminal is lent to it (for the interpreter).
  const LentTerminal& lent_terminal() const { return lent_; }

  // Takes the terminal for the run, after the signals are taken: the stop key and a new
  // window size followed, the screen's cursor hidden, raw mode entered. A terminal that
  // refuses raw mode has the reply typed in its own line mode instead, and read byte by byte
  // where the output is no terminal to show it.
  void Take();

  // The end of the run: after an ending signal the shell's word on it stands on a row of its
  // own; what the output holds is written, and the terminal given back. Doing it again does
  // nothing more.
  void End(int ending_signal);

  // The failure the output met while the run was ending; number 0 when none.
  RunTimeFailure EndingFailure() const { return output_.failure; }

 private:
  // What standard output and input were found to be, and what was chosen for them.
  struct Found {
    bool input_is_terminal = false;
    bool output_is_terminal = false;
    int rows = 0;  // the terminal's height (0: unknown, or no terminal)
    ScreenSequences sequences;
    ConsoleSetup setup;
    KeyTable keys;
  };
  static Found Look();
  bool AtLineStart() const;

  Found found_;
  Output output_;
  TerminalInput input_;
  LentTerminal lent_;
  PlainDisplay plain_display_;
  TerminalDisplay terminal_display_;
  TerminalKeyboard terminal_keyboard_;
  StandardInputKeyboard standard_input_;
  PosixStandardError standard_error_;
  Display* display_;
  Keyboard* keyboard_;
  bool ended_ = false;
  // The terminal's settings were kept to be given back; false where no terminal let them be
  // read: then only the screen's sequences are given back, and raw mode is refused (Take).
  bool settings_kept_ = false;
};

}  // namespace keltra::platform
