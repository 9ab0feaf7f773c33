// SPDX-License-Identifier: MIT

// What a terminal can do, read from its terminfo entry, and the control sequences keltra
// sends it for the text screen.
#pragma once

#include <string>
#include <string_view>

#include "seams/keys.h"

namespace keltra::platform {

// The capabilities of a terminal the screen uses, as terminfo has them (strings with their
// parameters not yet filled in; empty when the terminal lacks one).
struct TerminalCapabilities {
  bool known = false;            // the terminal is in the terminfo database
  std::string cursor_address;    // cup
  std::string scroll_region;     // csr
  std::string save_cursor;       // sc
  std::string restore_cursor;    // rc
  std::string clear_screen;      // clear
  std::string cursor_up;         // cuu
  std::string cursor_down;       // cud
  std::string cursor_right;      // cuf
  std::string set_foreground;    // setaf
  std::string set_background;    // setab
  std::string reset_attributes;  // sgr0
  std::string hide_cursor;       // civis
  std::string show_cursor;       // cnorm
  std::string bell;              // bel
  std::string ask_cursor;        // u7: where the cursor is, answered as u6 says
  std::string standard_set;      // rmacs: the standard character set, not line graphics
  int colours = 0;
  bool background_colour_erase = false;  // bce
  bool auto_margins = false;             // am
  bool wrap_waits = false;               // xenl: a full row waits for the next character
  std::string keypad_transmit;           // smkx: the keypad in the mode its keys are named in
  std::string keypad_local;              // rmkx: and back
};

// Everything keltra takes from a terminal's terminfo entry, read on one load of it.
struct TerminalEntry {
  TerminalCapabilities screen;
  KeyTable keys;  // the editor's keys (see KeysOfLoadedEntry); empty when unknown
};

// The entry of the terminal named `term` (null or empty, or not in the database: unknown, no
// keys). Raises std::bad_alloc when the memory its load needs is not there.
TerminalEntry ReadTerminalEntry(const char* term);
// The entry of the terminal TERM names.
TerminalEntry ReadThisTerminal();

// The sequences keltra sends, made from the terminal's capabilities. Where the terminal's
// string is the standard form of the VT100 family (ECMA-48) for what keltra does, keltra sends
// that standard form as it always has; of strings that do more than keltra asks for (a cursor
// shown that also changes its shape, a reset that also selects a character set) it takes the
// standard part alone. Otherwise it sends the terminal's own string.
struct ScreenSequences {
  // The terminal can position the cursor, absolutely and relative to where it stands, save
  // and restore it, clear the screen and set a scroll region: keltra draws its text screen.
  bool draws_screen = false;
  std::string cursor_address;  // parameterised, as terminfo has them
  std::string scroll_region;
  std::string cursor_up;
  std::string cursor_down;
  std::string cursor_right;
  std::string save_cursor;
  std::string restore_cursor;
  std::string clear_screen;
  std::string full_region;     // the scroll region back to the whole terminal
  std::string screen_colours;  // light grey on black, or the attributes reset alone
  std::string reset_attributes;
  std::string hide_cursor;  // empty: the terminal cannot, so nothing is sent
  std::string show_cursor;
  std::string bell;
  // The question where the cursor is, ESC [ 6 n, answered ESC [ row ; column R (u7 and u6
  // of the VT100 family); empty where the entry has another or none: never asked then.
  std::string ask_cursor;
  // The standard character set selected again, after a program that drew with line
  // graphics: SI and the standard set as G0 where the entry's rmacs is either of the VT100
  // family's, so that both ways of selecting line graphics are undone; else its rmacs.
  std::string standard_set;
  // Cleared and scrolled cells do not take the background colour (no background-colour
  // erase): keltra writes blanks over them itself.
  bool paints_blanks = false;
  int painted_columns = 80;  // a row's blanks, short of the last column where it would wrap
  // The keypad in the mode whose keys its entry describes (smkx), and back (rmkx); empty
  // where the entry has no such mode, and to be emptied where keltra reads no keys from the
  // terminal, whose keypad is then left as found.
  std::string keypad_on;
  std::string keypad_off;
};

// `no_colour`: NO_COLOR is set; no colour is set then.
// `terminal_rows`: its height (0 when unknown), for a scroll region back to the whole of it.
ScreenSequences SequencesFor(const TerminalCapabilities& terminal, bool no_colour,
                             int terminal_rows);

// The sequences for the terminal this process runs on, `terminal` as ReadThisTerminal read
// it, without colours when NO_COLOR is set and not empty.
ScreenSequences SequencesForThisTerminal(const TerminalCapabilities& terminal, int terminal_rows);

// The sequences with their parameters, rows and columns counted from 1.
std::string CursorTo(const ScreenSequences& sequences, int row, int column);
std::string ScrollRegion(const ScreenSequences& sequences, int top, int bottom);
// Moves the cursor by `rows` (negative: up), its column kept.
std::string CursorRowsBy(const ScreenSequences& sequences, int rows);
// Moves the cursor by `rows` (negative: up) and then `columns` to the right of column 1.
std::string CursorFromColumnOne(const ScreenSequences& sequences, int rows, int columns);

// The terminal given back: the full scroll region with the cursor kept, the standard
// character set, attributes reset, the keypad back in its normal mode and the cursor shown.
std::string GiveBackSequence(const ScreenSequences& sequences);
// The terminal lent to the generator: the keypad back in its normal mode, but the screen's
// colours and the scroll region kept, so that the generator writes light grey on black, as
// everything else on the screen is, and its lines scroll inside the text window and never
// reach row 25, and the cursor kept hidden (keltra shows it only while the count is typed).
std::string LendSequence(const ScreenSequences& sequences);

// `text` without terminfo's padding marks ($<5>, $<2*/>), which no terminal keltra draws on
// needs.
std::string WithoutPadding(std::string_view text);

}  // namespace keltra::platform
