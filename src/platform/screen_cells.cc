#include "platform/screen_cells.h"

#include <algorithm>

namespace keltra::platform {
namespace {

constexpr size_t kColumns = 80;

}  // namespace

ScreenCells BlankCells(int rows, int scroll_bottom) {
  ScreenCells cells;
  cells.rows = std::max(rows, 1);
  cells.scroll_bottom = std::clamp(scroll_bottom, 1, cells.rows);
  cells.text.assign(static_cast<size_t>(cells.rows), std::string(kColumns, ' '));
  return cells;
}

void ClearCells(ScreenCells& cells) {
  for (std::string& row : cells.text) row.assign(kColumns, ' ');
  cells.row = 1;
  cells.column = 1;
}

void PutCells(ScreenCells& cells, std::string_view shown) {
  std::string& row = cells.text[static_cast<size_t>(cells.row - 1)];
  size_t at = static_cast<size_t>(cells.column - 1);
  if (at < kColumns)
    row.replace(at, std::min(shown.size(), kColumns - at), shown.substr(0, kColumns - at));
  cells.column += static_cast<int>(shown.size());
}

void ScrollCells(ScreenCells& cells, int count) {
  auto begin = cells.text.begin();
  auto bottom = begin + cells.scroll_bottom;
  for (int i = 0; i < count; ++i) {
    std::rotate(begin, begin + 1, bottom);
    (bottom - 1)->assign(kColumns, ' ');
  }
}

void NextRowCells(ScreenCells& cells) {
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

std::string_view RowText(const ScreenCells& cells, int row) {
  std::string_view text = cells.text[static_cast<size_t>(row - 1)];
  size_t end = text.find_last_not_of(' ');
  return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

}  // namespace keltra::platform
