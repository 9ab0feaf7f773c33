// SPDX-License-Identifier: MIT

#pragma once

#include <functional>
#include <string_view>

#include "seams/standard_error.h"

namespace keltra::platform {

// The standard error of this process, written at once, unbuffered. When it is the terminal
// the screen is shown on, every message starts at column 1: `cursor_at_line_start` tells
// whether the screen's cursor stands there, and when it does not, a line is ended first
// (empty: no screen is shown, and nothing is ended). A message standard error cannot take is
// lost: there is nowhere else to tell it.
struct PosixStandardError : StandardError {
  std::function<bool()> cursor_at_line_start;
  void Write(std::string_view text) override;
};

}  // namespace keltra::platform
