// SPDX-License-Identifier: MIT

#include "platform/console_setup.h"

namespace keltra::platform {

ConsoleSetup ChooseConsole(bool input_is_terminal, bool output_is_terminal, int columns, int rows,
                           bool draws_screen) {
  ConsoleSetup setup;
  if (!output_is_terminal) {
    // The keys still come from a terminal: the reply is typed with the one-line editor, and
    // the output gets the finished line.
    setup.raw_keys = input_is_terminal;
    return setup;
  }
  bool wide_enough = columns == 0 || columns >= kScreenColumns;
  bool tall_enough = rows == 0 || rows >= kScreenRows;
  // The one-line editor goes back over a reply of up to 255 characters: up to five rows.
  bool rows_for_reply = rows == 0 || rows >= 6;
  if (draws_screen && wide_enough && rows_for_reply) {
    setup.terminal_display = true;
    setup.layout = tall_enough ? TerminalLayout::kWholeScreen : TerminalLayout::kRows;
    setup.raw_keys = input_is_terminal;
  } else {
    setup.terminal_lines = input_is_terminal;
  }
  return setup;
}

}  // namespace keltra::platform
