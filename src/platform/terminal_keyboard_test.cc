#include "platform/terminal_keyboard.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pipe_input_for_test.h"
#include "platform/signals.h"

namespace keltra::platform {
namespace {

TEST(TerminalKeyboardTest, ReadsHeldBytesFirstThenWaitsThenSeesTheEnd) {
  PipeInput typed;
  TerminalKeyboard keyboard(&typed.input, ReplyTyping::kSingleKeys);
  typed.input.held = std::string(1, 'a');  // as above
  typed.Type("b\xe9");
  EXPECT_EQ(keyboard.ReadByteWithin(0), 'a');
  EXPECT_EQ(keyboard.ReadByte(), 'b');
  EXPECT_EQ(keyboard.ReadByte(), 0xe9);
  EXPECT_EQ(keyboard.ReadByteWithin(1), kNoByteYet);
  typed.HangUp();
  EXPECT_EQ(keyboard.ReadByte(), -1);
}

TEST(TerminalKeyboardTest, TheKeyWaitTakesAKeyNeverAWakeUpOrACursorReport) {
  PipeInput typed;
  TerminalKeyboard keyboard(&typed.input, ReplyTyping::kSingleKeys);
  WakeWaits();  // as a signal handler does, the wait not begun yet
  typed.Type("k");
  EXPECT_EQ(keyboard.AwaitKey(), 'k');
  typed.input.held = "\x1b[3;4R";  // late answers to the cursor question
  typed.Type("\x1b[12;1Rm");
  EXPECT_EQ(keyboard.AwaitKey(), 'm');
  typed.Type("\x1b");  // a lone Esc is a key once nothing follows it
  EXPECT_EQ(keyboard.AwaitKey(), 0x1b);
  typed.Type("\x1b[A");  // so is a key sequence that is no answer
  EXPECT_EQ(keyboard.AwaitKey(), 0x1b);
  typed.HangUp();
  typed.input.held.clear();
  EXPECT_EQ(keyboard.AwaitKey(), kEndOfInput);
}

}  // namespace
}  // namespace keltra::platform
