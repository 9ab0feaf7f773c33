// SPDX-License-Identifier: MIT

#include "platform/screen_cells.h"

#include <algorithm>

namespace keltra::platform {
namespace {

// Keeps a grid of one-column strings in step with what is written to a terminal. Writes go to the
// cursor's row and advance the column without wrapping, so the caller asks for the next row, which
// may scroll the upper ones. RowText joins a row's cells back into bytes. Rows and columns count
// from 1, the vectors from 0.
constexpr size_t kColumns = kScreenColumns;

}  // namespace

ScreenCells BlankCells(int rows, int scroll_bottom) {
  ScreenCells cells;
  cells.rows = std::max(rows, 1);
  // Needs the raised `cells.rows`: with 0 rows asked for, the bounds are 1 and 1, never crossed.
  cells.scroll_bottom = std::clamp(scroll_bottom, 1, cells.rows);
  cells.text.assign(static_cast<size_t>(cells.rows), std::vector<std::string>(kColumns, " "));
  return cells;
}

void ClearCells(ScreenCells& cells) {
  for (std::vector<std::string>& row : cells.text) row.assign(kColumns, " ");
  cells.row = 1;
  cells.column = 1;
}

void PutCells(ScreenCells& cells, std::string_view shown) {
  std::vector<std::string>& row = cells.text[static_cast<size_t>(cells.row - 1)];
  for (char byte : shown) {
    size_t at = static_cast<size_t>(cells.column - 1);
    if (at < kColumns) row[at].assign(1, byte);
    ++cells.column;
  }
}

void PutCharacterCells(ScreenCells& cells, const std::vector<ShownCharacter>& shown) {
  std::vector<std::string>& row = cells.text[static_cast<size_t>(cells.row - 1)];
  for (const ShownCharacter& character : shown) {
    size_t at = static_cast<size_t>(cells.column - 1);
    if (at < kColumns) row[at].assign(character.bytes);
    // The emptied cell adds nothing in RowText, so the character comes out once.
    if (character.columns == 2 && at + 1 < kColumns) row[at + 1].clear();
    cells.column += character.columns;
  }
}

void ScrollCells(ScreenCells& cells, int count) {
  auto begin = cells.text.begin();
  // One past the last scrolling row, so the rotation leaves the rows below alone and brings the
  // top row to the foot.
  auto bottom = begin + cells.scroll_bottom;
  for (int i = 0; i < count; ++i) {
    std::rotate(begin, begin + 1, bottom);
    (bottom - 1)->assign(kColumns, " ");
  }
}

void NextRowCells(ScreenCells& cells) {
  // Equality, not `>=`: a cursor below the window must not scroll it.
  if (cells.row == cells.scroll_bottom) {
    ScrollCells(cells, 1);
  } else if (cells.row < cells.rows) {
    ++cells.row;
  }
  cells.column = 1;
}

void MoveCells(ScreenCells& cells, int row, int column) {
  cells.row = std::clamp(row, 1, cells.rows);
  cells.column = std::clamp(column, 1, static_cast<int>(kColumns) + 1);
}

std::string RowText(const ScreenCells& cells, int row) {
  const std::vector<std::string>& shown = cells.text[static_cast<size_t>(row - 1)];
  // An empty cell is not a blank, so trimming stops at a wide character.
  size_t end = shown.size();
  while (end > 0 && shown[end - 1] == " ") --end;
  std::string text;
  for (size_t at = 0; at < end; ++at) text += shown[at];
  return text;
}

}  // namespace keltra::platform
