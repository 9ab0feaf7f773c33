#pragma once

#include <string_view>

namespace keltra {

inline constexpr int kScreenColumns = 80;
inline constexpr int kWindowRows = 24;  // rows 1 to 24 scroll; row 25 stays blank
inline constexpr int kScreenRows = 25;

// What the screen needs from the display it drives. The screen decides every wrap and
// scroll; a display only carries them out.
struct Display {
  virtual ~Display() = default;
  // Blanks the whole screen and puts the cursor at row 1, column 1.
  virtual void Clear() = 0;
  // Shows `text` at the cursor; the screen has made sure it fits in the rest of the row.
  virtual void Put(std::string_view text) = 0;
  // Moves the cursor to column 1 of the next row; with `scrolls`, rows 1 to 24 move up one
  // row first and the cursor stays on row 24.
  virtual void NextRow(bool scrolls) = 0;
  // Moves the cursor to a place it has been before (the line editor goes back over its text).
  virtual void MoveCursor(int row, int column) = 0;
  virtual void ShowCursor(bool visible) = 0;
  virtual void Beep() = 0;
  // Sends everything still held to the output.
  virtual void Flush() = 0;
  // Gives the display up to another program, as it was found, until TakeBack.
  virtual void Lend() = 0;
  // Takes the display back; tells where the other program left the cursor when that can be
  // known, else returns false.
  virtual bool TakeBack(int* row, int* column) = 0;
  // True when the display is a terminal a person looks at, not a redirected output.
  virtual bool IsTerminal() const { return false; }
};

// The text screen: 80 columns, a text window of rows 1 to 24, and the cursor. A column of 81
// means the row is filled to column 80; the next text or end of line moves to the next row.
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

void WriteLine(Screen& screen, std::string_view text);

// Gives the screen to another program and takes it back afterwards, going on where that
// program left the cursor; a cursor left on row 25 gets a line ended first.
void LendScreen(Screen& screen);
void TakeScreenBack(Screen& screen);

}  // namespace keltra
