// SPDX-License-Identifier: MIT

#include "platform/terminal_keyboard.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/job_control.h"
#include "platform/pipe_input_for_test.h"
#include "platform/signals.h"
#include "platform/waits.h"
#include "seams/display.h"
#include "seams/failure.h"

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
  EXPECT_EQ(keyboard.ReadByte(), kEndOfInput);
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

// The screen the input draws again during a wait: drawing it forgets that it was due, and
// its write fails when `fails`.
struct RedrawnScreen : Display {
  Output* out;
  bool fails;
  int drawn = 0;
  RedrawnScreen(Output* output, bool write_fails) : out(output), fails(write_fails) {}
  void Put(std::string_view) override {}
  void NextRow(bool) override {}
  void Flush() override {
    if (!TakeDrawAgain()) return;
    ++drawn;
    if (!fails) return;
    out->failure = StandardOutputFailure(EIO);
    out->failure_untaken = true;
  }
  RunTimeFailure TakeFailure() override { return TakeOutputFailure(*out); }
};

TEST(TerminalKeyboardTest, AScreenDueIsDrawnDuringTheWaitAndItsFailedWriteIsTheReadsFault) {
  for (bool fails : {false, true}) {
    PipeInput typed;
    Output output;
    RedrawnScreen screen(&output, fails);
    typed.input.redraws = &screen;
    typed.input.redraws_to = &output;
    TerminalKeyboard keyboard(&typed.input, ReplyTyping::kSingleKeys);
    typed.Type("k");
    DrawAgainLater();  // as after `fg`, the wait woken for it
    WakeWaits();
    EXPECT_EQ(keyboard.ReadByteWithin(5000), fails ? kInputFault : 'k') << fails;
    EXPECT_EQ(screen.drawn, 1) << fails;
    EXPECT_EQ(keyboard.TakeFailure().number, fails ? kDeviceIoError : 0) << fails;
    EXPECT_EQ(keyboard.TakeFailure().number, 0) << fails;  // handed over once
  }
  // Where no screen is drawn, the wake-up is the read's answer, and the drawing stays due.
  PipeInput typed;
  TerminalKeyboard keyboard(&typed.input, ReplyTyping::kSingleKeys);
  DrawAgainLater();
  WakeWaits();
  EXPECT_EQ(keyboard.ReadByteWithin(5000), kInterrupted);
  EXPECT_TRUE(TakeDrawAgain());
}

}  // namespace
}  // namespace keltra::platform
