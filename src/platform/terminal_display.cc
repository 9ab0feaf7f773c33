// SPDX-License-Identifier: MIT

#include "platform/terminal_display.h"

#include <langinfo.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <clocale>
#include <cwchar>
#include <string>

#include "platform/job_control.h"
#include "platform/raw_mode.h"
#include "platform/terminal_sequences.h"

namespace keltra::platform {
namespace {

// The cells of the screen in a layout: the whole screen keeps row 25 out of the text window;
// on fewer rows the whole terminal scrolls.
ScreenCells CellsOf(TerminalLayout layout, int terminal_rows) {
  if (layout == TerminalLayout::kWholeScreen) return BlankCells(kScreenRows, kWindowRows);
  int rows = terminal_rows > 0 ? terminal_rows : kWindowRows;
  return BlankCells(rows, rows);
}

// Blanks over row `row` in the screen's colours, for a terminal whose erased cells keep
// its own background; the cursor goes back to column 1 of that row.
std::string PaintedRow(const ScreenSequences& sequences, int row) {
  return CursorTo(sequences, row, 1) +
         std::string(static_cast<size_t>(sequences.painted_columns), ' ');
}

}  // namespace

std::string ShownBytes(std::string_view text) {
  std::string shown(text);
  for (char& byte : shown) {
    unsigned char code = static_cast<unsigned char>(byte);
    if (code < 32 || code >= 127) byte = '?';
  }
  return shown;
}

namespace {

// The characters that lay out what follows them the other way on a terminal that lays text
// out both ways: shown as they are, they would have a password read otherwise than it is.
bool ReordersText(wchar_t character) {
  return character == 0x061c || character == 0x200e || character == 0x200f ||
         (character >= 0x202a && character <= 0x202e) ||
         (character >= 0x2066 && character <= 0x2069);
}

}  // namespace

std::vector<ShownCharacter> ShownCharacters(std::string_view text) {
  std::vector<ShownCharacter> shown;
  // Where the last character shown as it is begins in `text`, for the characters of no width
  // that follow it; npos after one shown as '?', and before the first.
  size_t base = std::string_view::npos;
  size_t at = 0;
  while (at < text.size()) {
    unsigned char code = static_cast<unsigned char>(text[at]);
    if (code < 128) {
      bool control = code < 32 || code == 127;
      shown.push_back({control ? std::string_view("?") : text.substr(at, 1), 1});
      base = control ? std::string_view::npos : at;
      ++at;
      continue;
    }
    mbstate_t state = {};
    wchar_t character = 0;
    size_t length = mbrtowc(&character, text.data() + at, text.size() - at, &state);
    bool whole =
        length != static_cast<size_t>(-1) && length != static_cast<size_t>(-2) && length != 0;
    int columns = whole ? wcwidth(character) : -1;
    if (columns == 0 && !ReordersText(character) && base != std::string_view::npos) {
      // A combining mark, a variation selector or a joiner: drawn with the character before
      // it, in that character's columns.
      shown.back().bytes = text.substr(base, at + length - base);
      at += length;
      continue;
    }
    if (columns != 1 && columns != 2) {
      shown.push_back({"?", 1});
      base = std::string_view::npos;
      ++at;
      continue;
    }
    shown.push_back({text.substr(at, length), columns});
    base = at;
    at += length;
  }
  return shown;
}

bool FollowPlainText(ScreenCells& cells, std::string_view text, bool utf8, bool line_feed_returns) {
  size_t at = 0;
  while (at < text.size()) {
    char byte = text[at];
    if (byte == '\n') {
      int column = cells.column;
      NextRowCells(cells);
      if (!line_feed_returns) cells.column = column;
      ++at;
      continue;
    }
    if (byte == '\r') {
      cells.column = 1;
      ++at;
      continue;
    }
    unsigned char code = static_cast<unsigned char>(byte);
    if (code < 32 || code == 127) return false;
    size_t end = at;
    while (end < text.size() && static_cast<unsigned char>(text[end]) >= 32 && text[end] != 127) {
      ++end;
    }
    std::string_view run = text.substr(at, end - at);
    std::vector<ShownCharacter> characters;
    if (utf8) {
      characters = ShownCharacters(run);
    } else {
      for (size_t one = 0; one < run.size(); ++one) characters.push_back({run.substr(one, 1), 1});
    }
    for (const ShownCharacter& character : characters) {
      // What does not fit in the rest of the row is put at the start of the next.
      if (cells.column + character.columns - 1 > kScreenColumns) NextRowCells(cells);
      PutCharacterCells(cells, {character});
    }
    at = end;
  }
  return true;
}

bool LocaleCharactersAreUtf8() {
  if (setlocale(LC_CTYPE, "") == nullptr) return false;
  if (std::string_view(nl_langinfo(CODESET)) == "UTF-8") return true;
  setlocale(LC_CTYPE, "C");  // the C locale is always there: this cannot fail
  return false;
}

TerminalDisplay::TerminalDisplay(Output* output, TerminalInput* report_input,
                                 TerminalLayout screen_layout, int rows)
    : out(output),
      terminal_out(output),
      reports(report_input),
      layout(screen_layout),
      terminal_rows(rows),
      cells(CellsOf(screen_layout, rows)) {}

void TerminalDisplay::Clear() {
  TakeDrawAgain();  // all of it is drawn anew here
  WriteOut(*out, sequences.screen_colours);
  if (layout == TerminalLayout::kWholeScreen) {
    WriteOut(*out, ScrollRegion(sequences, 1, kWindowRows));
  }
  WriteOut(*out, sequences.clear_screen);
  if (sequences.paints_blanks) {
    for (int painted = 1; painted <= cells.rows; ++painted)
      WriteOut(*out, PaintedRow(sequences, painted));
    WriteOut(*out, CursorTo(sequences, 1, 1));
  }
  ClearCells(cells);
  screen_row = 1;
}

void TerminalDisplay::Put(std::string_view text) {
  RedrawIfContinued();
  if (shows_utf8) {
    std::vector<ShownCharacter> characters = ShownCharacters(text);
    for (const ShownCharacter& character : characters) WriteOut(*out, character.bytes);
    PutCharacterCells(cells, characters);
    return;
  }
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
      WriteOut(*out, CursorTo(sequences, kWindowRows, 1));
      MoveCells(cells, kWindowRows, 1);
    }
    WriteOut(*out, off_window_foot ? std::string_view("\n") : out->line_end);
    terminal_scrolls = true;
  } else {
    WriteOut(*out, out->line_end);
    terminal_scrolls = cells.row == cells.scroll_bottom;
  }
  NextRowCells(cells);
  if (terminal_scrolls && sequences.paints_blanks) {
    WriteOut(*out, std::string(static_cast<size_t>(sequences.painted_columns), ' '));
    WriteOut(*out, "\r");
  }
  screen_row = scrolls ? kWindowRows : screen_row + 1;
}

