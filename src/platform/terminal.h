// The text screen and the keyboard on a real terminal: raw mode, the control sequences of
// the VT100 and xterm family, and giving the terminal back exactly as it was found.
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/screen_cells.h"
#include "platform/signals.h"
#include "platform/terminal_sequences.h"
#include "seams/display.h"
#include "seams/keyboard.h"

namespace keltra::platform {

// Keeps the settings of the terminal `fd` as they were found, once for the run, so that every
// way out gives them back, also after the generator changed them. False when `fd` is not a
// terminal.
bool SaveTerminalSettings(int fd);

// Raw mode on the terminal whose settings were saved (saving those of `fd` when none were):
// the terminal then reads key by key, unechoed (no line editing, no CR/LF changes, one byte
// is enough for a read), while the interrupt key still raises SIGINT. Applied at once and
// never flushing what was typed ahead. False when the terminal refuses it.
bool EnterRawMode(int fd);
// Puts the saved settings back.
void LeaveRawMode();

// The sequences the text screen is drawn with, for every display and every way out. Set
// once, before the screen is drawn.
void UseScreenSequences(const ScreenSequences& sequences);
const ScreenSequences& CurrentScreenSequences();

struct TerminalDisplay;

// Notes that `display` draws the screen on the output terminal `fd`, so that every way out
// resets its scroll region and colours and shows the cursor again, and a stop and `fg`
// draws the screen again.
void NoteScreenDrawnOn(int fd, TerminalDisplay* display);

// Gives the terminal back at once: the saved settings, the full scroll region, colours
// reset, the cursor shown where it stands. Safe to call from a signal handler; doing it a
// second time does nothing more.
void RestoreTerminalNow();

// Lets the stop key (Ctrl+Z, SIGTSTP) give the terminal back before the program stops, and
// going on (SIGCONT) take it again and have the screen drawn again at the next chance.
void TakeStopKey();

// Lets a new window size (SIGWINCH) have the screen drawn again from what keltra has drawn,
// at the next chance, as after `fg`.
void FollowWindowSize();

// What the screen shows instead while the window is smaller than the screen.
inline constexpr std::string_view kTooSmallNotice = "keltra needs a window of 80 x 25";

// The end of a run on a terminal: what `out` holds is written first, then the terminal is
// given back as RestoreTerminalNow does. Nothing is cleared.
void EndTerminal(Output& out);

// What comes from the keyboard terminal: the bytes read from it but not used yet. The
// keyboard and the cursor-position report share them.
struct TerminalInput {
  int fd = 0;
  // A descriptor of the same terminal of keltra's own that never blocks in read(2) (-1: read
  // `fd`): the interrupt key empties what was typed, so bytes seen waiting may be gone when
  // they are read, and a blocking read would then miss a signal that came just before it.
  int read_fd = -1;
  std::string held;
  bool ended = false;  // the terminal has hung up
};

// Reads what the terminal has sent into `input.held`, waiting at most `milliseconds` for
// the first byte (-1: as long as it takes). Returns 1 when bytes were added, kNoByteYet
// when the time ran out, kInterrupted when a signal came first (with kAnySignal, also for a
// break request already pending), -1 when the input ended. A screen to be drawn again after
// `fg` is drawn meanwhile, and the wait goes on.
int ReadMoreInput(TerminalInput& input, int milliseconds, WakeFor wake = WakeFor::kAnySignal);

// A cursor-position report (ESC [ row ; column R) found among other bytes.
struct CursorReport {
  bool found = false;
  size_t start = 0;  // where the report begins in the bytes searched
  size_t length = 0;
  int row = 0;
  int column = 0;
};

// The first complete cursor-position report in `bytes`, if any.
CursorReport FindCursorReport(std::string_view bytes);

// How `bytes` begin: with a whole cursor-position report (*length: its length), with what
// may still become one when more bytes come, or with anything else.
enum class ReportAhead { kNone, kPartial, kWhole };
ReportAhead CursorReportAhead(std::string_view bytes, size_t* length);

// Asks the terminal where its cursor is (`question`, written through `out`) and waits at
// most `milliseconds` for the answer. The report is taken out of `input.held`; keys that
// arrive before or after it stay there for the keyboard. False when no report came in time;
// with a break pending it is not asked. The stop key (SIGTSTP) takes effect only once the
// wait is over; `stop_came` (when not null) tells whether it came, as it may have thrown
// the answer away.
bool AskCursorPlace(Output& out, TerminalInput& input, std::string_view question, int milliseconds,
                    int* row, int* column, bool* stop_came = nullptr);

// The keyboard of a terminal, read through `input`. `typing` tells how replies are typed:
// key by key in raw mode, or in the terminal's own line mode.
struct TerminalKeyboard : Keyboard {
  TerminalInput* input;
  ReplyTyping typing;
  TerminalKeyboard(TerminalInput* terminal_input, ReplyTyping reply_typing)
      : input(terminal_input), typing(reply_typing) {}
  bool IsTerminal() override { return true; }
  int ReadByte() override { return ReadByteWithin(-1); }
  int ReadByteWithin(int milliseconds) override;
  size_t TypedAhead() override;
  // One key, unechoed and without Enter, also where replies are typed in line mode; the
  // interrupt key counts as a key. Waits until a key comes, whatever signal comes meanwhile:
  // only an ending signal (the run then ends by it) or the end of the input ends the wait
  // without one. Answers to the cursor question are passed over.
  int AwaitKey() override;
  void DiscardTyped() override;
  ReplyTyping Typing() override { return typing; }
};

// How the screen is laid out on a terminal.
enum class TerminalLayout {
  // At least 80 x 25: the text window is rows 1 to 24, a scroll region, so that row 25 never
  // scrolls; places are absolute.
  kWholeScreen,
  // At least 80 columns but fewer than 25 rows: the terminal scrolls by itself and the
  // cursor is moved relative to where it stands, so the whole terminal height is used.
  kRows,
};

// The text screen on a terminal, light grey on black, drawn with the sequences set by
// UseScreenSequences. `reports` is the keyboard terminal in raw mode, from which the cursor
// place is asked after a lend; null when there is none. It keeps what it has drawn (`cells`),
// to draw it all again after a stop and `fg`.
struct TerminalDisplay : Display {
  Output* out;           // `terminal_out`, or `discarded` while the window is too small
  Output* terminal_out;  // the terminal
  Output discarded{.fd = -1, .held = {}, .failed = true, .failure = {0, {}}, .line_end = "\r\n"};
  TerminalInput* reports;
  TerminalLayout layout;
  int terminal_rows;  // the terminal's height (0 when unknown)
  int row = 1;        // where the terminal's cursor stands, as this display has moved it
  int column = 1;
  ScreenCells cells;  // what the terminal shows, as drawn; rows of the terminal
  // The terminal answers the cursor question; no more after an answer that did not come.
  bool asks_cursor_place;

