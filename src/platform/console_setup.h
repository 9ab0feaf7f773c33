// SPDX-License-Identifier: MIT

#pragma once

#include "platform/terminal_display.h"

namespace keltra::platform {

// How the console is driven, from what standard input and output are.
struct ConsoleSetup {
  bool terminal_display = false;  // else plain text
  TerminalLayout layout = TerminalLayout::kWholeScreen;
  bool raw_keys = false;        // raw mode and the one-line editor (keys from a terminal)
  bool terminal_lines = false;  // the reply in the terminal's own line mode
};

// The setup for a run: a terminal of `columns` x `rows` (0 when unknown, taken as big
// enough) on standard output, standard input a terminal or not. The screen is drawn only on a
// terminal that `draws_screen` (its terminfo entry has what the screen needs); any other
// gets plain text, as one too small does.
ConsoleSetup ChooseConsole(bool input_is_terminal, bool output_is_terminal, int columns, int rows,
                           bool draws_screen);

}  // namespace keltra::platform
