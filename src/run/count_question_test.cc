#include "run/count_question.h"

#include <gtest/gtest.h>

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

TEST(ReadPipedReplyTest, EndsAtReturnLineFeedOrBoth) {
  FakeKeyboard keyboard;
  keyboard.typed = "a\rb\nc\r\nd\r\re";
  bool after_return = false;
  std::vector<std::string> replies;
  for (int i = 0; i < 5; ++i)
    replies.push_back(ReadPipedReply(keyboard, &after_return));
  EXPECT_EQ(replies, (std::vector<std::string>{"a", "b", "c", "d", ""}));
  try {
    ReadPipedReply(keyboard, &after_return);  // "e" and then the input ends
    FAIL();
  } catch (const RunTimeFailure& failure) {
    EXPECT_EQ(failure.number, kInputPastEndOfFile);
  }
}

TEST(ReadPipedReplyTest, KeepsAtMost255Characters) {
  FakeKeyboard keyboard;
  keyboard.typed = std::string(300, '9') + "\n";
  bool after_return = false;
  EXPECT_EQ(ReadPipedReply(keyboard, &after_return), std::string(255, '9'));
}

}  // namespace
}  // namespace keltra
