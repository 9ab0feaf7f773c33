// SPDX-License-Identifier: MIT

#include "platform/screen_cells.h"

#include <gtest/gtest.h>

namespace keltra::platform {
namespace {

// Drives the cell grid through writes, cursor moves and scrolls, then checks it through RowText
// and the cursor fields. Each test builds its own grid, so none depends on another. The expected
// columns rest on rows 80 cells wide.
TEST(ScreenCellsTest, TheWindowScrollsAndTheRowsBelowItStay) {
  ScreenCells cells = BlankCells(25, 24);
  for (int line = 1; line <= 24; ++line) {
    PutCells(cells, "line " + std::to_string(line));
    NextRowCells(cells);
  }
  EXPECT_EQ(RowText(cells, 1), "line 2");
  EXPECT_EQ(RowText(cells, 23), "line 24");
  EXPECT_EQ(RowText(cells, 24), "");
  EXPECT_EQ(cells.row, 24);
  MoveCells(cells, 25, 1);
  PutCells(cells, "foot");
  NextRowCells(cells);  // below the window nothing scrolls
  EXPECT_EQ(RowText(cells, 25), "foot");
  EXPECT_EQ(RowText(cells, 1), "line 2");
}

TEST(ScreenCellsTest, TextPastColumn80IsNotKeptAndTheCursorStaysBehindTheRow) {
  ScreenCells cells = BlankCells(6, 6);
  MoveCells(cells, 2, 75);
  PutCells(cells, "abcdefgh");
  EXPECT_EQ(RowText(cells, 2), std::string(74, ' ') + "abcdef");
  // 75 plus eight bytes, though only the six for columns 75 to 80 were kept.
  EXPECT_EQ(cells.column, 83);
  MoveCells(cells, 9, 99);
  EXPECT_EQ(cells.row, 6);
  EXPECT_EQ(cells.column, 81);
  NextRowCells(cells);  // the last row of a terminal that scrolls whole
  // Row 6 is the scroll bottom here, so row 2 has moved up to row 1.
  EXPECT_EQ(RowText(cells, 1), std::string(74, ' ') + "abcdef");
  ClearCells(cells);
  EXPECT_EQ(RowText(cells, 1), "");
  EXPECT_EQ(cells.row, 1);
}

TEST(ScreenCellsTest, CharactersTakeTheirColumnsAndAreDrawnAgainWhole) {
  ScreenCells cells = BlankCells(6, 6);
  PutCharacterCells(cells, {{"p", 1}, {"\xc3\xa4", 1}, {"\xe6\x97\xa5", 2}, {"s", 1}});
  // 1 + 1 + 1 + 2 + 1: columns count, not bytes.
  EXPECT_EQ(cells.column, 6);
  EXPECT_EQ(RowText(cells, 1), "p\xc3\xa4\xe6\x97\xa5s");
  MoveCells(cells, 2, 80);
  PutCharacterCells(cells, {{"\xc3\xa4", 1}, {"b", 1}});  // past column 80: not kept
  EXPECT_EQ(RowText(cells, 2), std::string(79, ' ') + "\xc3\xa4");
  EXPECT_EQ(cells.column, 82);
}

}  // namespace
}  // namespace keltra::platform
