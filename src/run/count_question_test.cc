#include "run/count_question.h"

#include <gtest/gtest.h>

#include "common/pause.h"
#include "common/test_fakes.h"

namespace keltra {
namespace {

struct CountQuestionTest : testing::Test {
  FakeDisplay display;
  FakeKeyboard keyboard;
  Program program;
  void SetUp() override {
    program.screen.display = &display;
    program.keyboard = &keyboard;
  }
};

TEST_F(CountQuestionTest, AcceptedReplyIsEchoedAfterTheQuestion) {
  keyboard.typed = "12\n";
  EXPECT_EQ(AskForCount(program), 12);
  EXPECT_EQ(display.transcript, "How many passwords would you like to make (max = 999)? 12\n");
}

TEST_F(CountQuestionTest, RejectedRepliesLeaveAnEmptyLineThenTheMessagesThenAskAgain) {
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

// A keyboard that types as a terminal does, key by key or in its own line mode.
struct TerminalLikeKeyboard : FakeKeyboard {
  platform::ReplyTyping typing;
  explicit TerminalLikeKeyboard(platform::ReplyTyping reply_typing) : typing(reply_typing) {
    terminal = true;
  }
  platform::ReplyTyping Typing() override { return typing; }
};

TEST_F(CountQuestionTest, KeyByKeyTheEditorShowsTheReplyAndRejectionsFollowIt) {
  TerminalLikeKeyboard keys(platform::ReplyTyping::kSingleKeys);
  keys.typed =
      "abc\rx\x7f"
      "7\r";
  program.keyboard = &keys;
  EXPECT_EQ(AskForCount(program), 7);
  EXPECT_EQ(display.Row(1), "How many passwords would you like to make (max = 999)? abc");
  EXPECT_EQ(display.Row(2), "");
  EXPECT_EQ(display.Row(3), "Redo from start");
  EXPECT_EQ(display.Row(4), "? 7");
  EXPECT_EQ(program.screen.row, 5);
}

TEST_F(CountQuestionTest, InTheTerminalsLineModeOnlyTheCursorFollowsItsEcho) {
  TerminalLikeKeyboard lines(platform::ReplyTyping::kTerminalLines);
  lines.typed = std::string(90, ' ') + "5\n";
  program.keyboard = &lines;
  EXPECT_EQ(AskForCount(program), 5);
  EXPECT_EQ(display.transcript, "How many passwords would you like to make (max = 999)? ");
  EXPECT_EQ(program.screen.row, 3);  // the echo of 91 characters after the question wrapped
  EXPECT_EQ(program.screen.column, 1);
}

TEST(ReadPipedReplyTest, EndsAtReturnLineFeedOrBoth) {
  FakeKeyboard keyboard;
  keyboard.typed = "a\rb\nc\r\nd\r\re";
  bool after_return = false;
  std::vector<std::string> replies;
  for (int i = 0; i < 5; ++i) replies.push_back(ReadPipedReply(keyboard, &after_return));
  EXPECT_EQ(replies, (std::vector<std::string>{"a", "b", "c", "d", ""}));
  try {
    ReadPipedReply(keyboard, &after_return);  // "e" and then the input ends
    FAIL();
  } catch (const RunTimeFailure& failure) {
    EXPECT_EQ(failure.number, kInputPastEndOfFile);
  }
}

TEST(ReadPipedReplyTest, AWaitInterruptedBySignalLooksAtTheBreakRequest) {
  struct InterruptedFirst : FakeKeyboard {
    bool interrupted = false;
    int ReadByte() override {
      if (interrupted) return FakeKeyboard::ReadByte();
      interrupted = true;
      return platform::kInterrupted;
    }
  } keyboard;
  keyboard.typed = "12\n";
  bool after_return = false;
  EXPECT_EQ(ReadPipedReply(keyboard, &after_return), "12");  // another signal: read on
  keyboard.interrupted = false;
  break_requested.store(true);
  EXPECT_THROW(ReadPipedReply(keyboard, &after_return), BreakRequest);
  break_requested.store(false);
}

TEST(ReadPipedReplyTest, KeepsAtMost255Characters) {
  FakeKeyboard keyboard;
  keyboard.typed = std::string(300, '9') + "\n";
  bool after_return = false;
  EXPECT_EQ(ReadPipedReply(keyboard, &after_return), std::string(255, '9'));
}

}  // namespace
}  // namespace keltra
