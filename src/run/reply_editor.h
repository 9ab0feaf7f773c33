// SPDX-License-Identifier: MIT

// The count reply typed on a terminal in the one-line editor: keys read and decoded, the
// editing rules applied, and the reply shown on the screen as it changes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/program.h"

namespace keltra {

// How long the rest of an escape sequence may take to arrive before the bytes so far are
// taken as they are (a lone ESC is then the Esc key).
inline constexpr int kSequenceWait = 50;  // milliseconds

// Reads the count reply key by key at the screen's cursor, showing the cursor meanwhile.
// Enter ends it: the cursor goes after the text, the line is ended and the cursor hidden.
// Beeps for refused keys. The break key sets the break request and raises BreakRequest,
// with the cursor after the text; input that ends first is "Input past end of file".
// Where the screen is no terminal (the output redirected), the keys are edited unshown and
// the finished line is written, ended, as the screen would show it; before a break, the
// text typed so far.
std::string ReadTerminalReply(Program& program);

// What to show again after an edit changed `before` into `after`: `count` characters of
// `after` from `from` on, then `blanks` blanks over what was removed.
struct Redraw {
  size_t from = 0;
  size_t count = 0;
  size_t blanks = 0;
};

Redraw PlanRedraw(std::string_view before, std::string_view after);

struct ScreenPlace {
  int row = 1;
  int column = 1;
};

// Where character `index` of a reply that starts at `start` stands: the reply runs on from
// row to row, 80 columns each. The row may lie below the window when the text has not
// reached it yet.
ScreenPlace PlaceOfCharacter(ScreenPlace start, size_t index);

// Where the cursor stands after `length` characters of such a reply have been written: as
// PlaceOfCharacter, except that a reply that fills its last row to column 80 leaves the
// cursor in column 81 of that row, so that ending the line gives no empty row.
ScreenPlace PlaceAfterText(ScreenPlace start, size_t length);

}  // namespace keltra
