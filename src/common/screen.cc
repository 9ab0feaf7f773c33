#include "common/screen.h"

namespace keltra {

void ClearScreen(Screen& screen) {
  screen.display->Clear();
  screen.row = 1;
  screen.column = 1;
}

void EndLine(Screen& screen) {
  bool scrolls = screen.row >= kWindowRows;
  screen.display->NextRow(scrolls);
  if (scrolls) {
    screen.row = kWindowRows;
    ++screen.scrolled_rows;
  } else {
    ++screen.row;
  }
  screen.column = 1;
}

void WriteText(Screen& screen, std::string_view text) {
  if (text.empty()) return;
  size_t room = static_cast<size_t>(kScreenColumns + 1 - screen.column);
  if (screen.column > 1 && text.size() > room) EndLine(screen);
  while (!text.empty()) {
    if (screen.column > kScreenColumns) EndLine(screen);
    room = static_cast<size_t>(kScreenColumns + 1 - screen.column);
    std::string_view piece = text.substr(0, room);
    screen.display->Put(piece);
    screen.column += static_cast<int>(piece.size());
    text.remove_prefix(piece.size());
  }
}

void WriteLine(Screen& screen, std::string_view text) {
  WriteText(screen, text);
  EndLine(screen);
}

void LendScreen(Screen& screen) {
  screen.display->Flush();
  screen.display->Lend();
}

void TakeScreenBack(Screen& screen) {
  int row = 0;
  int column = 0;
  if (!screen.display->TakeBack(&row, &column)) return;
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) return;
  screen.row = row;
  screen.column = column;
  if (row == kScreenRows) EndLine(screen);
}

}  // namespace keltra
