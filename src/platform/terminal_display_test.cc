// SPDX-License-Identifier: MIT

#include "platform/terminal_display.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace keltra::platform {
namespace {

TEST(ShownBytesTest, OneColumnForEveryByte) {
  EXPECT_EQ(ShownBytes(std::string("a\tb\x1b[2J\x7f\0c\xc3\xa9", 12)), "a?b?[2J??c??");
}

// Each character as shown, its bytes joined by '|', and the columns of them all.
struct CharactersCase {
  std::string text;
  std::string shown;
  int columns;
};

TEST(ShownCharactersTest, PrintableUtf8AsItIsInTheColumnsItTakes) {
  ASSERT_TRUE(setlocale(LC_CTYPE, "C.UTF-8") != nullptr);
  CharactersCase cases[] = {
      {"p\xc3\xa4ss", "p|\xc3\xa4|s|s", 4},
      {"\xe6\x97\xa5"
       "a",
       "\xe6\x97\xa5|a", 3},         // a wide character: two columns
      {"a\tb\x7f", "a|?|b|?", 4},    // control bytes and DEL
      {"\xc3(", "?|(", 2},           // a broken character: '?' a byte
      {"\xc3", "?", 1},              // one cut short
      {"\xc2\x85", "?|?", 2},        // a control character of UTF-8 (C1)
      {"\xc2\x9b", "?|?", 2},        // C1's CSI
      {"\xed\xa0\x80", "?|?|?", 3},  // a lone surrogate
      {std::string("\0z", 2), "?|z", 2},
      // Of no width: drawn with the character before, in its columns.
      {"cafe\xcc\x81xy", "c|a|f|e\xcc\x81|x|y", 6},                       // a combining mark
      {"\xe2\x9d\xa4\xef\xb8\x8fok", "\xe2\x9d\xa4\xef\xb8\x8f|o|k", 3},  // a variation selector
      {"a\xcc\x80"
       "e\xcc\x80"
       "i",
       "a\xcc\x80|e\xcc\x80|i", 3},
      {"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb",  // a joiner between two wide ones
       "\xf0\x9f\x91\xa9\xe2\x80\x8d|\xf0\x9f\x92\xbb", 4},
      {"a\xe2\x80\x8b"
       "b",
       "a\xe2\x80\x8b|b", 2},                                        // a zero-width space
      {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5|\xe6\x9c\xac", 4},  // CJK
      // Nothing to be drawn with, or what reorders the text after it: '?' a byte.
      {"\xcc\x81"
       "a",
       "?|?|a", 3},
      {"\x01\xcc\x81", "?|?|?", 3},  // after a control byte shown as '?'
      {"a\xe2\x80\xae"
       "b",
       "a|?|?|?|b", 5},
  };
  for (const CharactersCase& c : cases) {
    std::string shown;
    int columns = 0;
    for (const ShownCharacter& character : ShownCharacters(c.text)) {
      if (!shown.empty()) shown += '|';
      shown += character.bytes;
      columns += character.columns;
    }
    EXPECT_EQ(shown, c.shown) << c.text;
    EXPECT_EQ(columns, c.columns) << c.text;
  }
  setlocale(LC_CTYPE, "C");
}

// The cells keep where the terminal's cursor stands. In the rows layout the terminal scrolls
// by itself, so its rows and the screen's differ, and a move goes by the screen's rows.
TEST(TerminalDisplayTest, TheCellsHoldTheTerminalsCursorInEitherLayout) {
  Output out;
  out.fd = -1;  // nothing is flushed here: the bytes stay held
  out.line_end = "\r\n";
  TerminalDisplay whole(&out, nullptr, TerminalLayout::kWholeScreen, 25);
  whole.Put("abc");
  EXPECT_EQ(whole.CursorColumn(), 4);
  whole.MoveCursor(25, 90);
  EXPECT_EQ(whole.cells.row, 25);
  EXPECT_EQ(whole.CursorColumn(), 80);
  out.held.clear();
  whole.NextRow(true);  // from row 25: to the text window's last row, and a line feed scrolls it
  EXPECT_EQ(whole.cells.row, 24);
  EXPECT_EQ(whole.CursorColumn(), 1);
  // No sequences are set here, so the move writes nothing; after it, in column 1, a line
  // feed alone goes on.
  EXPECT_EQ(out.held, "\n");
  out.held.clear();
  whole.NextRow(true);  // from row 24 itself: the line's end
  EXPECT_EQ(out.held, "\r\n");

  TerminalDisplay rows(&out, nullptr, TerminalLayout::kRows, 10);
  for (int i = 0; i < 3; ++i) rows.NextRow(false);
  rows.NextRow(true);  // the screen's row 24, the terminal's row 5
  EXPECT_EQ(rows.cells.row, 5);
  rows.MoveCursor(22, 5);  // two rows up
  EXPECT_EQ(rows.cells.row, 3);
  EXPECT_EQ(rows.CursorColumn(), 5);
}

}  // namespace
}  // namespace keltra::platform

namespace keltra::platform {
namespace {

// Plain lines followed on the cells as a terminal of 80 columns shows them, from row 23.
TEST(FollowPlainTextTest, PlainLinesAreFollowedAndAnythingElseIsRefused) {
  struct Case {
    std::string text;
    bool plain;
    int row;  // the cursor afterwards
    int column;
    std::string row_23;  // rows 23 and 24 afterwards
    std::string row_24;
  } cases[] = {
      {"warn\n", true, 24, 1, "warn", ""},
      {"gen:", true, 23, 5, "gen:", ""},
      {"ab\rc", true, 23, 2, "cb", ""},
      {std::string(80, 'x'), true, 23, 81, std::string(80, 'x'), ""},        // the wrap pending
      {std::string(80, 'x') + "\n", true, 24, 1, std::string(80, 'x'), ""},  // and no empty row
      {std::string(81, 'x'), true, 24, 2, std::string(80, 'x'), "x"},
      {"a\nb\nc", true, 24, 2, "b", "c"},  // the window scrolled once
      {"\x1b[25;1Hx", false, 0, 0, "", ""},
      {"a\tb", false, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScreenCells cells = BlankCells(kScreenRows, kWindowRows);
    MoveCells(cells, 23, 1);
    ASSERT_EQ(FollowPlainText(cells, c.text, false, true), c.plain);
    if (!c.plain) continue;
    EXPECT_EQ(cells.row, c.row);
    EXPECT_EQ(cells.column, c.column);
    EXPECT_EQ(RowText(cells, 23), c.row_23);
    EXPECT_EQ(RowText(cells, 24), c.row_24);
  }
}

}  // namespace
}  // namespace keltra::platform
