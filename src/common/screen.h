// SPDX-License-Identifier: MIT

#pragma once

#include <string_view>

#include "seams/display.h"

namespace keltra {

// The text screen: 80 columns, a text window of rows 1 to 24, and the cursor. A column of 81
// means the row is filled to column 80; the next text or end of line moves to the next row.
// Every write looks at the break request first. Each function that has the display show or
// move something raises, right after, the failure a write to the output met meanwhile
// (Display::TakeFailure): "Disk full", "Device I/O error" and the like.
struct Screen {
  Display* display = nullptr;
  int row = 1;
  int column = 1;
  long scrolled_rows = 0;  // how often the window has scrolled, for those who keep places
};

void ClearScreen(Screen& screen);

// Writes `text` at the cursor. A text that does not fit in the rest of the row, while the
// cursor is not in column 1, starts on a new row; a text longer than a row goes on the next.
void WriteText(Screen& screen, std::string_view text);

// Ends the line: column 1 of the next row, scrolling the window when on its last row.
void EndLine(Screen& screen);

// Writes `text` as WriteText does, also with a break pending: text that was typed before the
// break, which the break ending follows.
void WriteTypedText(Screen& screen, std::string_view text);

void WriteLine(Screen& screen, std::string_view text);

// Moves the cursor over `text` and the end of its line, wrapping where a row is full, without
// showing anything: the terminal has shown them by itself (its own line mode echoes a reply).
void FollowShownLine(Screen& screen, std::string_view text);

// Gives the screen to another program and takes it back afterwards, going on where that
// program left the cursor; a cursor left on row 25 gets a line ended first.
void LendScreen(Screen& screen);
void TakeScreenBack(Screen& screen);

// Sends what the display still holds to the output.
void FlushScreen(Screen& screen);

// Moves the cursor to a place it has been before (the line editor goes back over its text).
void MoveScreenCursor(Screen& screen, int row, int column);

void ShowScreenCursor(Screen& screen, bool visible);
void BeepScreen(Screen& screen);

// Raises the failure the display met and has not handed over yet; nothing when there is none.
void RaiseDisplayFailure(Display& display);

}  // namespace keltra
