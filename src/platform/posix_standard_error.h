#pragma once

#include <functional>

#include "seams/standard_error.h"

namespace keltra::platform {

// The standard error of this process, written at once, unbuffered (a PosixStandardError).
StandardError& RealStandardError();

// When standard error is the terminal the screen is shown on, every message starts at column
// 1: `cursor_at_line_start` tells whether the screen's cursor stands there, and when it does
// not, a line is ended first.
void StartMessagesAtColumnOne(std::function<bool()> cursor_at_line_start);

}  // namespace keltra::platform
