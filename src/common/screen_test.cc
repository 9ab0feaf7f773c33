// SPDX-License-Identifier: MIT

#include "common/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "common/test_fakes.h"

namespace keltra {
namespace {

// Each test starts on a cleared screen with the cursor in row 1, column 1.
struct ScreenTest : testing::Test {
  FakeDisplay display;
  Screen screen;
  void SetUp() override {
    screen.display = &display;
    ClearScreen(screen);
  }
};

TEST_F(ScreenTest, ATextThatDoesNotFitStartsOnANewRow) {
  WriteText(screen, std::string(70, 'a'));
  WriteText(screen, "0123456789");  // exactly fills the row
  // The column is 81 by now, yet the row changes only when more text comes.
  EXPECT_EQ(screen.row, 1);
  WriteText(screen, "b");  // the row is full
  EXPECT_EQ(display.Row(2), "b");
  // After "b" the cursor is in column 2, which leaves 81 - 2 = 79 bytes of room.
  WriteText(screen, std::string(79, 'c'));  // just fits after "b"
  EXPECT_EQ(display.Row(2), "b" + std::string(79, 'c'));
  WriteText(screen, "d");
  // Row 3 has 79 columns left, one too few, so the whole text moves to row 4 uncut.
  WriteText(screen, std::string(80, 'e'));  // does not fit after "d"
  EXPECT_EQ(display.Row(3), "d");
  EXPECT_EQ(display.Row(4), std::string(80, 'e'));
}

TEST_F(ScreenTest, ALongTextGoesOnOnTheNextRow) {
  WriteLine(screen, std::string(100, 'x'));
  EXPECT_EQ(display.Row(1), std::string(80, 'x'));
  EXPECT_EQ(display.Row(2), std::string(20, 'x'));
  // The text wraps once, to row 2, and the line end goes on to row 3.
  EXPECT_EQ(screen.row, 3);
}

TEST_F(ScreenTest, ARowFilledToColumn80ThenEndOfLineGivesNoEmptyRow) {
  WriteLine(screen, std::string(80, 'x'));
  WriteLine(screen, "next");
  EXPECT_EQ(display.Row(2), "next");
  // A wrap at column 80 on top of the line end would show here as a second "\n".
  EXPECT_EQ(display.transcript, std::string(80, 'x') + "\nnext\n");
}

TEST_F(ScreenTest, TheWindowScrollsAtRow24AndRow25StaysBlank) {
  for (int line = 1; line <= 30; ++line) WriteLine(screen, "line " + std::to_string(line));
  EXPECT_EQ(screen.row, 24);
  EXPECT_EQ(display.Row(1), "line 8");
  EXPECT_EQ(display.Row(23), "line 30");
  EXPECT_EQ(display.Row(24), "");
  EXPECT_EQ(display.Row(25), "");
  EXPECT_EQ(screen.scrolled_rows, 7);
}

// Every primitive that has the display show or move something raises the failure the display
// met right after the call, once.
TEST_F(ScreenTest, TheDisplaysFailureIsRaisedRightAfterTheCallOnce) {
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"ClearScreen", [&] { ClearScreen(screen); }},
      {"WriteText", [&] { WriteText(screen, "Creating New Password:"); }},
      {"EndLine", [&] { EndLine(screen); }},
      {"FlushScreen", [&] { FlushScreen(screen); }},
      {"MoveScreenCursor", [&] { MoveScreenCursor(screen, 1, 1); }},
      {"ShowScreenCursor", [&] { ShowScreenCursor(screen, true); }},
      {"BeepScreen", [&] { BeepScreen(screen); }},
      {"LendScreen", [&] { LendScreen(screen); }},
      {"TakeScreenBack", [&] { TakeScreenBack(screen); }},
  };
  for (const auto& [name, step] : steps) {
    display.failure = RunTimeFailure{kDiskFull, "standard output: No space left on device"};
    EXPECT_EQ(FailureRaisedBy(step), kDiskFull) << name;
    // The fake gives its failure away when asked, so the same step run again finds none.
    EXPECT_EQ(FailureRaisedBy(step), 0) << name << " raised it twice";
  }
}

// Reports the cursor in column 5 of left_row; a left_row of 0 makes the place unknown.
struct ChildDisplay : FakeDisplay {
  int left_row = 0;
  bool TakeBack(int* row, int* column) override {
    *row = left_row;
    *column = 5;
    return left_row != 0;
  }
};

TEST(ScreenLendingTest, GoesOnWhereTheChildLeftTheCursor) {
  ChildDisplay display;
  Screen screen{&display};
  display.left_row = 10;
  TakeScreenBack(screen);
  EXPECT_EQ(screen.row, 10);
  EXPECT_EQ(screen.column, 5);

  display.left_row = 25;  // the child wrote on the row that never scrolls
  TakeScreenBack(screen);
  // The line end from row 25 scrolls the window, so the row becomes 24 and not 26.
  EXPECT_EQ(screen.row, 24);
  EXPECT_EQ(screen.column, 1);

  display.left_row = 0;  // not known: the screen keeps its own idea
  TakeScreenBack(screen);
  // Row 24 is left from the step before; the reported row 0 is not taken over.
  EXPECT_EQ(screen.row, 24);
}

}  // namespace
}  // namespace keltra