void TerminalDisplay::MoveCursor(int to_row, int to_column) {
  RedrawIfContinued();
  to_column = std::min(to_column, kScreenColumns);
  if (layout == TerminalLayout::kWholeScreen) {
    WriteOut(*out, CursorTo(sequences, to_row, to_column));
    MoveCells(cells, to_row, to_column);
  } else {
    WriteOut(*out, CursorFromColumnOne(sequences, to_row - screen_row, to_column - 1));
    MoveCells(cells, cells.row + to_row - screen_row, to_column);
  }
  screen_row = to_row;
}

void TerminalDisplay::ShowCursor(bool visible) {
  RedrawIfContinued();
  WriteOut(*out, visible ? sequences.show_cursor : sequences.hide_cursor);
  cells.cursor_shown = visible;
}

void TerminalDisplay::Beep() {
  WriteOut(*out, sequences.bell);
}

void TerminalDisplay::Flush() {
  RedrawIfContinued();
  FlushOut(*out);
}

void TerminalDisplay::Lend() {
  NoteTerminalLent(true);
  WriteOut(*out, LendSequence(sequences));
  FlushOut(*out);
  if (lent != nullptr) LendTerminal(*lent);
  // A terminal that refuses the lent settings (one that hung up, mostly) is lent as keltra
  // has it, in raw mode: the generator's lines show all the same, the output's settings being
  // the terminal's own.
  (void)LendWithoutEcho();
}

