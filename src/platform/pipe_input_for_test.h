// SPDX-License-Identifier: MIT

// A pipe standing in for the keyboard terminal in the tests of the terminal's input and
// keyboard.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string_view>

#include "platform/terminal_input.h"

namespace keltra::platform {

// What is written with Type is typed; HangUp is the terminal hanging up.
struct PipeInput {
  int ends[2] = {-1, -1};
  TerminalInput input;
  PipeInput() {
    EXPECT_EQ(pipe(ends), 0);
    input.fd = ends[0];
  }
  ~PipeInput() {
    close(ends[0]);
    if (ends[1] >= 0) close(ends[1]);
  }
  void Type(std::string_view bytes) {
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void HangUp() {
    close(ends[1]);
    ends[1] = -1;
  }
};

}  // namespace keltra::platform
