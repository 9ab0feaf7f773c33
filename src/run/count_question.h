// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>
#include <string>

#include "common/program.h"

namespace keltra {

inline constexpr std::string_view kCountQuestion =
    "How many passwords would you like to make (max = 999)";

// Asks the count question and reads replies until one is a number; rejected replies are
// answered with their message lines and asked for again with "? " alone. Replies are typed
// as the keyboard says (Keyboard::Typing): in the one-line editor, in the terminal's own
// line mode, or byte by byte, shown in the output by the program.
int16_t AskForCount(Program& program);

// Reads one reply line byte by byte, from a file, a pipe, or a terminal in its own line mode:
// bytes up to a carriage return, a line feed, or both together; at most 255 are kept.
// `after_return` carries over from reply to reply, so that the line feed of a CR LF does not
// end the next one. With `echo`, every byte kept is written there as it is taken, wrapping as
// the screen wraps typed text. Raises "Input past end of file" when the input ends first, and
// BreakRequest when a signal interrupts the wait with the break request set.
std::string ReadReplyLine(Keyboard& keyboard, bool* after_return, Screen* echo = nullptr);

}  // namespace keltra
