// SPDX-License-Identifier: MIT

#pragma once

#include <string_view>

#include "seams/failure.h"

namespace keltra {

inline constexpr int kScreenColumns = 80;
inline constexpr int kWindowRows = 24;  // rows 1 to 24 scroll; row 25 stays blank
inline constexpr int kScreenRows = 25;

// What the text screen needs from the display it drives. The screen decides every wrap and
// scroll; a display only carries them out. What a display has nothing to do for (plain text
// has no cursor to move) it leaves to the defaults, which do nothing.
//
// How it fails: a display raises nothing. The output is written whenever what it holds fills
// up, so every call that shows or moves something (Put, NextRow, Clear, MoveCursor,
// ShowCursor, Beep, Flush, Lend, TakeBack) may meet a failed write to the output ("Disk
// full", "Device I/O error", with "standard output: " and the system's reason). The display
// keeps the first one, in the shape every seam answers in (RunTimeFailure), and drops what
// follows; TakeFailure hands it over once, for the caller
// to raise right after the call (the screen's primitives in common/ do), unless the run was
// ending already when the write failed: then the display keeps it for the ending to report
// and TakeFailure answers none. A closed pipe or an ending signal asks for the run to end by
// the signal instead (RequestEndingBySignal) and is no failure to take.
struct Display {
  virtual ~Display() = default;
  // Shows `text` at the cursor; the screen has made sure it fits in the rest of the row.
  virtual void Put(std::string_view text) = 0;
  // Moves the cursor to column 1 of the next row; with `scrolls`, rows 1 to 24 move up one
  // row first and the cursor stays on row 24.
  virtual void NextRow(bool scrolls) = 0;
  // Blanks the whole screen and puts the cursor at row 1, column 1.
  virtual void Clear() {}
  // Moves the cursor to a place it has been before (the line editor goes back over its text).
  virtual void MoveCursor(int row, int column) {
    (void)row;
    (void)column;
  }
  virtual void ShowCursor(bool visible) { (void)visible; }
  virtual void Beep() {}
  // Sends everything still held to the output.
  virtual void Flush() {}
  // Gives the display up to another program, as it was found, until TakeBack.
  virtual void Lend() {}
  // Takes the display back; tells where the other program left the cursor when that can be
  // known (column kScreenColumns + 1: behind a full row), else returns false, and the cursor
  // is where the screen has it.
  virtual bool TakeBack(int* row, int* column) {
    (void)row;
    (void)column;
    return false;
  }
  // The failure a write to the output met and nobody has taken yet, once; number 0 when
  // there is none to raise.
  virtual RunTimeFailure TakeFailure() { return {}; }
  // True when the display is a terminal a person looks at, not a redirected output.
  virtual bool IsTerminal() const { return false; }
};

}  // namespace keltra
