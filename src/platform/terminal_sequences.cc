// SPDX-License-Identifier: MIT

#include "platform/terminal_sequences.h"

#include <cstdlib>
#include <initializer_list>

#include "platform/terminal_keys.h"
#include "platform/terminfo.h"

namespace keltra::platform {
namespace {

// The standard (ECMA-48) forms keltra has always sent.
constexpr std::string_view kStandardClear = "\x1b[H\x1b[2J";
constexpr std::string_view kStandardReset = "\x1b[0m";
constexpr std::string_view kStandardColours = "\x1b[0;37;40m";
constexpr std::string_view kStandardFullRegion = "\x1b[r";
constexpr std::string_view kStandardHide = "\x1b[?25l";
constexpr std::string_view kStandardShow = "\x1b[?25h";
// terminfo's spelling of the standard scroll region and cursor-position answer.
constexpr std::string_view kStandardScrollRegion = "\x1b[%i%p1%d;%p2%dr";
constexpr std::string_view kStandardAskCursor = "\x1b[6n";
constexpr std::string_view kStandardAnswer = "\x1b[%i%d;%dR";
// The VT100 family's ways back to the standard set (G0 as ASCII, SI), and both at once.
constexpr std::string_view kStandardSetG0 = "\x1b(B";
constexpr std::string_view kShiftIn = "\x0f";
constexpr std::string_view kStandardSet = "\x0f\x1b(B";

// Matches the whole text, where Holds below accepts the part anywhere inside it.
bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> forms) {
  for (std::string_view form : forms) {
    if (text == form) return true;
  }
  return false;
}

bool Holds(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// A parameterised capability with its parameters filled in.
std::string Filled(const std::string& capability, int first, int second = 0) {
  // A missing capability stays empty, so callers can append the result without testing for it.
  if (capability.empty()) return std::string();
  return WithoutPadding(FillParameters(capability, first, second));
}

}  // namespace

// Copies the capabilities and keys out during one load. Each early return hands back the default
// entry, with known false and no keys.
TerminalEntry ReadTerminalEntry(const char* term) {
  TerminalEntry entry;
  if (term == nullptr || *term == '\0') return entry;
  // The lookups below read the entry this object loads, so it must outlive them all,
  // KeysOfLoadedEntry included.
  LoadedTerminfoEntry loaded(term);
  if (!loaded.loaded()) return entry;
  TerminalCapabilities& terminal = entry.screen;
  terminal.known = true;
  terminal.cursor_address = TerminfoString("cup");
  terminal.scroll_region = TerminfoString("csr");
  terminal.save_cursor = TerminfoString("sc");
  terminal.restore_cursor = TerminfoString("rc");
  terminal.clear_screen = TerminfoString("clear");
  terminal.cursor_up = TerminfoString("cuu");
  terminal.cursor_down = TerminfoString("cud");
  terminal.cursor_right = TerminfoString("cuf");
  terminal.set_foreground = TerminfoString("setaf");
  terminal.set_background = TerminfoString("setab");
  terminal.reset_attributes = TerminfoString("sgr0");
  terminal.hide_cursor = TerminfoString("civis");
  terminal.show_cursor = TerminfoString("cnorm");
  terminal.bell = TerminfoString("bel");
  // The question is asked only where the answer has the standard form.
  if (TerminfoString("u6") == kStandardAnswer) terminal.ask_cursor = TerminfoString("u7");
  terminal.standard_set = TerminfoString("rmacs");
  terminal.colours = TerminfoNumber("colors");
  terminal.background_colour_erase = TerminfoFlag("bce");
  terminal.auto_margins = TerminfoFlag("am");
  terminal.wrap_waits = TerminfoFlag("xenl");
  terminal.keypad_transmit = TerminfoString("smkx");
  terminal.keypad_local = TerminfoString("rmkx");
  entry.keys = KeysOfLoadedEntry();
  return entry;  // the strings are copies: the entry may go with `loaded`
}

// getenv gives null when TERM is unset, which ReadTerminalEntry takes as an unknown terminal.
TerminalEntry ReadThisTerminal() {
  return ReadTerminalEntry(std::getenv("TERM"));
}

ScreenSequences SequencesFor(const TerminalCapabilities& terminal, bool no_colour,
                             int terminal_rows) {
  ScreenSequences sequences;
  // The defaults leave draws_screen false and every string empty.
  if (!terminal.known) return sequences;
  // These five keep their parameters and padding; Filled completes them and strips the padding at
  // each use.
  sequences.cursor_address = terminal.cursor_address;
  sequences.scroll_region = terminal.scroll_region;
  sequences.cursor_up = terminal.cursor_up;
  sequences.cursor_down = terminal.cursor_down;
  sequences.cursor_right = terminal.cursor_right;
  sequences.save_cursor = WithoutPadding(terminal.save_cursor);
  sequences.restore_cursor = WithoutPadding(terminal.restore_cursor);
  std::string clear = WithoutPadding(terminal.clear_screen);
  // Once the cursor is home, erasing to the end of the screen clears as much as erasing all of it,
  // so both forms become the standard one.
  sequences.clear_screen =
      IsOneOf(clear, {kStandardClear, "\x1b[H\x1b[J"}) ? std::string(kStandardClear) : clear;
  // All eight abilities are needed. Save, restore and clear are tested after stripping, so a
  // string of padding alone counts as missing.
  sequences.draws_screen = !terminal.cursor_address.empty() && !terminal.scroll_region.empty() &&
                           !sequences.save_cursor.empty() && !sequences.restore_cursor.empty() &&
                           !sequences.clear_screen.empty() && !terminal.cursor_up.empty() &&
                           !terminal.cursor_down.empty() && !terminal.cursor_right.empty();
  if (terminal.scroll_region == kStandardScrollRegion) {
    sequences.full_region = kStandardFullRegion;
  } else {
    // Rows count from 0 here: a 30-row terminal gives 0 and 29, and an unknown height is taken as
    // 25 rows, giving 0 and 24.
    sequences.full_region =
        Filled(terminal.scroll_region, 0, (terminal_rows > 0 ? terminal_rows : 25) - 1);
  }

  // keltra never changes the character set: of a reset that also selects one, SGR 0 is
  // enough.
  std::string reset = WithoutPadding(terminal.reset_attributes);
  // A reset such as ESC [ m followed by SI becomes plain ESC [ 0 m. A string with neither form is
  // kept whole.
  if (Holds(reset, "\x1b[m") || Holds(reset, kStandardReset)) reset = kStandardReset;
  sequences.reset_attributes = reset;
  // Colours 0 and 7 are both used below, hence at least 8 colours and both setting strings.
  bool colour = !no_colour && terminal.colours >= 8 && !terminal.set_foreground.empty() &&
                !terminal.set_background.empty();
  sequences.screen_colours = reset;
  if (colour) {
    std::string grey = Filled(terminal.set_foreground, 7);
    std::string black = Filled(terminal.set_background, 0);
    // The single combined sequence replaces the three parts only when each of them is a known form
    // with the same effect.
    if (reset == kStandardReset && IsOneOf(grey, {"\x1b[37m", "\x1b[38;5;7m"}) &&
        IsOneOf(black, {"\x1b[40m", "\x1b[48;5;0m"})) {
      sequences.screen_colours = kStandardColours;
    } else {
      // The reset goes first, since after the colours it would undo them.
      sequences.screen_colours = reset + grey + black;
    }
    // Set only when colours are: without them a cleared cell already looks like a written blank.
    sequences.paints_blanks = !terminal.background_colour_erase;
  }
  // With automatic margins and no waiting wrap, a blank in column 80 would move the cursor to the
  // next row at once, so painting stops at 79.
  sequences.painted_columns = terminal.auto_margins && !terminal.wrap_waits ? 79 : 80;

  // Only the cursor's visibility changes, never its shape or blinking.
  std::string hide = WithoutPadding(terminal.hide_cursor);
  std::string show = WithoutPadding(terminal.show_cursor);
  sequences.hide_cursor = Holds(hide, kStandardHide) ? std::string(kStandardHide) : hide;
  sequences.show_cursor = Holds(show, kStandardShow) ? std::string(kStandardShow) : show;
  sequences.bell = WithoutPadding(terminal.bell);
  // ReadTerminalEntry has checked the form of the answer; this checks the question, so both must
  // be standard before anything is asked.
  if (terminal.ask_cursor == kStandardAskCursor) sequences.ask_cursor = kStandardAskCursor;
  std::string standard_set = WithoutPadding(terminal.standard_set);
  sequences.standard_set =
      IsOneOf(standard_set, {kStandardSetG0, kShiftIn}) ? std::string(kStandardSet) : standard_set;
  sequences.keypad_on = WithoutPadding(terminal.keypad_transmit);
  sequences.keypad_off = WithoutPadding(terminal.keypad_local);
  return sequences;
}

// terminfo counts from 0, and a capability with %i adds the 1 back: row 7, column 56 is passed as
// 6 and 55 and comes out as ESC [ 7 ; 56 H.
std::string CursorTo(const ScreenSequences& sequences, int row, int column) {
  return Filled(sequences.cursor_address, row - 1, column - 1);
}

std::string ScrollRegion(const ScreenSequences& sequences, int top, int bottom) {
  return Filled(sequences.scroll_region, top - 1, bottom - 1);
}

// Zero rows must send nothing, because VT100-family terminals take a count of 0 as 1 and would
// move the cursor.
std::string CursorRowsBy(const ScreenSequences& sequences, int rows) {
  if (rows < 0) return Filled(sequences.cursor_up, -rows);
  if (rows > 0) return Filled(sequences.cursor_down, rows);
  return std::string();
}

// The carriage return fixes the column first, so the moves need no knowledge of where it was. Rows
// -3 and columns 55 give CR, three up, 55 right; a zero count adds nothing.
std::string CursorFromColumnOne(const ScreenSequences& sequences, int rows, int columns) {
  std::string move = "\r";
  if (rows < 0) move += Filled(sequences.cursor_up, -rows);
  if (rows > 0) move += Filled(sequences.cursor_down, rows);
  if (columns > 0) move += Filled(sequences.cursor_right, columns);
  return move;
}

// Setting the region moves the cursor home on VT100-family terminals, hence the save and restore
// around it. The restore can also bring back the saved character set and attributes, so those two
// are reset only after it.
std::string GiveBackSequence(const ScreenSequences& sequences) {
  return sequences.save_cursor + sequences.full_region + sequences.restore_cursor +
         sequences.standard_set + sequences.reset_attributes + sequences.keypad_off +
         sequences.show_cursor;
}

std::string LendSequence(const ScreenSequences& sequences) {
  return sequences.keypad_off;
}

std::string WithoutPadding(std::string_view text) {
  std::string kept;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '$' && at + 1 < text.size() && text[at + 1] == '<') {
      size_t end = text.find('>', at);
      if (end != std::string_view::npos) {
        // Leaves the index on the closing >, which the loop's own increment then steps over.
        at = end;
        continue;
      }
    }
    kept += text[at];
  }
  return kept;
}

ScreenSequences SequencesForThisTerminal(const TerminalCapabilities& terminal, int terminal_rows) {
  const char* no_colour = std::getenv("NO_COLOR");
  return SequencesFor(terminal, no_colour != nullptr && *no_colour != '\0', terminal_rows);
}

}  // namespace keltra::platform
