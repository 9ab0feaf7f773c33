// SPDX-License-Identifier: MIT

// The text screen on a terminal: drawn with the VT100 and xterm family's sequences, kept cell
// by cell to be drawn again after a stop and `fg` or a new window size, and lent to the
// generator and taken back where it left the cursor: where it is known that the generator
// wrote nothing on the terminal, the cursor is where keltra left it; else the terminal is
// asked, once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/cursor_question.h"
#include "platform/lent_terminal.h"
#include "platform/screen_cells.h"
#include "platform/terminal_input.h"
#include "platform/terminal_sequences.h"
#include "seams/display.h"

namespace keltra::platform {

// What the screen shows instead while the window is smaller than the screen.
inline constexpr std::string_view kTooSmallNotice = "keltra needs a window of 80 x 25";

// How the screen is laid out on a terminal.
enum class TerminalLayout {
  // At least 80 x 25: the text window is rows 1 to 24, a scroll region, so that row 25 never
  // scrolls; places are absolute.
  kWholeScreen,
  // At least 80 columns but fewer than 25 rows: the terminal scrolls by itself and the
  // cursor is moved relative to where it stands, so the whole terminal height is used.
  kRows,
};

// The text screen on a terminal, light grey on black, drawn with `sequences`. `reports` is the
// keyboard terminal in raw mode, taken back into raw mode after a lend; null when there is none. It
// keeps what it has drawn (`cells`), to draw it all again after a stop and `fg`; `cells` is also
// the one record of where the terminal's cursor stands.
struct TerminalDisplay : Display {
  Output* out;           // `terminal_out`, or `discarded` while the window is too small
  Output* terminal_out;  // the terminal
  Output discarded{.fd = -1,
                   .held = {},
                   .failed = true,
                   .failure = {0, {}},
                   .failure_untaken = false,
                   .line_end = "\r\n"};
  TerminalInput* reports;
  ScreenSequences sequences;  // the terminal's, set before the screen is drawn
  TerminalLayout layout;
  int terminal_rows;  // the terminal's height (0 when unknown)
  // The row of the screen (1 to 25, as the screen numbers them) the cursor was last put on.
  // In the rows layout the terminal's own row (`cells.row`) differs from it, and a move to
  // another row of the screen is a move by the difference.
  int screen_row = 1;
  ScreenCells cells;  // what the terminal shows, as drawn, and its cursor; rows of the terminal
  // The generator's standard error while lent, which tells whether it wrote on the terminal;
  // null: that is not known, and the terminal is asked.
  LentTerminal* lent = nullptr;
  CursorQuestion question;  // asked through `reports`
  // Text is shown as UTF-8 characters in the columns they take (ShownCharacters), not a
  // column a byte (ShownBytes): the locale's characters are UTF-8.
  bool shows_utf8 = false;

  TerminalDisplay(Output* output, TerminalInput* report_input, TerminalLayout screen_layout,
                  int rows);
  void Clear() override;
  void Put(std::string_view text) override;
  void NextRow(bool scrolls) override;
  void MoveCursor(int to_row, int to_column) override;
  void ShowCursor(bool visible) override;
  void Beep() override;
  void Flush() override;
  RunTimeFailure TakeFailure() override { return TakeOutputFailure(*terminal_out); }
  void Lend() override;
  bool TakeBack(int* to_row, int* to_column) override;
  bool IsTerminal() const override { return true; }

  // The column the terminal's cursor stands in (81: behind a full row).
  int CursorColumn() const { return cells.column; }

  // Keeps in `cells` what the generator wrote on the terminal, where it was plain lines that
  // leave the terminal's cursor at `row` and `column`, as the terminal told, so that they are
  // drawn again with the rest.
  void FollowGeneratorLines(int row, int column);
  // Draws the whole screen again from `cells` when the program went on after a stop or the
  // window got a new size.
  void RedrawIfContinued();
  // The whole screen drawn again from `cells`. In a window smaller than the screen (80 x 25,
  // or the rows the run began with in the rows layout), kTooSmallNotice alone is shown
  // instead, and until the next redraw nothing more is written.
  void Redraw();
};

// The bytes that show `text` on a terminal one column per byte: every byte that is no
// printable character of ASCII (control bytes, DEL, bytes from 128 up) becomes a question
// mark, so that the cursor stays where the screen believes it is.
std::string ShownBytes(std::string_view text);

// The characters that show `text` on a terminal whose characters are UTF-8: each printable
// UTF-8 character as it is, in the columns it takes (1 or 2), with the characters of no
// width that follow it (combining marks, variation selectors, joiners) drawn with it; every
// byte of what is no printable character (control characters of ASCII and of UTF-8, broken
// or cut-short characters, surrogates, a character of no width with none before it, and the
// characters that reorder the text after them) a question mark, as ShownBytes has them. The
// characters' bytes point into `text` or into texts that live as long as the program.
std::vector<ShownCharacter> ShownCharacters(std::string_view text);

// Follows on `cells` what a terminal of 80 columns that wraps at its edge shows when `text`
// is written at their cursor, where `text` is plain lines: printable characters (as
// ShownCharacters has them, or a column a byte unless `utf8`), carriage returns and line
// feeds, which also return the carriage where `line_feed_returns`. False for any other text,
// `cells` then as they may be, part changed.
bool FollowPlainText(ScreenCells& cells, std::string_view text, bool utf8, bool line_feed_returns);

// Takes the character set from the environment's locale (LC_ALL, LC_CTYPE, LANG) and tells
// whether it is UTF-8; elsewhere the characters stay the C locale's bytes.
bool LocaleCharactersAreUtf8();

// The size of the terminal `fd` (0 x 0 when it cannot be told).
void TerminalSize(int fd, int* columns, int* rows);

}  // namespace keltra::platform