bool TerminalDisplay::TakeBack(int* to_row, int* to_column) {
  // From here a stop gives the terminal back and draws the screen again as at any other time.
  NoteTerminalLent(false);
  // Stopped while the terminal was lent: the shell has written on the screen meanwhile, and
  // the whole screen is drawn again.
  if (TakeContinuedWhileLent()) DrawAgainLater();
  // What the generator wrote is all on the terminal before anything of keltra's. Where its
  // standard error is not relayed, whether it wrote there is not known.
  bool wrote = true;
  if (lent != nullptr && lent->error != GeneratorError::kStraight) {
    wrote = TakeLentTerminalBack(*lent);
  }
  bool raw = reports != nullptr && EnterRawMode(reports->fd);
  if (raw) {
    WriteOut(*out, sequences.keypad_on);
  } else {
    LeaveRawMode();  // the echo back as found
  }
  bool known = false;
  if (layout == TerminalLayout::kWholeScreen && wrote) {
    // The generator wrote on the terminal: the terminal tells where it left the cursor, and
    // keltra goes on there; the scroll region is set again for a generator that changed it,
    // which moves the cursor home, so the cursor is put back after it.
    int row = 0;
    int column = 0;
    known = raw && AskWhereTheCursorIs(question, *out, *reports, &row, &column);
    if (known) {
      row = std::clamp(row, 1, kScreenRows);
      column = std::max(column, 1);
      FollowGeneratorLines(row, column);
      WriteOut(*out, ScrollRegion(sequences, 1, kWindowRows) +
                         CursorTo(sequences, row, std::min(column, kScreenColumns)));
      // Behind column 80 of a wider window is behind a full row of the screen.
      MoveCells(cells, row, std::min(column, kScreenColumns + 1));
      screen_row = row;
      *to_row = row;
      *to_column = cells.column;
    } else {
      // No answer: the cursor is taken to stand where the next line goes. Up one row and
      // down again takes a cursor left on row 25 into the text window (the region stops the
      // way down at row 24) and leaves one on rows 2 to 24 where it is.
      WriteOut(*out, sequences.save_cursor + ScrollRegion(sequences, 1, kWindowRows) +
                         sequences.restore_cursor + CursorRowsBy(sequences, -1) +
                         CursorRowsBy(sequences, 1));
    }
    // After any restore of the cursor, which brings back the character set saved with it on
    // some terminals: a generator that drew with line graphics leaves none behind.
    WriteOut(*out, sequences.standard_set);
  }
  WriteOut(*out, sequences.screen_colours);
  ShowCursor(false);
  return known;
}

void TerminalDisplay::FollowGeneratorLines(int row, int column) {
  std::string_view writes = lent != nullptr ? KeptWrites(*lent) : std::string_view();
  int columns = 0;
  int rows = 0;
  TerminalSize(terminal_out->fd, &columns, &rows);
  if (writes.empty() || columns != kScreenColumns) return;
  ScreenCells followed = cells;
  bool plain = FollowPlainText(followed, writes, shows_utf8, out->line_end == "\n");
  // Kept only where the terminal's cursor stands where the lines put it: then they are what
  // the terminal shows.
  if (plain && followed.row == row && std::min(followed.column, kScreenColumns) == column) {
    cells = std::move(followed);
  }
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
    WriteOut(*out, sequences.screen_colours + sequences.full_region + sequences.clear_screen);
    if (sequences.paints_blanks) {
      // The notice is in the screen's colours too, on a terminal that erases in its own.
      int painted = std::max(columns - (kScreenColumns - sequences.painted_columns), 1);
      for (int row = 1; row <= std::max(rows, 1); ++row) {
        WriteOut(*out,
                 CursorTo(sequences, row, 1) + std::string(static_cast<size_t>(painted), ' '));
      }
      WriteOut(*out, CursorTo(sequences, 1, 1));
    }
    WriteOut(*out, notice + sequences.hide_cursor);
    FlushOut(*out);
    out = &discarded;
    return;
  }
  out = terminal_out;
  WriteOut(*out, sequences.screen_colours);
  if (layout == TerminalLayout::kWholeScreen) {
    WriteOut(*out, ScrollRegion(sequences, 1, kWindowRows));
  }
  WriteOut(*out, sequences.clear_screen);
  for (int drawn = 1; drawn <= cells.rows; ++drawn) {
    if (sequences.paints_blanks) WriteOut(*out, PaintedRow(sequences, drawn));
    std::string text = RowText(cells, drawn);
    if (text.empty()) continue;
    WriteOut(*out, CursorTo(sequences, drawn, 1));
    WriteOut(*out, text);
  }
  WriteOut(*out, CursorTo(sequences, cells.row, std::min(cells.column, kScreenColumns)));
  WriteOut(*out, cells.cursor_shown ? sequences.show_cursor : sequences.hide_cursor);
  if (reports != nullptr && RawModeIsOn()) WriteOut(*out, sequences.keypad_on);
}

void TerminalSize(int fd, int* columns, int* rows) {
  winsize size = {};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) size = winsize{};
  *columns = size.ws_col;
  *rows = size.ws_row;
}

}  // namespace keltra::platform
