// SPDX-License-Identifier: MIT

#include "run/count_question.h"

#include <gtest/gtest.h>

#include "common/test_fakes.h"
#include "seams/break_request.h"

namespace keltra {
namespace {

using CountQuestionTest = ProgramOnFakes;

TEST_F(CountQuestionTest, AcceptedReplyIsEchoedAfterTheQuestion) {
  keyboard.typed = "12\n";
  EXPECT_EQ(AskForCount(program), 12);
  EXPECT_EQ(display.transcript, "How many passwords would you like to make (max = 999)? 12\n");
}

TEST_F(CountQuestionTest, RejectedRepliesLeaveAnEmptyLineThenTheMessagesThenAskAgain) {
  // Each reply ends at its carriage return, and the line feed is skipped at the start of the next
  // read. Were it not, an empty reply would come between these. 40000 is above 32767, the largest
  // int16_t, hence "Overflow".
  keyboard.typed = "abc\r\n40000\r\n7\r\n";
  EXPECT_EQ(AskForCount(program), 7);
  EXPECT_EQ(display.transcript,
            "How many passwords would you like to make (max = 999)? abc\n"
            "\n"
            "Redo from start\n"
            "? 40000\n"
            "\n"
            "Overflow\n"
            "Redo from start\n"
            "? 7\n");
}

TEST_F(CountQuestionTest, APipedReplyIsShownByteByByteAndWrapsAsTheScreenWrapsIt) {
  // "? " leaves the cursor in column 56: 25 characters fill the row to column 80.
  struct Case {
    std::string reply;
    int16_t count;
    std::string shown;  // the transcript after the question, "\n" for every new row
  };
  // The second reply has 25 characters and ends exactly in column 80, where ending the line must
  // not add an empty row; the third has one more and wraps. In the last, the 7 is character 300
  // and is dropped, so the count is 0.
  const Case cases[] = {
      {"7", 7, "7\n"},
      {std::string(24, '0') + "7", 7, std::string(24, '0') + "7\n"},  // no empty row
      {std::string(25, '0') + "7", 7, std::string(25, '0') + "\n7\n"},
      // 255 bytes are kept and shown, in rows of 25, 80, 80 and 70.
      {std::string(299, '0') + "7", 0,
       std::string(25, '0') + "\n" + std::string(80, '0') + "\n" + std::string(80, '0') + "\n" +
           std::string(70, '0') + "\n"},
  };
  for (const Case& c : cases) {
    // Each case needs a clean screen and cursor, and a keyboard that reads from its start.
    // Assigning into the same objects keeps the pointers to them valid.
    display = FakeDisplay{};
    program.screen = Screen{&display};
    keyboard = FakeKeyboard{};
    keyboard.typed = c.reply + "\r\n";
    EXPECT_EQ(AskForCount(program), c.count) << c.reply;
    EXPECT_EQ(display.transcript, std::string(kCountQuestion) + "? " + c.shown) << c.reply;
  }
}

TEST_F(CountQuestionTest, ABreakDuringAPipedReplyFollowsTheBytesAlreadyTaken) {
  struct BreakAfterTyped : FakeKeyboard {
    int ReadByte() override {
      if (next < typed.size()) return FakeKeyboard::ReadByte();
      // The request is set before kInterrupted is returned, as a signal arriving during the wait
      // would do it, so the reader finds it when it looks.
      RequestBreak();
      return kInterrupted;
    }
  } typed_then_break;
  typed_then_break.typed = "12";
  program.keyboard = &typed_then_break;
  EXPECT_THROW(AskForCount(program), BreakRequest);
  // No line end follows "12", because the exception leaves ReadReply before it ends the line. The
  // echo is out already: it is flushed when no typed byte is waiting.
  EXPECT_EQ(display.transcript, std::string(kCountQuestion) + "? 12");
}

// A keyboard that types as a terminal does, key by key or in its own line mode.
struct TerminalLikeKeyboard : FakeKeyboard {
  ReplyTyping typing;
  explicit TerminalLikeKeyboard(ReplyTyping reply_typing) : typing(reply_typing) {
    // `terminal` belongs to the base class, so it cannot be set in the initializer list.
    terminal = true;
  }
  ReplyTyping Typing() override { return typing; }
};

TEST_F(CountQuestionTest, KeyByKeyTheEditorShowsTheReplyAndRejectionsFollowIt) {
  TerminalLikeKeyboard keys(ReplyTyping::kSingleKeys);
  // The literal is split because "\x7f7" would be read as one longer hexadecimal escape. The
  // delete key takes back the "x", leaving "7" as the second reply.
  keys.typed =
      "abc\rx\x7f"
      "7\r";
  program.keyboard = &keys;
  EXPECT_EQ(AskForCount(program), 7);
  EXPECT_EQ(display.Row(1), "How many passwords would you like to make (max = 999)? abc");
  EXPECT_EQ(display.Row(2), "");
  EXPECT_EQ(display.Row(3), "Redo from start");
  EXPECT_EQ(display.Row(4), "? 7");
  // The accepted reply's line has been ended too, so the cursor is below row 4.
  EXPECT_EQ(program.screen.row, 5);
}

TEST_F(CountQuestionTest, InTheTerminalsLineModeOnlyTheCursorFollowsItsEcho) {
  TerminalLikeKeyboard lines(ReplyTyping::kTerminalLines);
  // The 91 characters start in column 56: 25 fill row 1 and 66 go into row 2, and the line end
  // moves the cursor to row 3. The leading blanks do not spoil the number.
  lines.typed = std::string(90, ' ') + "5\n";
  program.keyboard = &lines;
  EXPECT_EQ(AskForCount(program), 5);
  // The reply is absent because the terminal has shown it already; writing it again would double
  // it.
  EXPECT_EQ(display.transcript, "How many passwords would you like to make (max = 999)? ");
  EXPECT_EQ(program.screen.row, 3);  // the echo of 91 characters after the question wrapped
  EXPECT_EQ(program.screen.column, 1);
}

TEST(ReadReplyLineTest, EndsAtReturnLineFeedOrBoth) {
  FakeKeyboard keyboard;
  keyboard.typed = "a\rb\nc\r\nd\r\re";
  // One flag serves all the calls: it is what makes the fourth call skip the line feed left over
  // from "c\r\n".
  bool after_return = false;
  std::vector<std::string> replies;
  for (int i = 0; i < 5; ++i) replies.push_back(ReadReplyLine(keyboard, &after_return));
  // The second of two carriage returns ends an empty reply, since only a line feed is skipped
  // after a return.
  EXPECT_EQ(replies, (std::vector<std::string>{"a", "b", "c", "d", ""}));
  // "e" and then the input ends.
  EXPECT_EQ(FailureRaisedBy([&] { ReadReplyLine(keyboard, &after_return); }), kInputPastEndOfFile);
}

TEST(ReadReplyLineTest, AWaitInterruptedBySignalLooksAtTheBreakRequest) {
  struct InterruptedFirst : FakeKeyboard {
    bool interrupted = false;
    int ReadByte() override {
      if (interrupted) return FakeKeyboard::ReadByte();
      interrupted = true;
      return kInterrupted;
    }
  } keyboard;
  keyboard.typed = "12\n";
  bool after_return = false;
  EXPECT_EQ(ReadReplyLine(keyboard, &after_return), "12");  // another signal: read on
  // Makes the next read report an interruption again, this time with a break requested. The typed
  // input is used up, but the wait is abandoned before any byte is needed.
  keyboard.interrupted = false;
  ResetBreakRequest();
  RequestBreak();
  EXPECT_THROW(ReadReplyLine(keyboard, &after_return), BreakRequest);
  // The request is shared by the whole process and would otherwise break into a later test.
  ResetBreakRequest();
}

TEST(ReadReplyLineTest, KeepsAtMost255Characters) {
  FakeKeyboard keyboard;
  keyboard.typed = std::string(300, '9') + "\n";
  bool after_return = false;
  // The other 45 digits are read and dropped up to the line end, not kept for the next reply.
  EXPECT_EQ(ReadReplyLine(keyboard, &after_return), std::string(255, '9'));
}

}  // namespace
}  // namespace keltra
