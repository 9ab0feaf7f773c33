// SPDX-License-Identifier: MIT

// What keltra has drawn on a terminal, cell by cell: enough to draw it all again after the
// terminal was used by someone else (a stop and `fg`).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "seams/display.h"

namespace keltra::platform {

struct ScreenCells {
  int rows = kScreenRows;           // the rows held, each kScreenColumns columns
  int scroll_bottom = kWindowRows;  // rows 1 to this one scroll; the rows below never do
  // Each row's kScreenColumns cells, each the bytes of the character it shows; the cell behind a
  // character two columns wide is empty.
  std::vector<std::vector<std::string>> text = std::vector<std::vector<std::string>>(
      kScreenRows, std::vector<std::string>(kScreenColumns, " "));
  int row = 1;  // the cursor; a column of kScreenColumns + 1 is behind a full row
  int column = 1;
  bool cursor_shown = true;
};

// Cells of `rows` rows of which rows 1 to `scroll_bottom` scroll, all blank, the cursor home.
ScreenCells BlankCells(int rows, int scroll_bottom);

void ClearCells(ScreenCells& cells);
// `shown` at the cursor, one column a byte; what goes past the last column is not kept.
void PutCells(ScreenCells& cells, std::string_view shown);

// One character as the terminal shows it: its bytes and the columns it takes (1 or 2).
struct ShownCharacter {
  std::string_view bytes;
  int columns = 1;
};
// `shown` at the cursor, character by character; what goes past the last column is not
// kept.
void PutCharacterCells(ScreenCells& cells, const std::vector<ShownCharacter>& shown);
// Column 1 of the next row; on the last row that scrolls, the rows above it move up first.
void NextRowCells(ScreenCells& cells);
// Rows 1 to the last that scrolls move up by `count`, blank rows coming in at its foot.
void ScrollCells(ScreenCells& cells, int count);
// The cursor to `row` and `column`, kept inside the cells.
void MoveCells(ScreenCells& cells, int row, int column);

// Row `row` (1 to cells.rows) without its trailing blanks.
std::string RowText(const ScreenCells& cells, int row);

}  // namespace keltra::platform
