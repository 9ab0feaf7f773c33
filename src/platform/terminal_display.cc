#include "platform/terminal_display.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <string>

#include "platform/job_control.h"
#include "platform/raw_mode.h"
#include "platform/terminal_sequences.h"
#include "seams/break_request.h"

namespace keltra::platform {
namespace {

// The sequences set by UseScreenSequences.
const ScreenSequences& Sequences() {
  return CurrentScreenSequences();
}

// The cells of the screen in a layout: the whole screen keeps row 25 out of the text window;
// on fewer rows the whole terminal scrolls.
ScreenCells CellsOf(TerminalLayout layout, int terminal_rows) {
  if (layout == TerminalLayout::kWholeScreen) return BlankCells(kScreenRows, kWindowRows);
  int rows = terminal_rows > 0 ? terminal_rows : kWindowRows;
  return BlankCells(rows, rows);
}

// Blanks over row `row` in the screen's colours, for a terminal whose erased cells keep
// its own background; the cursor goes back to column 1 of that row.
std::string PaintedRow(int row) {
  return CursorTo(Sequences(), row, 1) +
         std::string(static_cast<size_t>(Sequences().painted_columns), ' ');
}

}  // namespace

std::string ShownBytes(std::string_view text) {
  std::string shown(text);
  for (char& byte : shown) {
    unsigned char code = static_cast<unsigned char>(byte);
    if (code < 32 || code == 127) byte = ' ';
    if (code >= 128) byte = '?';
  }
  return shown;
}

TerminalDisplay::TerminalDisplay(Output* output, TerminalInput* report_input,
                                 TerminalLayout screen_layout, int rows)
    : out(output),
      terminal_out(output),
      reports(report_input),
      layout(screen_layout),
      terminal_rows(rows),
      cells(CellsOf(screen_layout, rows)),
      asks_cursor_place(!Sequences().cursor_question.empty()) {}

void TerminalDisplay::Clear() {
  TakeDrawAgain();  // all of it is drawn anew here
  WriteOut(*out, Sequences().screen_colours);
  if (layout == TerminalLayout::kWholeScreen) {
    WriteOut(*out, ScrollRegion(Sequences(), 1, kWindowRows));
  }
  WriteOut(*out, Sequences().clear_screen);
  if (Sequences().paints_blanks) {
    for (int painted = 1; painted <= cells.rows; ++painted) WriteOut(*out, PaintedRow(painted));
    WriteOut(*out, CursorTo(Sequences(), 1, 1));
  }
  ClearCells(cells);
  screen_row = 1;
}

void TerminalDisplay::Put(std::string_view text) {
  RedrawIfContinued();
  std::string shown = ShownBytes(text);
  WriteOut(*out, shown);
  PutCells(cells, shown);
}

void TerminalDisplay::NextRow(bool scrolls) {
  RedrawIfContinued();
  bool terminal_scrolls = false;
  if (layout == TerminalLayout::kWholeScreen && scrolls) {
    bool off_window_foot = cells.row != kWindowRows;
    if (off_window_foot) {
      // From row 25 (where another program left the cursor) a line feed would not scroll
      // the text window: go to its last row first.
      WriteOut(*out, CursorTo(Sequences(), kWindowRows, 1));
      MoveCells(cells, kWindowRows, 1);
    }
    WriteOut(*out, off_window_foot ? std::string_view("\n") : out->line_end);
    terminal_scrolls = true;
  } else {
    WriteOut(*out, out->line_end);
    terminal_scrolls = cells.row == cells.scroll_bottom;
  }
  NextRowCells(cells);
  if (terminal_scrolls && Sequences().paints_blanks) {
    WriteOut(*out, std::string(static_cast<size_t>(Sequences().painted_columns), ' '));
    WriteOut(*out, "\r");
  }
  screen_row = scrolls ? kWindowRows : screen_row + 1;
}

void TerminalDisplay::MoveCursor(int to_row, int to_column) {
  RedrawIfContinued();
  to_column = std::min(to_column, kScreenColumns);
  if (layout == TerminalLayout::kWholeScreen) {
    WriteOut(*out, CursorTo(Sequences(), to_row, to_column));
    MoveCells(cells, to_row, to_column);
  } else {
    WriteOut(*out, CursorFromColumnOne(Sequences(), to_row - screen_row, to_column - 1));
    MoveCells(cells, cells.row + to_row - screen_row, to_column);
  }
  screen_row = to_row;
}

void TerminalDisplay::ShowCursor(bool visible) {
  RedrawIfContinued();
  WriteOut(*out, visible ? Sequences().show_cursor : Sequences().hide_cursor);
  cells.cursor_shown = visible;
}

void TerminalDisplay::Beep() {
  WriteOut(*out, Sequences().bell);
}

void TerminalDisplay::Flush() {
  RedrawIfContinued();
  FlushOut(*out);
}

void TerminalDisplay::Lend() {
  NoteTerminalLent(true);
  WriteOut(*out, LendSequence(Sequences()));
  FlushOut(*out);
  if (reports != nullptr) LeaveRawMode();
}

bool TerminalDisplay::TakeBack(int* to_row, int* to_column) {
  // From here a stop gives the terminal back and draws the screen again as at any other time.
  NoteTerminalLent(false);
  // Stopped while the terminal was lent: where the cursor stands tells nothing about the
  // other program any more, and the whole screen is drawn again.
  bool redraw = TakeContinuedWhileLent();
  if (redraw) DrawAgainLater();
  bool known = false;
  int at_row = 0;
  int at_column = 0;
  bool raw = reports != nullptr && EnterRawMode(reports->fd);
  if (raw) WriteOut(*out, Sequences().keypad_on);
  if (raw && asks_cursor_place && layout == TerminalLayout::kWholeScreen && !BreakIsPending() &&
      out == terminal_out && !redraw) {
    bool stop_came = false;
    known = AskCursorPlace(*out, *reports, Sequences().cursor_question, kCursorReportWait, &at_row,
                           &at_column, &stop_came);
    // A terminal that did not answer in time is not asked again: keltra trusts its own
    // screen from then on. After the stop key, which may have thrown the answer away, it is.
    if (!known && !BreakIsPending() && !stop_came) asks_cursor_place = false;
  }
  if (layout == TerminalLayout::kWholeScreen) {
    if (known && at_column > kScreenColumns) {
      // The other program wrote past column 80 of a wide terminal: go on on the next row.
      ++at_row;
      at_column = 1;
    }
    if (known && at_row > kScreenRows) {
      // It went below row 25 of a tall terminal: move everything up, so that its last row
      // is row 25 and nothing it wrote is overwritten.
      int bottom = std::max(terminal_rows, std::min(at_row, 9999));
      WriteOut(*out, CursorTo(Sequences(), bottom, 1));
      WriteOut(*out, std::string(static_cast<size_t>(at_row - kScreenRows), '\n'));
      ScrollCells(cells, at_row - kScreenRows);
      at_row = kScreenRows;
    }
    if (known) {
      WriteOut(*out, ScrollRegion(Sequences(), 1, kWindowRows));
      WriteOut(*out, CursorTo(Sequences(), at_row, at_column));
      MoveCells(cells, at_row, at_column);
    } else {
      // Setting the region moves the cursor home: it is kept where the other program left it.
      // Up one row and down again then takes a cursor left on row 25 into the text window
      // (the region stops the way down at row 24) and leaves one on rows 2 to 24 where it is,
      // so that row 25 stays blank also where the cursor place cannot be asked.
      WriteOut(*out, Sequences().save_cursor + ScrollRegion(Sequences(), 1, kWindowRows) +
                         Sequences().restore_cursor + CursorRowsBy(Sequences(), -1) +
                         CursorRowsBy(Sequences(), 1));
    }
  }
  WriteOut(*out, Sequences().screen_colours);
  ShowCursor(false);
  if (!known) return false;
  screen_row = *to_row = at_row;
  *to_column = at_column;
  return true;
}

void TerminalDisplay::RedrawIfContinued() {
  if (TakeDrawAgain()) Redraw();
}

void TerminalDisplay::Redraw() {
  int columns = 0;
  int rows = 0;
  TerminalSize(terminal_out->fd, &columns, &rows);
  int rows_needed = layout == TerminalLayout::kWholeScreen ? kScreenRows : terminal_rows;
  if ((columns > 0 && columns < kScreenColumns) || (rows > 0 && rows < rows_needed)) {
    // Too small a window for the screen: it says so alone, and what keltra draws meanwhile
    // goes only to `cells`, to be drawn once the window is large enough again.
    out = terminal_out;
    std::string notice(kTooSmallNotice.substr(0, static_cast<size_t>(std::max(columns, 1))));
    WriteOut(*out, Sequences().reset_attributes + Sequences().full_region +
                       Sequences().clear_screen + notice + Sequences().hide_cursor);
    FlushOut(*out);
    out = &discarded;
    return;
  }
  out = terminal_out;
  WriteOut(*out, Sequences().screen_colours);
  if (layout == TerminalLayout::kWholeScreen) {
    WriteOut(*out, ScrollRegion(Sequences(), 1, kWindowRows));
  }
  WriteOut(*out, Sequences().clear_screen);
  for (int drawn = 1; drawn <= cells.rows; ++drawn) {
    if (Sequences().paints_blanks) WriteOut(*out, PaintedRow(drawn));
    std::string_view text = RowText(cells, drawn);
    if (text.empty()) continue;
    WriteOut(*out, CursorTo(Sequences(), drawn, 1));
    WriteOut(*out, text);
  }
  WriteOut(*out, CursorTo(Sequences(), cells.row, std::min(cells.column, kScreenColumns)));
  WriteOut(*out, cells.cursor_shown ? Sequences().show_cursor : Sequences().hide_cursor);
  if (reports != nullptr && RawModeIsOn()) WriteOut(*out, Sequences().keypad_on);
}

void TerminalSize(int fd, int* columns, int* rows) {
  winsize size = {};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) size = winsize{};
  *columns = size.ws_col;
  *rows = size.ws_row;
}

}  // namespace keltra::platform
