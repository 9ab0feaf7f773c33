// SPDX-License-Identifier: MIT
#include "platform/cursor_question.h"

#include <gtest/gtest.h>

#include <string>

namespace keltra::platform {
namespace {

struct AnswerCase {
  std::string bytes;
  bool found;
  size_t at;
  size_t length;
  int row;
  int column;
};

TEST(FindCursorAnswerTest, FindsTheFirstWholeAnswerAmongTypedKeys) {
  AnswerCase cases[] = {
      {"\x1b[25;8R", true, 0, 7, 25, 8},
      {"ab\x1b[1;80Rcd", true, 2, 7, 1, 80},     // keys typed before and after it stay
      {"\x1b[A\x1b[3;4R", true, 3, 6, 3, 4},     // behind an arrow key
      {"\x1b[12;", false, 0, 0, 0, 0},           // not whole yet
      {"\x1b[;5R", false, 0, 0, 0, 0},           // no row
      {"\x1b[5;R", false, 0, 0, 0, 0},           // no column
      {"\x1b[123456;1R", false, 0, 0, 0, 0},     // more digits than an answer has
      {"\x1b[2;3~\x1b[4;5R", true, 6, 6, 4, 5},  // a key with two numbers first
      {"", false, 0, 0, 0, 0},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    size_t at = 0;
    size_t length = 0;
    int row = 0;
    int column = 0;
    ASSERT_EQ(FindCursorAnswer(c.bytes, &at, &length, &row, &column), c.found);
    if (!c.found) continue;
    EXPECT_EQ(at, c.at);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(column, c.column);
  }
}

}  // namespace
}  // namespace keltra::platform