  TerminalDisplay(Output* output, TerminalInput* report_input, TerminalLayout screen_layout,
                  int rows);
  void Clear() override;
  void Put(std::string_view text) override;
  void NextRow(bool scrolls) override;
  void MoveCursor(int to_row, int to_column) override;
  void ShowCursor(bool visible) override;
  void Beep() override;
  void Flush() override;
  void Lend() override;
  bool TakeBack(int* to_row, int* to_column) override;
  bool IsTerminal() const override { return true; }

  // Draws the whole screen again from `cells` when the program went on after a stop or the
  // window got a new size.
  void RedrawIfContinued();
  // The whole screen drawn again from `cells`. In a window smaller than the screen (80 x 25,
  // or the rows the run began with in the rows layout), kTooSmallNotice alone is shown
  // instead, and until the next redraw nothing more is written.
  void Redraw();
};

// The bytes that show `text` on a terminal one column per byte: control bytes and DEL become
// blanks, bytes from 128 up a question mark, so that the cursor stays where the screen
// believes it is.
std::string ShownBytes(std::string_view text);

// A new descriptor of the terminal `fd` (-1 when there is none) whose reads never block, for
// keltra alone: the flag is not shared with whoever else has the terminal open.
int NonBlockingDescriptorOf(int fd);

// The size of the terminal `fd` (0 x 0 when it cannot be told).
void TerminalSize(int fd, int* columns, int* rows);

}  // namespace keltra::platform
