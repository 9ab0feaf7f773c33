// SPDX-License-Identifier: MIT

// The keyboard of a terminal, read key by key in raw mode or line by line in the terminal's
// own line mode, passing over the terminal's answers to the cursor question.
#pragma once

#include <stddef.h>

#include "platform/terminal_input.h"
#include "seams/keyboard.h"

namespace keltra::platform {

// The keyboard of a terminal, read through `input`. `typing` tells how replies are typed:
// key by key in raw mode, or in the terminal's own line mode.
struct TerminalKeyboard : Keyboard {
  TerminalInput* input;
  ReplyTyping typing;
  TerminalKeyboard(TerminalInput* terminal_input, ReplyTyping reply_typing)
      : input(terminal_input), typing(reply_typing) {}
  bool IsTerminal() override { return true; }
  int ReadByte() override { return ReadByteWithin(-1); }
  int ReadByteWithin(int milliseconds) override;
  size_t TypedAhead() override;
  // One key, unechoed and without Enter, also where replies are typed in line mode; the
  // interrupt key counts as a key. Waits until a key comes, whatever signal comes meanwhile:
  // only an ending signal (the run then ends by it) or the end of the input ends the wait
  // without one. Answers to the cursor question are passed over.
  int AwaitKey() override;
  // A read answers kInputFault only when the screen drawn again after `fg` meanwhile met a
  // failed write to the output: that failure.
  RunTimeFailure TakeFailure() override {
    return input->redraws != nullptr ? input->redraws->TakeFailure() : RunTimeFailure{0, {}};
  }
  void DiscardTyped() override;
  ReplyTyping Typing() override { return typing; }
};

}  // namespace keltra::platform
