#pragma once

#include <cstdint>
#include <string>

#include "common/program.h"

namespace keltra {

inline constexpr std::string_view kCountQuestion =
    "How many passwords would you like to make (max = 999)";

// Asks the count question and reads replies until one is a number; rejected replies are
// answered with their message lines and asked for again with "? " alone.
int16_t AskForCount(Program& program);

// Reads one reply line from a keyboard that is not a terminal: bytes up to a carriage
// return, a line feed, or both together; at most 255 are kept. `after_return` carries over
// from reply to reply, so that the line feed of a CR LF does not end the next one. Raises
// "Input past end of file" when the input ends first.
std::string ReadPipedReply(platform::Keyboard& keyboard, bool* after_return);

}  // namespace keltra
