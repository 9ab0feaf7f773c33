// SPDX-License-Identifier: MIT

#include "common/screen.h"

#include <utility>

#include "seams/break_request.h"
#include "seams/failure.h"

namespace keltra {
namespace {

// Column 1 of the next row, the window scrolled when on its last row; shown on the display
// unless the terminal has shown it already.
void MoveToNextRow(Screen& screen, bool show) {
  // From row 23 the cursor goes to row 24; from row 24 the window scrolls and the row stays 24.
  bool scrolls = screen.row >= kWindowRows;
  if (show) {
    screen.display->NextRow(scrolls);
    // Throwing here leaves row, column and scroll count as they were.
    RaiseDisplayFailure(*screen.display);
  }
  if (scrolls) {
    screen.row = kWindowRows;
    ++screen.scrolled_rows;
  } else {
    ++screen.row;
  }
  screen.column = 1;
}

}  // namespace

void RaiseDisplayFailure(Display& display) {
  RunTimeFailure failure = display.TakeFailure();
  if (failure.number != 0) RaiseFailure(failure.number, std::move(failure.detail));
}

void ClearScreen(Screen& screen) {
  CheckForBreak();
  screen.display->Clear();
  RaiseDisplayFailure(*screen.display);
  screen.row = 1;
  screen.column = 1;
}

void EndLine(Screen& screen) {
  CheckForBreak();
  MoveToNextRow(screen, true);
}

void WriteText(Screen& screen, std::string_view text) {
  CheckForBreak();
  WriteTypedText(screen, text);
}

void WriteTypedText(Screen& screen, std::string_view text) {
  if (text.empty()) return;
  // Column 71 leaves room for 10 bytes, column 81 for none.
  size_t room = static_cast<size_t>(kScreenColumns + 1 - screen.column);
  // In column 1 a new row would give no more room, so a long text is cut by the loop instead.
  if (screen.column > 1 && text.size() > room) MoveToNextRow(screen, true);
  while (!text.empty()) {
    // A full row is left only once more text follows: 100 bytes from column 1 fill one row, then
    // put 20 on the next.
    if (screen.column > kScreenColumns) MoveToNextRow(screen, true);
    room = static_cast<size_t>(kScreenColumns + 1 - screen.column);
    std::string_view piece = text.substr(0, room);
    screen.display->Put(piece);
    RaiseDisplayFailure(*screen.display);
    screen.column += static_cast<int>(piece.size());
    text.remove_prefix(piece.size());
  }
}

void WriteLine(Screen& screen, std::string_view text) {
  WriteText(screen, text);
  EndLine(screen);
}

void FollowShownLine(Screen& screen, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // The same late wrap as in WriteTypedText: 80 bytes from column 1 and the line end move down
    // one row, not two.
    if (screen.column > kScreenColumns) MoveToNextRow(screen, false);
    ++screen.column;
  }
  MoveToNextRow(screen, false);
}

void LendScreen(Screen& screen) {
  // Held output has to go out ahead of what the other program writes.
  FlushScreen(screen);
  screen.display->Lend();
  RaiseDisplayFailure(*screen.display);
}

void TakeScreenBack(Screen& screen) {
  int row = 0;
  int column = 0;
  bool known = screen.display->TakeBack(&row, &column);
  RaiseDisplayFailure(*screen.display);
  if (!known) return;
  // Column 81: behind a full row, whose next text or line end goes on the next row.
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns + 1) return;
  screen.row = row;
  screen.column = column;
  if (row == kScreenRows) MoveToNextRow(screen, true);
}

void FlushScreen(Screen& screen) {
  screen.display->Flush();
  RaiseDisplayFailure(*screen.display);
}

void MoveScreenCursor(Screen& screen, int row, int column) {
  screen.row = row;
  screen.column = column;
  screen.display->MoveCursor(row, column);
  RaiseDisplayFailure(*screen.display);
}

void ShowScreenCursor(Screen& screen, bool visible) {
  screen.display->ShowCursor(visible);
  RaiseDisplayFailure(*screen.display);
}

void BeepScreen(Screen& screen) {
  screen.display->Beep();
  RaiseDisplayFailure(*screen.display);
}

}  // namespace keltra
